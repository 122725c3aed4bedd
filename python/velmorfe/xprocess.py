"""Child processes as the front end offers them, over the runtime's process agent, which
the API executor creates.

Until the framework's start brings them, a stand-in set-up does what the start would:
it freezes the runtime configuration, fills the API registry's first stage, and
registers the runtime's process-manager service, running on a stand-in task, with the
child-process link."""
import ast
import multiprocessing
import pickle
import sys
import types
from collections.abc import Callable, Iterable
from typing import Any

from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcprocdirector import _SvcProcDirector
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID, _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.base.sigprobe import _CallableSignature
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState
from velmorfe import fwapi


class _NormalDelegate(_ILcDelegate):
    """A lifecycle in its normal operation mode, without failures."""

    def __init__(self):
        super().__init__(1)

    def _PxyIsLcDelegateModeNormal(self):
        return True

    def _PxyIsLcDelegateModeShutdown(self):
        return False

    def _PxyHasLcAnyFailureState(self):
        return False

    def _PxyIsLcMonShutdownEnabled(self):
        return False

    def _PxyGetLcDelegateOperationMode(self):
        return _ELcOperationModeID.eLcNormal


def SetUpStandInProcessSupport(bXcpTracking=True):
    """Prepares child processes as a started framework would; answers the process
    manager. A second call finds it prepared and changes nothing."""
    if _XProcessLink._IsAvailable():
        return _SvcProcDirector._GetInstance()
    _FwRteSetup._GetInstance(bFreeze_=True)
    _GImpDpy._Do()  # the first stage: the process exceptions an agent builds from a failure report
    _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject, not bXcpTracking)
    _AbsFwService._CFwsTable._InitTable()
    pm = _SvcProcDirector._GetInstance(bCreate_=True)
    pm._AbsRunnable__ft = types.SimpleNamespace(isRunning=True, ceaseTLBState=types.SimpleNamespace(_isNone=True))
    pm._PcSetLcDelegate(_NormalDelegate())
    _XProcessLink._ClsDepInjection(_EDepInjCmd.eInject, _XProcessLink._CallerKey(), pm)
    return pm


class XProcess:
    """One application process: a target run in a child process of the interpreter."""

    _END_STATES = ((_EPState.ePDone, "_isDone"), (_EPState.ePFailed, "_isFailed"),
                   (_EPState.ePTermByCmd, "_isTerminatedByCmd"))

    def __init__(self, target: Callable[..., Any], name: str | None = None, alias: str | None = None,
                 maxSuppliedDataSize: int | None = None) -> None:
        """Makes the process of target; alias names it (one ending in '_' gets the child's
        number), maxSuppliedDataSize bounds the pickled result (default 10,240 bytes)."""
        self._agent = fwapi.CreatePA(target, aliasn_=alias, pname_=name, maxSDSize_=maxSuppliedDataSize)
        self._target = target

    def __del__(self):
        # A process dropped before its start never runs: its token and descriptors go with
        # it, rather than at the framework's end.
        agent = getattr(self, "_agent", None)
        if agent is not None and not agent._isStarted:
            agent.CleanUp()

    @property
    def isValid(self) -> bool:
        """Whether the runtime accepted the process: a valid agent knows its alias name."""
        return self._agent is not None and self._agent._xprocessAliasName is not None

    @property
    def aliasName(self) -> str | None:
        """The process's alias: as given, with the child's number after a trailing '_'."""
        return self._agent._xprocessAliasName

    def Start(self, *args: Any, **kwargs: Any) -> bool:
        """Starts the child, which calls the target with these arguments; True once it runs.
        False, with one error line that says why, when the runtime or the host refused the
        start or the child ended before it took its target over; never a host exception."""
        if getattr(multiprocessing.current_process(), "_inheriting", False):
            _EndUnguardedChild()
        if not self.isValid:
            _ReportRefusedStart(getattr(self._target, "__qualname__", repr(self._target)), _WhyRefused(self._target))
            return False
        try:
            return self._agent._Start(*args, **kwargs)
        except Exception as xcp:
            _ReportRefusedStart(self.aliasName, _WhyChildLost(xcp))
            return False

    def Join(self, timeout: int | float | None = None) -> bool:
        """True once the child has ended; False when it still runs after timeout (None: no
        limit), and for a child that never ran, whose start was refused, failed or not
        asked for: it has no end to wait for."""
        if not self._agent._isStarted:
            return False
        return self._agent._Join(timeout)

    def Terminate(self) -> bool:
        """Terminates the child if it still runs; the runtime's answer."""
        return self._agent._Terminate()

    @property
    def isTerminated(self) -> bool:
        """Whether the child has ended, however."""
        return self._agent._isTerminated

    @property
    def endState(self):
        """The state the process ended in, or None while no end is known."""
        return next((state for state, ended in self._END_STATES if getattr(self._agent, ended)), None)

    @property
    def exitCode(self) -> int | None:
        """The child's exit code (55: the target raised; minus the signal of a crash), None
        while none is known."""
        return self._agent._xprocessExitCode

    @property
    def suppliedData(self) -> Any:
        """What the target returned."""
        return self._agent._xprocessSuppliedData

    @property
    def exception(self) -> Any:
        """The API's exception for a child whose failure was reported, else None."""
        return self._agent._xprocessException


