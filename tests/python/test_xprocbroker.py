"""The process agent over the real child-process link, token manager and process-manager
service (forkserver, exception tracking on): construction and its refusals, the state
and identity queries, start, join with its limits, terminate, detach and clean-up, the
termination record with its exit-code texts, the text form, and the process manager's
view of an agent while it is built. Every child a test starts ends in the test."""
import multiprocessing
import re
import signal
import time

import pytest

import xproctargets as tg
from velmorfe.xprocess import SetUpStandInProcessSupport
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcprocdirector import _SvcProcDirector
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmp.api.xprocbroker import _XProcessAgent
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState as S
from velmorrte._zolng._rfwg.gbindac import _PTException, _PTWrappedException

JOIN_S = 30.0          # a float: seconds
POLL_S = 0.05
LIMIT_MS = 250
TIMING_SLACK_S = 0.25  # scheduling noise on a loaded machine
PREDICATES = ("_isRunning", "_isDone", "_isFailed", "_isTerminatedByCmd")
VALUES = ("_xprocessExitCode", "_xprocessSuppliedData", "_xprocessException")


@pytest.fixture(scope="module", autouse=True)
def process_support():
    multiprocessing.set_start_method("forkserver", force=True)
    return SetUpStandInProcessSupport()


def record(agent):
    return tuple(getattr(agent, p) for p in PREDICATES), tuple(getattr(agent, v) for v in VALUES)


def state(agent):
    return agent._isAttachedToFW, agent._isStarted, agent._isTerminated


@pytest.fixture
def started():
    """Agents to start: each is terminated after the test should it still run."""
    agents = []

    def start(target, *args, **kwargs):
        agent = _XProcessAgent(target)
        assert agent._Start(*args, **kwargs)
        agents.append(agent)
        return agent
    yield start
    for agent in agents:
        agent._Terminate()


# ---- Construction.

def test_agent_while_multiprocessing_is_off_is_invalid_and_logs_only_the_switch(capsys):
    _FwSSCommon._SetSubsysMPDisabled(True)
    try:
        capsys.readouterr()
        agent = _XProcessAgent(tg.value)
        out = capsys.readouterr().out
    finally:
        _FwSSCommon._SetSubsysMPDisabled(False)
    assert "not frozen" not in out and "error code" not in out  # the switch's warning is below the log level
    assert state(agent) == (False, False, False)
    assert record(agent) == ((False,) * 4, (None,) * 3) and agent._xprocessExitCodeAsStr is None
    assert (agent._xprocessPID, agent._xprocessName, agent._xprocessAliasName) == (None, None, None)
    assert not agent._bCleanedUp


def test_refused_link_leaves_an_agent_invalid_and_cleaned_up(reported, codes):
    before = tg.tokens()
    agent = _XProcessAgent(tg.value, "two words")
    assert reported() == codes(Code.UE_00248)
    assert agent._bCleanedUp and state(agent) == (False, False, False)
    agent.CleanUp()
    assert agent._bCleanedUp and str(agent) == agent._ToString() and tg.tokens() == before
    assert agent._Start() is False and agent._Join() is False and agent._Terminate() is False
    assert agent._DetachFromFW() is None and agent._OnPTerminated(S.ePDone, 0, None) is None
    assert record(agent) == ((False,) * 4, (None,) * 3)


def test_size_limit_counts_the_exit_record_and_refuses_one_no_result_fits(capsys):
    capsys.readouterr()
    assert _XProcessAgent(tg.nothing, maxSDSize_=4)._bCleanedUp
    refusal = capsys.readouterr().out
    assert "exit record" in refusal
    smallest = int(re.search(r"from (\d+) to", refusal).group(1))
    assert _XProcessAgent(tg.nothing, maxSDSize_=smallest - 1)._bCleanedUp
    at_limit = _XProcessAgent(tg.nothing, maxSDSize_=smallest)
    assert at_limit._Start() and at_limit._Join(JOIN_S) and at_limit._isDone
    too_large = _XProcessAgent(tg.value, maxSDSize_=smallest)
    assert too_large._Start(1) and too_large._Join(JOIN_S) and too_large._xprocessExitCode == 47
    assert "exit record" in str(too_large._xprocessException)


@pytest.mark.parametrize("args, kwargs", [
    pytest.param(("shown_", " nm ", 2048), {}, id="by-position"),
    pytest.param((), {"aliasn_": "shown_", "pname_": " nm ", "maxSDSize_": 2048}, id="by-keyword"),
])
def test_valid_agent_before_its_start(args, kwargs):
    agent = _XProcessAgent(tg.value, *args, **kwargs)
    assert state(agent) == (True, False, False)
    assert agent._xprocessPID is None and agent._xprocessName == "nm"
    assert agent._xprocessAliasName.startswith("shown_") and agent._xprocessAliasName != "shown_"
    assert record(agent) == ((False,) * 4, (None,) * 3) and agent._xprocessExitCodeAsStr == "None"
    text = str(agent)
    assert text == agent._ToString()
    assert f"alias={agent._xprocessAliasName}, name=nm, pid=-, exitCode=-, state=-]" in text
    assert text.startswith("XProcessAgent[uid=2") and agent._Join(JOIN_S) is True  # not started: nothing to wait for
    agent.CleanUp()


