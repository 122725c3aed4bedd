"""A process agent double for the child-process link's tests: the least agent the link
calls back into, whose link and record the tests read directly."""
import threading

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxprocs import _IXProcBroker
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink


class LinkAgent(_IXProcBroker):
    """An agent in its least form: the surface the link calls back into, with its
    fields open to the tests."""

    # What an agent made without __init__ (LinkAgent.__new__) answers: invalid, with no
    # link. The process manager keeps its link's entry until a cycle finds it detached.
    _lock = _link = None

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
