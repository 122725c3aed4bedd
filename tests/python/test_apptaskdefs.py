"""The application task's execution state and the task mirror."""
import gc
import sys
import threading
import weakref

import pytest

from velmorrte.api import CompoundTUID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskSelfCheckResultID
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _EUTaskXState as XS
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as ID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

DETACHED = _FwTDbCore.GetText(ID.eEUTaskXState_ToString_01)
PREDICATES = ("isUtStarted", "isUtPendingRun", "isUtRunning", "isUtDone", "isUtCanceled", "isUtFailed",
              "isUtTerminated", "isUtStopping", "isUtCanceling", "isUtAborting")


def txt(n):
    return _FwTDbCore.GetText(getattr(ID, f"eEUTaskXState_ToString_0{n}"))


# (state, value, true predicates, own text number, detached suffix when asked)
STATE_ROWS = [
    pytest.param(XS.eUTInitialized, 0, set(), 2, True, id="initialized"),
    pytest.param(XS.eUTPendingRun, 1, {"isUtStarted", "isUtPendingRun"}, 2, True, id="pending-run"),
    pytest.param(XS.eUTRunning, 2, {"isUtStarted", "isUtRunning"}, 3, True, id="running"),
    pytest.param(XS.eUTDone, 3, {"isUtStarted", "isUtDone", "isUtTerminated"}, 4, False, id="done"),
    pytest.param(XS.eUTCanceled, 4, {"isUtStarted", "isUtCanceled", "isUtTerminated"}, 8, False, id="canceled"),
    pytest.param(XS.eUTFailed, 5, {"isUtStarted", "isUtFailed", "isUtTerminated"}, 5, False, id="failed"),
    pytest.param(XS.eUTStopping, 6, {"isUtStarted", "isUtStopping"}, 6, True, id="stopping"),
    pytest.param(XS.eUTCanceling, 7, {"isUtStarted", "isUtCanceling"}, 9, True, id="canceling"),
    pytest.param(XS.eUTAborting, 8, {"isUtStarted", "isUtAborting"}, 7, True, id="aborting"),
]


@pytest.mark.parametrize("state,value,preds,textNo,suffix", STATE_ROWS)
def test_execution_states(state, value, preds, textNo, suffix):
    assert state == value and XS(value) is state
    assert {p for p in PREDICATES if getattr(state, p)} == preds
    own = txt(textNo)
    assert state._ToString(False) == own
    for detached in (True, 1, "yes"):
        assert state._ToString(bDetached_=detached) == own + (DETACHED if suffix else "")
    for attached in (0, None, ""):
        assert state._ToString(attached) == own
    assert state._ToString() == state._ToString(True)


def test_no_tenth_state():
    with pytest.raises(ValueError):
        XS(9)


class Conn:
    """The connection's two queries the mirror asks."""

    def __init__(self, connected=True, text="conn-text"):
        self._isUTConnected = connected
        self._utXStateToString = text


def test_new_mirror():
    cfg, agent = object(), object()
    m = _UTaskMirror(agent, cfg, "alias")
    assert not any(getattr(m, p) for p in ("mrIsStarted", "mrIsDone", "mrIsCanceled", "mrIsFailed", "mrIsStopping",
                                           "mrIsCanceling", "mrIsAborting", "mrIsConnected"))
    assert (m.mrUTConn, m.mrUTaskUID, m._mrUTaskXState, m._mrTaskCompUID, m._MrGetUData()) == (None,) * 5
    assert (m.mrUTAgent, m.mrUTaskProfile, m.mrUTaskName, m._mrIsRcTaskMirror) == (agent, cfg, "alias", False)
    assert m._mrSelfCheckResult is _ETaskSelfCheckResultID.eScrNA and m._mrUTaskXStateAsStr == "None"
    assert _UTaskMirror(None, None, "a", bRcTM_=1)._mrIsRcTaskMirror is True


@pytest.mark.parametrize("state,stopping,canceling", [
    pytest.param(XS.eUTStopping, True, False, id="stopping"),
    pytest.param(XS.eUTCanceling, True, True, id="canceling"),
    pytest.param(XS.eUTRunning, False, False, id="running"),
])
def test_stopping_includes_canceling(state, stopping, canceling):
    m = _UTaskMirror(None, None, "a")
    m._MrUpdateTaskPhase(state)
    assert (m.mrIsStopping, m.mrIsCanceling, m.mrIsStarted) == (stopping, canceling, True)


def test_task_name_prefers_the_framework_name():
    m = _UTaskMirror(None, None, "alias")
    m._MrUpdateTaskID(17, "Task_17")
    m.mrAliasName = "other"
    assert (m.mrUTaskName, m.mrUTaskUID, m.mrAliasName) == ("Task_17", 17, "other")


def test_connection_and_detach():
    m = _UTaskMirror("api-task", None, "alias")
    conn, agent = Conn(), object()
    m._MrUpdateConn(conn, agent, True)
    m._MrUpdateTaskPhase(XS.eUTRunning)
    assert (m.mrUTConn, m.mrUTAgent, m.mrIsConnected, m._mrUTaskXStateAsStr) == (conn, agent, True, "conn-text")
    assert str(m) == _FwTDbCore.GetText(ID.eAppTaskConn_XTaskMirror_ToString_01).format("alias", "conn-text")
    conn._isUTConnected = False
    assert m.mrIsConnected is False and m._mrUTaskXStateAsStr == txt(3) + DETACHED
    m._MrUpdateTaskPhase(XS.eUTDone, bDetach_=True)
    assert (m.mrIsDone, m.mrIsConnected, m.mrUTConn, m.mrUTAgent) == (True, False, None, None)
    assert m._mrUTaskXStateAsStr == txt(4) and m._mrUTaskXState is XS.eUTDone