# ---- Start, join, record.

def test_normal_end_is_recorded_by_the_first_predicate_not_by_the_values(started):
    agent = started(tg.exit_at_once, 0)
    pid = agent._xprocessPID
    assert pid and agent._Start() is False and agent._xprocessPID == pid
    assert f"pid={pid}" in str(agent) and "uid=None" not in str(agent)
    deadline = time.monotonic() + JOIN_S
    while any(p.pid == pid for p in multiprocessing.active_children()):
        assert time.monotonic() < deadline
        time.sleep(POLL_S)
    assert agent._xprocessExitCode is None and agent._isAttachedToFW
    assert agent._isFailed is False  # asks the link: the end is recorded now
    assert agent._xprocessExitCode == 0 and agent._xprocessExitCodeAsStr == "0:Success"
    assert state(agent) == (False, True, True) and agent._Join(-1) is True


def test_returned_value_is_the_supplied_data(started):
    agent = started(tg.value, 3)
    assert agent._Join(JOIN_S) is True
    assert record(agent) == ((False, True, False, False), (0, b"xxx", None))
    assert agent._Start() is False and agent._Terminate() is False
    assert str(agent).endswith("exitCode=0:Success, state=PDone(done=True)]")


def test_target_with_required_parameters_takes_its_start_arguments(started):
    agent = started(tg.add, 1, b=2)
    assert agent._Join(JOIN_S) is True
    assert record(agent) == ((False, True, False, False), (0, 3, None))


@pytest.mark.parametrize("args, kwargs, reason", [
    pytest.param((1,), {}, "missing a required argument: 'b'", id="too-few"),
    pytest.param((1, 2, 3), {}, "too many positional arguments", id="too-many"),
    pytest.param((1, 2), {"c": 3}, "got an unexpected keyword argument 'c'", id="unknown-keyword"),
    pytest.param((1,), {"a": 2}, "multiple values for argument 'a'", id="twice"),
])
def test_start_arguments_the_target_cannot_take_are_refused_at_the_start(capsys, args, kwargs, reason):
    agent = _XProcessAgent(tg.add)
    capsys.readouterr()
    assert agent._Start(*args, **kwargs) is False
    out = capsys.readouterr().out
    assert "child-process target" in out and reason in out and f"error code {Code.UE_00034.toSInt}." in out
    assert state(agent) == (True, False, False) and agent._xprocessPID is None
    try:  # the refused start left the agent as it was: arguments that fit start it
        assert agent._Start(2, 3) and agent._Join(JOIN_S) and agent._xprocessSuppliedData == 5
    finally:
        agent._Terminate()


@pytest.mark.parametrize("target, args, code, text, kind", [
    pytest.param(tg.fail, (), 55, "55:OtherXcpByChildProcess", _PTWrappedException, id="raised"),
    pytest.param(tg.leave, (7,), 7, "7", _PTWrappedException, id="exit-request"),
    pytest.param(tg.leave, (0,), 0, "0:Success", _PTWrappedException, id="exit-request-zero"),
    pytest.param(tg.leave, (None,), 0, "0:Success", _PTWrappedException, id="exit-request-without-code"),
    pytest.param(tg.leave, ("bye",), 0, "0:Success", _PTWrappedException, id="exit-request-with-text"),
    pytest.param(tg.disallowed, (), 53, "53:DisallowedSuppliedDataType", _PTException, id="disallowed-data"),
    pytest.param(tg.exit_at_once, (1,), 1, "1", None, id="plain-exit-code"),
])
def test_failed_end_keeps_the_code_and_the_api_exception(started, target, args, code, text, kind):
    agent = started(target, *args)
    assert agent._Join(JOIN_S) is True
    (predicates, (xc, sd, xcp)) = record(agent)
    assert predicates == (False, False, True, False) and xc == code and sd is None
    assert agent._xprocessExitCodeAsStr == text
    assert (xcp is None) if kind is None else (type(xcp) is kind)
    assert "state=PFailed(done=False)" in str(agent)


@pytest.mark.parametrize("target, args, code", [
    pytest.param(tg.value, (tg.Unloadable(),), 43, id="argument-the-child-cannot-load"),
    pytest.param(tg.unloadable, (), 48, id="result-the-parent-cannot-load"),
])
def test_what_one_side_cannot_load_ends_with_its_code_and_the_cause(started, target, args, code):
    agent = started(target, *args)
    assert agent._Join(JOIN_S) is True
    (predicates, (xc, sd, xcp)) = record(agent)
    assert predicates == (False, False, True, False) and xc == code and sd is None
    assert type(xcp) is _PTWrappedException and "cannot be loaded here" in str(xcp)


@pytest.mark.parametrize("limit", [pytest.param(LIMIT_MS, id="int-ms"), pytest.param(LIMIT_MS / 1000, id="float-s"),
                                   pytest.param(_Timeout.CreateTimeoutMS(LIMIT_MS), id="timeout")])
