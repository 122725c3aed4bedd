"""Child processes as the front end offers them, over the runtime's child-process link.

Until the process API lands, an XProcess holds a minimal process agent with the
surface the link calls back into, and a stand-in set-up registers the runtime's
process-manager service, running on a stand-in task, with the link class."""
import threading
import types

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxprocs import _IXProcBroker
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcprocdirector import _SvcProcDirector
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID, _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink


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
    """Registers the token manager and the process manager as a started framework would;
    answers the process manager. Once per interpreter process."""
    _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject, not bXcpTracking)
    _AbsFwService._CFwsTable._InitTable()
    pm = _SvcProcDirector._GetInstance(bCreate_=True)
    pm._AbsRunnable__ft = types.SimpleNamespace(isRunning=True, ceaseTLBState=types.SimpleNamespace(_isNone=True))
    pm._PcSetLcDelegate(_NormalDelegate())
    _XProcessLink._ClsDepInjection(_EDepInjCmd.eInject, _XProcessLink._CallerKey(), pm)
    return pm


class _XProcessAgent(_IXProcBroker):
    """The runtime object behind one application process, in its least form."""

    def __init__(self, target_, aliasn_=None, pname_=None, maxSDSize_=None):
        super().__init__()
        self._lock = None
        self._link = None
        self._tst = self._xc = self._sd = None
        self._pid = self._name = self._alias = self._uid = None
        if not _XProcessLink._IsAvailable():
            return
        link = _XProcessLink(self, target_, aliasn_=aliasn_, pname_=pname_, maxSDSize_=maxSDSize_)
        if not link.isValid:
            link.CleanUp()
            return
        self._lock = threading.RLock()
        self._name, self._alias, self._uid = link._processName, link._processAliasName, link._xprocessUID
        self._link = link

    @property
    def isValid(self):
        return self._lock is not None

    def _Start(self, *args_, **kwargs_):
        if not self.isValid:
            return False
        with self._lock:
            link = self._link
            if link is None:
                return False
            res = link._StartProcess(*args_, **kwargs_)
            self._name, self._pid, self._uid = link._processName, link._processPID, link._xprocessUID
            return res

    def _Join(self, maxWTime_=None):
        if not self.isValid:
            return False
        with self._lock:
            link = self._link
        return True if link is None else link._JoinProcess(timeout_=maxWTime_)

    def _Terminate(self):
        if not self.isValid:
            return False
        with self._lock:
            return self._link is not None and self._link._TerminateProcess()

    def _DetachFromFW(self):
        if not self.isValid:
            return
        with self._lock:
            link, self._link = self._link, None
            if link is not None:
                link._DetachFromFW()

    def _Refresh(self):
        """The state the link reports, which runs its end-of-process evaluation."""
        if self._link is not None:
            self._link._GetPState()

    @property
    def _isAttachedToFW(self):
        if not self.isValid:
            return False
        with self._lock:
            return self._link is not None

    @property
    def _isStarted(self):
        if not self.isValid:
            return False
        with self._lock:
            if self._tst is not None:
                return True
            st = None if self._link is None else self._link._GetPState()
            return st is not None and st.isPStarted

    @property
    def _isTerminated(self):
        if not self.isValid:
            return False
        with self._lock:
            self._Refresh()
            return self._tst is not None and self._tst.isPTerminated

    @property
    def _xprocessPID(self):
        return self._pid

    @property
    def _xprocessName(self):
        return self._name

    @property
    def _xprocessAliasName(self):
        return self._alias

    def _OnPTerminated(self, tst_, xc_, sd_):
        with self._lock:
            if self._link is None and not tst_.isPTerminatedByCmd:
                return
            self._tst, self._xc, self._sd, self._link = tst_, xc_, sd_, None


class XProcess:
    """One application process: a target run in a child process of the interpreter."""

    def __init__(self, target, name=None, alias=None, maxSuppliedDataSize=None):
        self._agent = _XProcessAgent(target, aliasn_=alias, pname_=name, maxSDSize_=maxSuppliedDataSize)

    @property
    def isValid(self):
        return self._agent.isValid

    @property
    def aliasName(self):
        return self._agent._xprocessAliasName

    def Start(self, *args, **kwargs):
        return self._agent._Start(*args, **kwargs)

    def Join(self, timeout=None):
        return self._agent._Join(timeout)

    def Terminate(self):
        return self._agent._Terminate()

    @property
    def isTerminated(self):
        return self._agent._isTerminated

    @property
    def endState(self):
        return self._agent._tst

    @property
    def exitCode(self):
        return self._agent._xc

    @property
    def suppliedData(self):
        """What the target returned, or the child's failure report."""
        return self._agent._sd
