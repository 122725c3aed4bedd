"""The child-process link in this process, registered with the process-manager service
(on a stand-in task) through the front end's stand-in set-up: construction and its
refusals, identity, start, join, terminate, the end-of-process evaluation by outcome,
detach, clean-up, and the races of start and release. Every child a test starts ends
in the test."""
import multiprocessing
import os
import re
import signal
import threading
import time

import pytest

import xproctargets as tg
from xproclinkagent import LinkAgent
from velmorfe.xprocess import SetUpStandInProcessSupport, _NormalDelegate
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsPSException, _PxsTSException
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState as S

JOIN_S = 30.0          # a float: seconds
POLL_S = 0.1
TIMING_SLACK_S = 0.25  # scheduling noise on a loaded machine
RACE_ROUNDS = 5
THREAD_TIMEOUT_S = 30


@pytest.fixture(scope="module", autouse=True)
def process_support():
    SetUpStandInProcessSupport()


def new(target, **kwargs):
    agent = LinkAgent(target, **kwargs)
    assert agent.isValid
    return agent, agent._link


def ended(agent, timeout=JOIN_S):
    assert agent._Join(timeout)
    return agent._tst, agent._xc, agent._sd


# ---- Construction.

@pytest.mark.parametrize("target, kwargs, code", [
    pytest.param(tg.value, {"aliasn_": "two words"}, Code.UE_00248, id="alias-with-blank"),
    pytest.param(tg.value, {"pname_": ""}, Code.UE_00246, id="empty-name"),
    pytest.param(tg.value, {"pname_": "   "}, Code.UE_00246, id="blank-name"),
    pytest.param(tg.value, {"pname_": 5}, Code.UE_00246, id="name-not-text"),
    pytest.param(tg.value, {"maxSDSize_": -1}, Code.UE_00252, id="size-below-minimum"),
    pytest.param(tg.value, {"maxSDSize_": 4}, Code.UE_00252, id="size-below-any-exit-record"),
    pytest.param(len, {}, Code.UE_00034, id="target-not-a-function"),
])
def test_refused_construction_reports_and_consumes_no_uid(target, kwargs, code, reported, codes):
    first = _XProcessLink(LinkAgent.__new__(LinkAgent), tg.value)
    reported()
    link = _XProcessLink(LinkAgent.__new__(LinkAgent), target, **kwargs)
    got = reported()
    assert got == codes(code) if code is not None else got
    assert not link.isValid
    assert (link._processName, link._processAliasName, link._processPID, link._xprocessUID) == (None,) * 4
    second = _XProcessLink(LinkAgent.__new__(LinkAgent), tg.value)
    assert second._xprocessUID == first._xprocessUID + 1
    for each in (first, link, second):
        each.CleanUp()


def test_an_agent_of_another_class_is_refused_silently(reported):
    reported()
    link = _XProcessLink(object(), tg.value)
    assert not link.isValid and reported() == []
    assert link._xprocessAgent is None


@pytest.mark.parametrize("alias, name, want_alias, want_name", [
    pytest.param(None, None, r"Process{i}", r"[A-Za-z]+-\d+", id="defaults"),
    pytest.param("worker_", " nm ", r"worker_{i}", r"nm", id="trailing-underscore-and-stripped-name"),
    pytest.param("worker", "nm", r"worker", r"nm", id="plain-alias"),
])
def test_alias_and_name(alias, name, want_alias, want_name):
    link = _XProcessLink(LinkAgent.__new__(LinkAgent), tg.value, aliasn_=alias, pname_=name)
    index = link._xprocessUID - 2000
    assert re.fullmatch(want_alias.format(i=index), link._processAliasName)
    assert re.fullmatch(want_name, link._processName)
    link.CleanUp()


def test_accepted_link_is_registered_with_its_uid_and_shows_as_text():
    agent, link = new(tg.value, aliasn_="shown")
    assert link._xprocessUID > 2000 and link._processPID is None
    assert link._PcIsLcDelegateSet() and link._xprocessAgent is agent
    assert str(link).startswith(f"XProcessLink[{link._processAliasName}, {link._processName}]")
    before = tg.tokens()
    link.CleanUp()
    link.CleanUp()
    assert len(tg.tokens()) == len(before) - 1
    assert link._ToString() is None and not link.isValid
    link._ConfirmPUID()
    assert link._xprocessUID is None


