"""The lifecycle delegate client as Python subclasses use it: binding, forwarding with
and without a delegate, and the reaction to the delegate's operation mode."""
import builtins

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as O
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode


class Delegate(_ILcDelegate):
    """Answers every forwarded call with a marker naming the call and its arguments."""

    def __init__(self, mode=O.eLcNormal, shutdown=False):
        super().__init__(1)
        self.mode, self.shutdown, self.modeAsked, self.calls = mode, shutdown, 0, []

    def _PxyIsLcDelegateModeShutdown(self):
        return self.shutdown

    def _PxyGetLcDelegateOperationMode(self):
        self.modeAsked += 1
        return self.mode

    def __getattribute__(self, name):
        if name.startswith("_Pxy") and name not in ("_PxyIsLcDelegateModeShutdown", "_PxyGetLcDelegateOperationMode"):
            return lambda *args: (name, args)
        return super().__getattribute__(name)


# (client operation, arguments, delegate operation, arguments it receives, neutral answer)
FORWARDS = [
    pytest.param(op, (), "_Pxy" + op[3:], (), neutral, id=op)
    for op, neutral in [("_PcIsLcOperable", False), ("_PcIsLcCoreOperable", False), ("_PcIsLcDelegateModeNormal", False),
                        ("_PcIsLcMonShutdownEnabled", False), ("_PcIsMainXTaskStarted", False),
                        ("_PcIsMainXTaskStopped", False), ("_PcIsMainXTaskFailed", False),
                        ("_PcIsTaskDirectorAvailable", False), ("_PcIsTaskDirectorFailed", False),
                        ("_PcHasLcAnyFailureState", False), ("_PcGetCurProxyInfo", None), ("_PcGetTaskDirector", None),
                        ("_PcGetTTaskDirector", None), ("_PcGetLcFrcPanel", None)]
] + [
    pytest.param("_PcHasLcCompAnyFailureState", (C.eTMgr,), "_PxyHasLcCompAnyFailureState", (C.eTMgr, None), False,
                 id="comp-failure-without-task"),
    pytest.param("_PcGetLcCompFrcView", (C.eTMgr, 5), "_PxyGetLcCompFrcView", (C.eTMgr, 5), None, id="comp-view"),
    pytest.param("_PcSetLcOperationalState", (C.eTMgr, True, 3), "_PxySetLcOperationalState", (C.eTMgr, True, 3), False,
                 id="set-state"),
]


@pytest.mark.parametrize("op,args,pxy,passed,neutral", FORWARDS)
def test_forwarding(op, args, pxy, passed, neutral):
    c = _LcDelegateClient()
    assert getattr(c, op)(*args) is neutral
    c._PcSetLcDelegate(Delegate())
    assert getattr(c, op)(*args) == (pxy, passed)
    c.CleanUp()
    assert getattr(c, op)(*args) is neutral


def test_failure_report_returns_nothing_bound_or_not():
    c = _LcDelegateClient()
    assert c._PcNotifyLcFailure(C.eTMgr, None) is None
    c._PcSetLcDelegate(Delegate())
    assert c._PcNotifyLcFailure(C.eTMgr, None) is None


def test_new_client_and_binding():
    c = _LcDelegateClient()
    assert not c._PcIsLcDelegateSet() and c._PcGetLcDelegate() is None and int(c._PcSelfCheck()) == 2
    assert c._PcClientName() == "_LcDelegateClient"
    d = Delegate(mode=O.eLcPreShutdown)
    c._PcSetLcDelegate(d)
    assert c._PcGetLcDelegate() is d and int(c._PcSelfCheck()) == 1 and d.modeAsked == 1
    c._PcSetLcDelegate(Delegate())
    c._PcSetLcDelegate(None)
    assert c._PcGetLcDelegate() is d
    c._PcSetLcDelegate(None, bForceUnset_=True)
    assert not c._PcIsLcDelegateSet()


def test_takes_over_another_clients_delegate():
    owner, other = _LcDelegateClient(), _LcDelegateClient()
    d = Delegate()
    owner._PcSetLcDelegate(d)
    other._PcSetLcDelegate(owner)
    assert other._PcGetLcDelegate() is d


@pytest.mark.parametrize("arg,code", [
    pytest.param(lambda: 5, _EFwErrorCode.VFE_00381, id="no-delegate"),
    pytest.param(_LcDelegateClient, _EFwErrorCode.VFE_00381, id="unbound-client"),
    pytest.param(lambda: Delegate(shutdown=True), _EFwErrorCode.VFE_00382, id="shutdown-delegate"),
])
def test_refused_bindings_are_reported_once(arg, code, reported):
    c = _LcDelegateClient()
    c._PcSetLcDelegate(arg())
    assert not c._PcIsLcDelegateSet()
    assert reported() == [code.toSInt]


def test_pre_shutdown_delegate_is_bound():
    c = _LcDelegateClient()
    c._PcSetLcDelegate(Delegate(mode=O.eLcPreShutdown))
    assert c._PcIsLcDelegateSet()


class Monitoring(_LcDelegateClient):
    def __init__(self):
        super().__init__()
        self.seen = []

    def _PcIsMonitoringLcModeChange(self):
        return True

    def _HMPKME(self, nm_):
        self.seen.append(nm_)
        return X.Abort()


def test_mode_update_reacts_once_per_change():
    m = Monitoring()
    assert m._HMPKMU() is X.eContinueOrOK
    d = Delegate(mode=O.eIdle)
    m._PcSetLcDelegate(d)
    assert m._HMPKMU() is X.eContinueOrOK
    d.mode = O.eLcNormal
    assert m._HMPKMU() is X.eAbortOrFailed and m._HMPKMU() is X.eContinueOrOK
    d.shutdown = True
    assert m._HMPKMU() is X.eAbortOrFailed and m._HMPKMU() is X.eContinueOrOK
    assert m.seen == [O.eLcNormal, O.eLcShutdown]
    assert m._PcClientName() == "Monitoring"


def test_mode_update_imports_nothing(monkeypatch):
    """The check runs after every message a task handles: it must not look a module up
    each time."""
    m = Monitoring()
    m._PcSetLcDelegate(Delegate(mode=O.eIdle))
    assert m._HMPKMU() is X.eContinueOrOK  # anything loaded once is loaded now
    imported = []
    real = builtins.__import__
    monkeypatch.setattr(builtins, "__import__", lambda name, *args, **kw: imported.append(name) or real(name, *args, **kw))
    assert [m._HMPKMU() for _ in range(3)] == [X.eContinueOrOK] * 3
    assert imported == []


def test_base_never_reacts():
    c = _LcDelegateClient()
    c._PcSetLcDelegate(Delegate())
    assert c._HMPKMU() is X.eContinueOrOK and c._HMPKME(None) is X.eStopOrNOK


def test_plain_delegate_mode_counts_as_idle():
    m = Monitoring()
    m._PcSetLcDelegate(_ILcDelegate(2))
    assert m._HMPKMU() is X.eContinueOrOK and m.seen == []
