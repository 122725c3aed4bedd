"""Doubles for requests through the API executor: a logging module that keeps what the
gate reports, the registry's stages marked filled with doubles in the slots a test
names, and a probe that finds the call record of the request under way."""
import gc
import types

import pytest

from velmorrte._zolng._rfwg.bear import _HCAA
from velmorrte._zolng._rfwg.gbind import _HCAAFH
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy
from velmorrte.api import ITaskException

from velmorfe.fwapi import ApiRequest


class TaskException(ITaskException):
    """The API's task exception in its least form."""

    def isDieException(self):
        return False

    uniqueID = property(lambda self: None)
    message = property(lambda self: "task failure")
    errorCode = property(lambda self: None)
    callstack = property(lambda self: None)
    traceback = property(lambda self: None)

    def CleanUp(self):
        pass


class Gate:
    """The executor over doubles: stage 1 and stage 2 count as filled, the logging slot
    keeps (code, message) pairs, and slots are set for one test."""

    def __init__(self, monkeypatch):
        self.log = []
        self.monkeypatch = monkeypatch
        self.set("_Mlogapi", types.SimpleNamespace(_LogErrorEC=lambda code, msg: self.log.append((code, msg))))
        self.set("_CFwApiCore", types.SimpleNamespace())
        self.xtor = _HCAAFH._HMAI()

    def set(self, slot, value):
        self.monkeypatch.setattr(_GImpDpy, slot, value)

    def call(self, name, *args, **kwargs):
        return self.xtor(ApiRequest(name, args, kwargs))

    def codes(self):
        return [int(code) for code, _ in self.log]


@pytest.fixture
def gate(monkeypatch):
    return Gate(monkeypatch)


def RecordOf(request_):
    """The call record that holds request_ while its call runs (gc finds it)."""
    found = [r for r in gc.get_referrers(request_) if isinstance(r, _HCAA)]
    assert len(found) == 1
    return found[0]


class RecordProbe:
    """An implementation that keeps the record of its request, then does what it is
    told: raise an exception or return a value."""

    def __init__(self, request_, raise_=None, value_=None):
        self.request, self.raise_, self.value, self.record = request_, raise_, value_, None

    def __call__(self, *args, **kwargs):
        self.record = RecordOf(self.request)
        if self.raise_ is not None:
            raise self.raise_
        return self.value