def test_refused_registration_releases_the_token(monkeypatch, reported, codes):
    monkeypatch.setattr(_NormalDelegate, "_PxyHasLcAnyFailureState", lambda self: True)
    before = tg.tokens()
    reported()
    link = _XProcessLink(LinkAgent.__new__(LinkAgent), tg.value)
    assert reported() == codes(Code.UE_00237)  # the manager's own report; the link adds none
    assert not link.isValid and tg.tokens() == before


# ---- Start, join, terminate.

def test_a_link_starts_its_child_once():
    agent, link = new(tg.value)
    assert link._StartProcess(5)
    assert isinstance(link._processPID, int)
    assert not link._StartProcess(5)
    assert ended(agent) == (S.ePDone, 0, b"x" * 5)


def test_join_of_a_never_started_child_returns_at_once():
    agent, link = new(tg.value)
    t0 = time.monotonic()
    assert link._JoinProcess()
    assert time.monotonic() - t0 < POLL_S
    link.CleanUp()


@pytest.fixture
def hanging():
    """A started child that does not end; terminated after the test."""
    agent, link = new(tg.hang)
    assert link._StartProcess()
    yield agent, link
    agent._Terminate()
    assert agent._tst is S.ePTermByCmd


@pytest.mark.parametrize("timeout, polls", [pytest.param(250, 3, id="250-ms"), pytest.param(0.05, 1, id="50-ms-as-float")])
def test_join_times_out_after_whole_polls(hanging, timeout, polls):
    _, link = hanging
    t0 = time.monotonic()
    assert not link._JoinProcess(timeout)
    assert polls * POLL_S <= time.monotonic() - t0 < polls * POLL_S + TIMING_SLACK_S


CHILD_START_S = 1.0          # ample for a child to start before its end time
JOIN_LEAD_S = 0.44           # the join begins this long before the child ends: a poll 40 ms before the end
REACTION_TOLERANCE_S = 0.05  # the host's own join reacts in about 10 ms; waiting for the next poll takes at least 60
REACTION_ROUNDS = 5          # the quickest counts: rounds slowed by a loaded machine fail nothing


# Under the sanitizers on two cores the join's own reaction takes 50 to 75 ms, as long as the
# wait for the next poll this test tells it from; the main tree's run tells them apart.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizers' reaction time reaches the poll's")
def test_join_returns_when_the_child_ends_not_at_the_next_poll():
    reactions = []
    for _ in range(REACTION_ROUNDS):
        end = time.time() + CHILD_START_S
        agent, link = new(tg.end_at)
        assert link._StartProcess(end)
        time.sleep(max(0.0, end - JOIN_LEAD_S - time.time()))
        assert link._JoinProcess(JOIN_S)
        reactions.append(time.time() - agent._sd)
        assert agent._tst is S.ePDone
    assert min(reactions) < REACTION_TOLERANCE_S, reactions


def test_join_refuses_a_negative_timeout(hanging, reported, codes):
    _, link = hanging
    reported()
    assert not link._JoinProcess(-1)
    assert reported() == codes(Code.UE_00031)


def test_join_ends_false_when_the_agent_leaves_the_framework_meanwhile(hanging, monkeypatch):
    agent, link = hanging
    threading.Timer(0.15, monkeypatch.setattr, (type(agent), "_isAttachedToFW", property(lambda self: False))).start()
    assert not link._JoinProcess(JOIN_S)
    monkeypatch.undo()


def test_join_ends_true_when_the_link_loses_its_agent_meanwhile():
    agent, link = new(tg.hang)
    assert link._StartProcess()
    pid = link._processPID
    threading.Timer(0.15, agent._DetachFromFW).start()
    assert link._JoinProcess(JOIN_S)
    assert not link.isValid
    tg.reap(pid)