def test_join_of_a_running_child_ends_at_its_limit(started, limit):
    agent = started(tg.hang)
    t0 = time.monotonic()
    assert agent._Join(limit) is False
    assert LIMIT_MS / 1000 - TIMING_SLACK_S < time.monotonic() - t0 < LIMIT_MS / 1000 + 4 * TIMING_SLACK_S
    assert state(agent) == (True, True, False) and agent._isRunning


def test_negative_join_limit_is_refused_at_once(started, reported, codes):
    agent = started(tg.hang)
    reported()
    t0 = time.monotonic()
    assert agent._Join(-5) is False and time.monotonic() - t0 < TIMING_SLACK_S
    assert reported() == codes(Code.UE_00031)


@pytest.mark.parametrize("limit", [pytest.param(None, id="none"), pytest.param(0, id="zero")])
def test_join_without_limit_waits_for_the_end(started, limit):
    agent = started(tg.value, n=2)
    assert agent._Join(maxWTime_=limit) is True and agent._isDone and agent._xprocessSuppliedData == b"xx"


# ---- Terminate, detach, clean-up.

def test_terminate_ends_the_child_once(started):
    agent = started(tg.hang)
    pm = _SvcProcDirector._GetInstance()
    assert agent in pm._GetJoinableList()
    assert agent._Terminate() is True
    assert record(agent)[0] == (False, False, False, True) and agent._xprocessExitCode == -signal.SIGTERM
    assert agent._xprocessExitCodeAsStr == f"{-signal.SIGTERM}:SIGTERM"
    assert agent._Terminate() is False and agent._Join(0) is True and agent._Start() is False
    assert agent not in pm._GetJoinableList()
    assert str(agent).endswith("state=PTermByCmd(done=False)]")


@pytest.mark.parametrize("drop", [pytest.param(lambda a: a._Terminate(), id="terminate"),
                                  pytest.param(lambda a: a.CleanUp(), id="clean-up")])
def test_link_dropped_before_the_start_releases_its_token(drop):
    before = tg.tokens()
    agent = _XProcessAgent(tg.value)
    assert len(tg.tokens()) == len(before) + 1
    assert drop(agent) in (False, None)
    assert tg.tokens() == before
    assert state(agent) == (False, False, True)
    assert agent._Start() is False and agent._Join() is False and agent._Terminate() is False
    assert record(agent) == ((False,) * 4, (None,) * 3)


def test_clean_up_of_a_running_child_releases_its_token():
    before = tg.tokens()
    agent = _XProcessAgent(tg.hang)
    assert agent._Start()
    pid = agent._xprocessPID
    agent.CleanUp()
    try:
        assert tg.tokens() == before and state(agent) == (False, False, True)
        assert agent._Join(JOIN_S) is False and agent._xprocessExitCode is None
    finally:
        tg.reap(pid)


def test_detach_of_a_running_child_records_the_detached_exit_code():
    agent = _XProcessAgent(tg.hang)
    assert agent._Start()
    pid = agent._xprocessPID
    try:
        agent._DetachFromFW()
        assert state(agent) == (False, False, True)
        assert record(agent) == ((False,) * 4, (51, None, None))
        assert agent._xprocessExitCodeAsStr == "51:DetachedFromFW"
        agent._DetachFromFW()
        assert agent._xprocessExitCode == 51 and agent._Join(0) is False
    finally:
        tg.reap(pid)


def test_detach_after_the_end_keeps_the_report(started):
    agent = started(tg.value, 1)
    assert agent._Join(JOIN_S)
    agent._DetachFromFW()
    assert record(agent) == ((False, True, False, False), (0, b"x", None))


# ---- The process manager's view.

def test_agent_under_construction_stays_in_the_process_managers_table(monkeypatch):
    pm = _SvcProcDirector._GetInstance()
    seen = []
    add = _SvcProcDirector._AddProcess

    def add_then_run_a_cycle(self, xprocConn_, puid_):
        res = add(self, xprocConn_, puid_)
        agent = xprocConn_._xprocessAgent
        seen.append((agent._isAttachedToFW, agent._isTerminated))
        self._RunExecutable()
        seen.append(any(e._xpAgent is agent for e in self._SvcProcDirector__tbl.values()))
        return res

    monkeypatch.setattr(_SvcProcDirector, "_AddProcess", add_then_run_a_cycle)
    agent = _XProcessAgent(tg.value)
    assert seen == [(True, False), True]
    assert any(e._xpAgent is agent for e in pm._SvcProcDirector__tbl.values())
    agent.CleanUp()
    pm._RunExecutable()
    assert not any(e._xpAgent is agent for e in pm._SvcProcDirector__tbl.values())


def test_report_on_an_invalid_agent_changes_nothing_and_wrong_arity_is_an_argument_error():
    _FwSSCommon._SetSubsysMPDisabled(True)
    try:
        agent = _XProcessAgent(tg.value)
    finally:
        _FwSSCommon._SetSubsysMPDisabled(False)
    agent._OnPTerminated(S.ePDone, 0, b"x")
    assert record(agent) == ((False,) * 4, (None,) * 3)
    with pytest.raises(TypeError):
        agent._OnPTerminated(S.ePDone, 0)
