"""The front end's API calls: one function per API id, named after the id without its
leading 'e' (CreatePayload, SendMessage, StartVmoFW, ...). Each call is one request
through the runtime's API executor, which this module takes once, when it loads; the
executor checks the arguments against the API's declaration and answers None for a
refused or failed call."""
import inspect
from typing import Any

from velmorrte.api import ERtePolicyID
from velmorrte._zolng._rfwg.bear import _HAAA
from velmorrte._zolng._rfwg.gbind import _HCAAFH


class ApiRequest:
    """One request as the executor reads it: the API name, the positional arguments
    and the keyword arguments."""

    __slots__ = ("hpN", "hpA", "hpA2")

    def __init__(self, hpN, hpA=(), hpA2=None):
        self.hpN = hpN
        self.hpA = hpA
        self.hpA2 = {} if hpA2 is None else hpA2


_apiXtor = _HCAAFH._HMAI()


class _Faces:
    """The face an application sees of the calls it uses most: parameter names as the API
    declares them, the kinds they take and answer, one line on what each does; help() and
    the type stubs show them (the answer of an accepted call: a refused one answers None). A
    call without one takes any arguments, as the executor checks."""

    def StartVmoFW(startOptions_: str | list[str] | None = None) -> bool:
        """Starts the framework with the start options (a text or a list of words); True once it runs."""

    def StopVmoFW() -> bool:
        """Asks the running framework to stop; False when none runs."""

    def JoinVmoFW() -> bool:
        """Waits for the framework's end; True when its lifecycle ended free of failures."""

    def IsFwAvailable() -> bool:
        """Whether the framework runs and takes requests."""

    def IsLcFailureFree() -> bool:
        """Whether the lifecycle has no failure so far."""

    def GetLcFailure() -> Any:
        """The lifecycle's first failure (an ILcFailure), or None."""

    def LogTrace(msg_: str) -> None:
        """Logs msg_ as an application trace line."""

    def LogDebug(msg_: str) -> None:
        """Logs msg_ as an application debug line."""

    def LogInfo(msg_: str) -> None:
        """Logs msg_ as an application info line."""

    def LogWarning(msg_: str) -> None:
        """Logs msg_ as an application warning line (XWNG)."""

    def LogError(msg_: str) -> None:
        """Logs msg_ as an application error line (XERR); in a task it also sets the task's current error."""

    def LogErrorEC(msg_: str, errCode_: int | None = None) -> None:
        """Logs msg_ as an application error line with the code errCode_."""

    def LogFatal(msg_: str) -> None:
        """Logs msg_ as an application fatal line."""

    def LogFatalEC(msg_: str, errCode_: int | None = None) -> None:
        """Logs msg_ as an application fatal line with the code errCode_."""

    def LogAnomaly(msg_: str, xcp_: BaseException) -> None:
        """Logs msg_ with the exception xcp_ as an application fatal line."""

    def RtePolicyGetConfig() -> Any:
        """The runtime configuration of the process (an IRteConfig), or None."""

    def RtePolicyConfigure(fwrtePolicy_: ERtePolicyID, fwrdFileSinkPath_: str | None = None,
                           fwrdFileSinkEncoding_: str | None = None, fwrdFileSinkAppend_: bool | None = None,
                           fwrdTcpSinkIpAddr_: str | None = None, fwrdTcpSinkPort_: int | None = None,
                           fwrdTcpSinkLineEnding_: Any = None) -> Any:
        """Sets the runtime policy and its log sinks before the start; the configuration (an IRteConfig), or None."""

    def GetSystemDefaultStartMethodID() -> Any:
        """The host's default start method of child processes."""

    def GetCurrentStartMethodName() -> str:
        """The name of the start method of child processes in use."""

    def GetDefinedStartMethdsNameList() -> list[str]:
        """The names of the start methods of child processes the host knows."""

    def IsValidStartMethodName(smName_: str) -> bool:
        """Whether smName_ names a start method of child processes."""

    def MapStartMethodToID(smName_: str) -> Any:
        """The start method of child processes named smName_, or None."""


def _MakeApiCall(apiID_):
    apiName = apiID_._hpKN

    def apiCall(*args_, **kwargs_):
        return _apiXtor(ApiRequest(apiName, args_, kwargs_))

    apiCall.__name__ = apiCall.__qualname__ = apiID_.name[1:]
    apiCall.__doc__ = f"The API call {apiName!r} through the executor."
    face = _Faces.__dict__.get(apiCall.__name__)
    if face is not None:
        apiCall.__signature__ = inspect.signature(face)
        apiCall.__doc__ = face.__doc__
    return apiCall


__all__ = ["ApiRequest"]
for _apiID in _HAAA:
    globals()[_apiID.name[1:]] = _MakeApiCall(_apiID)
    __all__.append(_apiID.name[1:])
del _apiID