@pytest.mark.parametrize("values,stored", [
    pytest.param([CompoundTUID(1, 2), CompoundTUID(3, 4)], CompoundTUID(1, 2), id="first-kept"),
    pytest.param([(5, 6)], (5, 6), id="plain-tuple"),
    pytest.param([[1, 2], "x"], None, id="not-a-tuple"),
    pytest.param([None, (7, 8)], (7, 8), id="none-ignored"),
])
def test_compound_id(values, stored):
    m = _UTaskMirror(None, None, "a")
    for value in values:
        m._mrTaskCompUID = value
    assert m._mrTaskCompUID == stored


def test_self_check_result_stored_unchanged():
    m = _UTaskMirror(None, None, "a")
    m._mrSelfCheckResult = _ETaskSelfCheckResultID.eScrOK
    assert m._mrSelfCheckResult is _ETaskSelfCheckResultID.eScrOK


class Agent:
    """A field's value whose end a weak reference shows."""


@pytest.mark.parametrize("let_go", [
    pytest.param(lambda held: held[0]._MrUpdateTaskPhase(XS.eUTDone, bDetach_=True), id="detached"),
    pytest.param(lambda held: held[0]._MrUpdateConn(None, None, False), id="replaced-by-none"),
    pytest.param(lambda held: held[0]._MrUpdateConn(None, Agent(), False), id="replaced"),
    pytest.param(lambda held: held.clear(), id="mirror-ends"),
])
def test_a_field_keeps_its_value_until_it_lets_it_go(let_go):
    agent = Agent()
    held = [_UTaskMirror(agent, None, "a")]
    refs = sys.getrefcount(agent)
    assert all(held[0].mrUTAgent is agent for _ in range(100))
    assert sys.getrefcount(agent) == refs  # a read keeps no reference of its own
    gone = weakref.ref(agent)
    del agent
    gc.collect()
    assert gone() is not None
    let_go(held)
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("obj", [[1, 2, {"a": 3}], {"k": (1, 2)}], ids=["list", "dict"])
def test_data_round_trip(obj):
    m = _UTaskMirror(None, None, "a")
    m._MrSetUData(obj, bSer_=True)
    first, second = m._MrGetUData(), m._MrGetUData()
    assert first == obj == second and first is not obj and first is not second
    assert isinstance(m._MrGetUData(bDeser_=False), bytes)


def test_data_stored_unserialised_is_the_object():
    obj = [1]
    m = _UTaskMirror(None, None, "a")
    m._MrSetUData(obj)
    assert m._MrGetUData() is obj and m._MrGetUData(False) is obj


def test_serialised_none():
    m = _UTaskMirror(None, None, "a")
    m._MrSetUData(None, bSer_=True)
    assert m._MrGetUData() is None and len(m._MrGetUData(bDeser_=False)) > 0


@pytest.mark.parametrize("data,bSer", [
    pytest.param(b"\x80\x05K\x07.", False, id="pickle-bytes-stored-plain"),
    pytest.param(b"not a pickle", False, id="foreign-bytes-stored-plain"),
    pytest.param(b"given as bytes", True, id="bytes-not-serialised-twice"),
])
def test_bytes_stored_as_they_are_are_never_unpickled(reported, data, bSer):
    m = _UTaskMirror(None, None, "a")
    m._MrSetUData(data, bSer_=bSer)
    assert m._MrGetUData() is data and m._MrGetUData(bDeser_=False) is data
    assert reported() == []


def test_failed_serialisation_keeps_the_previous_data(reported, codes):
    m = _UTaskMirror(None, None, "a")
    m._MrSetUData({"kept": 1}, bSer_=True)
    reported()
    m._MrSetUData(threading.Lock(), bSer_=True)  # locks do not pickle
    assert reported() == codes(EC.UE_00111)
    assert m._MrGetUData() == {"kept": 1}


def test_state_arguments_are_checked():
    m = _UTaskMirror(None, None, "a")
    with pytest.raises(TypeError):
        m._MrUpdateTaskPhase("running")
    m._MrUpdateTaskPhase(None)
    assert m._mrUTaskXState is None and m.mrIsStarted is False


ROUNDS = 200
JOIN_TIMEOUT = 30  # seconds; the whole exchange takes well under one


def test_fields_and_data_are_whole_values_across_threads():
    """Writers replace the alias name and the data while readers read them: every read
    is one of the values written, never a mixture or a lost one."""
    m = _UTaskMirror(None, None, "alias-0")
    m._MrSetUData({"n": 0}, bSer_=True)
    names = {f"alias-{i}" for i in range(ROUNDS)}
    start = threading.Barrier(4, timeout=JOIN_TIMEOUT)
    bad = []

    def write_names():
        start.wait()
        for i in range(ROUNDS):
            m.mrAliasName = f"alias-{i}"

    def write_data():
        start.wait()
        for i in range(ROUNDS):
            m._MrSetUData({"n": i}, bSer_=True)

    def read():
        start.wait()
        for _ in range(ROUNDS):
            if m.mrUTaskName not in names or not 0 <= m._MrGetUData()["n"] < ROUNDS:
                bad.append(True)

    threads = [threading.Thread(target=f) for f in (write_names, write_data, read, read)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_TIMEOUT)
    assert not any(t.is_alive() for t in threads) and bad == []
    assert m.mrAliasName == f"alias-{ROUNDS - 1}" and m._MrGetUData() == {"n": ROUNDS - 1}