class _EndedBetweenQuestions(LinkAgent):
    """An agent whose child ends right after the join's first poll heard it had not:
    the end is recorded and the agent detached in one step, as when the process
    manager's cycle evaluates the end between the poll's two questions."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.asked = 0

    @property
    def _isTerminated(self):
        answer = LinkAgent._isTerminated.fget(self)
        self.asked += 1
        if self.asked == 2:  # the first poll's (the join asked once before its loop)
            assert not answer and self._Terminate() and not self._isAttachedToFW
        return answer


def test_join_ends_true_when_the_child_ends_between_its_two_questions():
    agent = _EndedBetweenQuestions(tg.hang)
    assert agent._link._StartProcess()
    assert agent._Join(JOIN_S)
    assert agent._tst is S.ePTermByCmd


class _Interrupting(LinkAgent):
    """An agent whose second termination query raises what the test gives."""

    def __init__(self, xcp, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.xcp, self.asked = xcp, 0

    @property
    def _isTerminated(self):
        self.asked += 1
        if self.asked == 2:
            raise self.xcp
        return super()._isTerminated


@pytest.mark.parametrize("xcp, text, code", [
    pytest.param(KeyboardInterrupt(), None, None, id="keyboard-interrupt-booked"),
    pytest.param(RuntimeError("odd agent"), "odd agent", Code.VFE_00969, id="other-exception-reported"),
])
def test_join_ends_false_on_an_exception_during_the_wait(xcp, text, code, capsys, codes):
    agent = _Interrupting(xcp, tg.hang)
    link = agent._link
    assert link._StartProcess()
    capsys.readouterr()
    assert not link._JoinProcess(JOIN_S)
    out = capsys.readouterr().out
    if code is None:
        assert "Keyboard interrupt caught" in _FwSSCommon._LastBookedKBI()
        assert link._processAliasName in _FwSSCommon._LastBookedKBI()
    else:
        assert text in out and f"{code.toSInt}" in out
    assert agent._Terminate()


def test_terminate_of_a_never_started_child_is_refused():
    agent, link = new(tg.hang)
    assert not link._TerminateProcess()
    assert link.isValid and link._processPID is None
    link.CleanUp()


def test_terminate_ends_a_running_child_and_releases_the_link(hanging):
    agent, link = hanging
    before = tg.tokens()
    assert link._TerminateProcess()
    assert (agent._tst, agent._xc, agent._sd) == (S.ePTermByCmd, -signal.SIGTERM, None)
    assert not link.isValid and len(tg.tokens()) == len(before) - 1
    assert not link._TerminateProcess()


def test_a_child_that_ignores_the_terminate_is_killed(capsys, tmp_path):
    agent, link = new(tg.ignore_sigterm)
    ready = str(tmp_path / "ready")
    assert link._StartProcess(ready)
    tg.wait_ready(ready, JOIN_S)
    pid = link._processPID
    capsys.readouterr()
    t0 = time.monotonic()
    assert link._TerminateProcess()
    assert time.monotonic() - t0 < 0.3 + 2.0
    assert "still alive 300 ms after the terminate command" in capsys.readouterr().out
    assert (agent._tst, agent._xc) == (S.ePTermByCmd, -signal.SIGKILL)
    assert all(p.pid != pid for p in multiprocessing.active_children())


@pytest.mark.parametrize("target, args, state, exit_code, data, code", [
    pytest.param(tg.fail, (), S.ePFailed, 55, _PxsTSException, Code.UE_00255, id="raised"),
    pytest.param(tg.value, (4,), S.ePDone, 0, b"xxxx", None, id="returned"),
])
def test_a_terminate_after_the_childs_own_end_keeps_that_end(target, args, state, exit_code, data, code, tmp_path,
                                                            reported, codes):
    agent, link = new(tg.mark_then)
    ready = str(tmp_path / "ready")
    assert link._StartProcess(ready, target, *args)
    tg.wait_ready(ready, JOIN_S)
    tg.wait_gone(link._processPID, JOIN_S)
    reported()
    assert link._TerminateProcess()
    assert (agent._tst, agent._xc) == (state, exit_code)
    assert isinstance(agent._sd, data) if isinstance(data, type) else agent._sd == data
    assert reported() == (codes(code) if code else [])
    assert not link.isValid


# ---- End-of-process evaluation, by outcome (exception tracking on).

@pytest.mark.parametrize("target, args, state, exit_code, data, code", [
    pytest.param(tg.value, (4,), S.ePDone, 0, b"xxxx", None, id="value"),
    pytest.param(tg.fail, (), S.ePFailed, 55, _PxsTSException, Code.UE_00255, id="raises"),
    pytest.param(tg.leave, (7,), S.ePFailed, 7, _PxsTSException, Code.UE_00255, id="sys-exit"),
    pytest.param(tg.disallowed, (), S.ePFailed, 53, _PxsTSException, Code.UE_00255, id="returns-exchange-exception"),
    pytest.param(tg.crash, (), S.ePFailed, -signal.SIGABRT, None, Code.UE_00247, id="abort"),
    pytest.param(tg.exit_at_once, (3,), S.ePFailed, 3, None, Code.UE_00247, id="exit-3-without-token"),
    pytest.param(tg.exit_at_once, (0,), S.ePDone, 0, None, None, id="exit-0-without-token"),
    pytest.param(tg.sigterm_self, (), S.ePTermByCmd, -signal.SIGTERM, None, None, id="sigterm-from-outside"),
])
def test_end_of_process(target, args, state, exit_code, data, code, reported, codes):
    agent, link = new(target)
    before = tg.tokens()
    reported()
    assert link._StartProcess(*args)
    got_state, got_code, got_data = ended(agent)
    assert (got_state, got_code) == (state, exit_code)
    assert isinstance(got_data, data) if isinstance(data, type) else got_data == data
    assert reported() == (codes(code) if code else [])
    assert not link.isValid and link._GetPState() is None
    assert len(tg.tokens()) == len(before) - 1


def test_a_running_child_is_evaluated_without_pause():
    agent, link = new(tg.hang)
    assert link._GetPState() is S.ePInitialized
    assert link._StartProcess()
    t0 = time.monotonic()
    assert link._GetPState() is S.ePRunning
    assert time.monotonic() - t0 < 0.05 and link.isValid and agent._tst is None
    assert agent._Terminate()


def test_detach_leaves_the_child_running_and_tells_no_agent():
    agent, link = new(tg.hang)
    assert link._StartProcess()
    pid = link._processPID
    assert link._DetachFromFW() is S.ePRunning
    assert agent._tst is None and not link.isValid
    assert link._DetachFromFW() is None
    assert any(p.pid == pid and p.is_alive() for p in multiprocessing.active_children())
    tg.reap(pid)


# ---- Races.

def run_together(*fns):
    barrier = threading.Barrier(len(fns))
    results = [None] * len(fns)

    def body(i, fn):
        barrier.wait(THREAD_TIMEOUT_S)
        results[i] = fn()

    threads = [threading.Thread(target=body, args=(i, fn)) for i, fn in enumerate(fns)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(THREAD_TIMEOUT_S)
        assert not t.is_alive()
    return results


def test_two_racing_starts_start_one_child():
    for _ in range(RACE_ROUNDS):
        agent, link = new(tg.value)
        assert sorted(run_together(link._StartProcess, link._StartProcess)) == [False, True]
        assert ended(agent)[0] is S.ePDone


class _Counting(LinkAgent):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.told = 0

    def _OnPTerminated(self, tst_, xc_, sd_):
        self.told += 1
        super()._OnPTerminated(tst_, xc_, sd_)


def test_operations_racing_a_release_touch_nothing_released():
    for _ in range(RACE_ROUNDS):
        agent = _Counting(tg.value)
        link = agent._link
        before = tg.tokens()
        assert link._StartProcess()
        time.sleep(0.5)  # the child has ended: every operation below may be the one that releases
        run_together(link._GetPState, link._GetPState, link._TerminateProcess, link._DetachFromFW, link.CleanUp)
        assert not link.isValid and agent.told <= 1
        assert len(tg.tokens()) == len(before) - 1


# ---- End-decision rows of a token the child did not write (the child still runs).

def open_block(uid):
    from multiprocessing.shared_memory import SharedMemory
    name = next(n for n in tg.tokens() if n.startswith(f"zolnt_{os.getpid()}_{uid}_"))
    return name, SharedMemory(name, track=False)


def garble_header(uid):
    _, block = open_block(uid)
    block.buf[:16] = b"\xff" * 16
    block.close()


def unauthenticated_payload(uid):
    import pickle
    from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _PxsTokenGuide, _PxsTokenHeader
    _, block = open_block(uid)
    header = pickle.dumps(_PxsTokenHeader(0x80000000 + 5))
    block.buf[:len(header)] = header
    at = _PxsTokenGuide._mstr._headerSize
    block.buf[at:at + 5] = b"junk!"
    block.close()


@pytest.mark.parametrize("tamper, exit_code, code, report", [
    pytest.param(garble_header, 41, Code.UE_00249, type(None), id="token-cannot-be-examined"),
    pytest.param(unauthenticated_payload, 48, Code.UE_00115, _PxsPSException, id="read-fails-parent-side-exception"),
])
def test_end_decision_of_a_token_the_child_did_not_write(tamper, exit_code, code, report, reported, codes):
    agent, link = new(tg.hang)
    before = tg.tokens()
    assert link._StartProcess()
    pid = link._processPID
    tamper(link._xprocessUID)
    reported()
    assert link._GetPState() is S.ePFailed
    assert (agent._tst, agent._xc, type(agent._sd)) == (S.ePFailed, exit_code, report)
    assert reported() == codes(code)
    assert not link.isValid and len(tg.tokens()) == len(before) - 1
    tg.reap(pid)
