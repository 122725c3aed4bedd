"""The front end's API calls: one function per API id, named after the id without its
leading 'e' (CreatePayload, SendMessage, StartVmoFW, ...). Each call is one request
through the runtime's API executor, which this module takes once, when it loads; the
executor checks the arguments against the API's declaration and answers None for a
refused or failed call."""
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


def _MakeApiCall(apiID_):
    apiName = apiID_._hpKN

    def apiCall(*args_, **kwargs_):
        return _apiXtor(ApiRequest(apiName, args_, kwargs_))

    apiCall.__name__ = apiCall.__qualname__ = apiID_.name[1:]
    apiCall.__doc__ = f"The API call {apiName!r} through the executor."
    return apiCall


__all__ = ["ApiRequest"]
for _apiID in _HAAA:
    globals()[_apiID.name[1:]] = _MakeApiCall(_apiID)
    __all__.append(_apiID.name[1:])
del _apiID