def _EndUnguardedChild():
    """Ends a child that, importing an unguarded main module, ran the application again
    up to a start of its own, which the host refuses there: it exits without the host's
    traceback, its parent loses it and says why. The framework it started ends as at
    any exit, its summary shown at the levels the application chose."""
    raise SystemExit(1)


def _ReportRefusedStart(who_, why_):
    fwapi.LogError(f"XProcess {who_}: not started: {why_}")


def _WhyRefused(target_):
    if not _XProcessLink._IsAvailable():
        return ("no process manager runs; child processes are made only while the framework's first run "
                "runs in this interpreter")
    if not _CallableSignature.IsCallback(target_):
        return (f"its target {target_!r} is no function or bound method: a child process runs a function "
                "(made by def, or by lambda under fork) or a bound method, with the arguments of Start()")
    return "the runtime refused the process when it was made"


def _WhyChildLost(xcp_):
    cause = f"{type(xcp_).__name__}: {xcp_}"
    if isinstance(xcp_, pickle.PicklingError):
        return (f"the host could not start the child process ({cause}); under forkserver and spawn the target "
                "and its arguments reach the child pickled: a function defined at a module's top level, not a "
                "lambda or a nested function, or a bound method of an object that pickles")
    if not isinstance(xcp_, (ConnectionError, EOFError)):
        return f"the host could not start the child process ({cause})"
    lost = f"the child process ended before it took its target over ({cause})"
    main = _UnguardedMainModule()
    if main is None:
        return lost
    return (f"{lost}; the main module {main} has no 'if __name__ == \"__main__\":' guard, so the child, which "
            "imports it, ran the application again: put the code that starts the application under that guard")


def _UnguardedMainModule():
    """The path of the main module when a child imports it (every start method but fork) and
    its top level lacks the main-module guard; else None."""
    if multiprocessing.get_start_method(allow_none=True) == "fork":
        return None
    path = getattr(sys.modules.get("__main__"), "__file__", None)
    try:
        with open(path, encoding="utf-8") as src:
            tree = ast.parse(src.read())
    except (TypeError, OSError, SyntaxError, ValueError):
        return None
    guarded = any(isinstance(node, ast.If) and {"__name__", "__main__"} <= {
        getattr(n, "id", getattr(n, "value", None)) for n in ast.walk(node.test)} for node in tree.body)
    return None if guarded else path


def JoinProcesses(timeout: int | float | None = None, known: Iterable["XProcess"] = ()) -> tuple[int, list[Any]]:
    """Joins every process of the running framework within timeout (None: without
    limit); its answer and the processes not joined, as the objects of known where
    they are among them. A known that is no collection of XProcess objects is refused
    as the runtime refuses a wrong argument: one error line, and (0, []) without a join."""
    wrong = _WrongProcessList(known)
    if wrong is not None:
        fwapi.LogError(f"JoinProcesses: not joined: {wrong}")
        return 0, []
    unjoined = []
    res = fwapi.JoinProcesses(None, timeout, unjoined_=unjoined)
    byAgent = {id(p._agent): p for p in known}
    return res, [byAgent.get(id(a), a) for a in unjoined]


def _WrongProcessList(known_):
    """Why known_ is no collection of XProcess objects, or None when it is one."""
    try:
        entries = list(known_)
    except Exception:
        return f"known must be a collection of XProcess objects, not of type {type(known_).__name__!r}"
    for entry in entries:
        if not isinstance(entry, XProcess):
            return f"known holds an entry of type {type(entry).__name__!r}, which is no XProcess"
    return None


def TerminateProcesses() -> Any:
    """Terminates every process of the running framework that has not ended; its answer."""
    return fwapi.TerminateProcesses(None)
