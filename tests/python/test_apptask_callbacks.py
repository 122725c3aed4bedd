"""The construction's judgement of a task object's run hook, kept per class: a second
construction follows every change made to the class, to the hook's function or to the
instance after the first one, as a construction that judged the hook anew would."""
import types

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl
from velmorrte._zolng._rfwg.gbindae import _XTask as ApiXTask

from apptaskpeers import Agent, framework  # noqa: F401

DEFAULT_RUN = [Code.UE_00173.toSInt]  # the run hook found is a default one: refused
ACCEPTED = []


class _XTask:
    """Named as a class whose hooks stand for none."""

    def RunXTask(self):
        pass


def _make_own():
    class Own:
        def RunXTask(self):
            return True

    return Own


def _make_inherited():
    class Inherited(_XTask):
        pass

    return Inherited


def _replace_class_hook(cls, obj):
    cls.RunXTask = _XTask.RunXTask
    return obj


def _rename_hook(cls, obj):
    cls.RunXTask.__qualname__ = "_XTask.RunXTask"
    return obj


def _shadow_in_instance(cls, obj):
    fresh = cls()
    fresh.RunXTask = types.MethodType(_XTask.RunXTask, fresh)  # bound to the task object itself
    return fresh


def _unshadow(cls, obj):
    del obj.RunXTask
    return obj


def _make_shadowed():
    """A maker of objects whose class has a run hook of its own, shadowed by the object."""
    cls = _make_own()
    return lambda: _shadow_in_instance(cls, None)


def _answer_reads(cls, obj):
    """The class answers its instances' attribute reads itself: the hook it gives is asked."""
    def __getattribute__(self, name):
        if name == "RunXTask":
            return types.MethodType(_XTask.RunXTask, self)
        return object.__getattribute__(self, name)

    cls.__getattribute__ = __getattribute__
    return obj


def _give_own_hook(cls, obj):
    def RunXTask(self):
        return True

    cls.RunXTask = RunXTask
    return obj


@pytest.mark.parametrize("make, change, before, after", [
    pytest.param(_make_own, _replace_class_hook, ACCEPTED, DEFAULT_RUN, id="class-hook-replaced"),
    pytest.param(_make_own, _rename_hook, ACCEPTED, DEFAULT_RUN, id="function-renamed"),
    pytest.param(_make_own, _shadow_in_instance, ACCEPTED, DEFAULT_RUN, id="instance-shadows-hook"),
    pytest.param(_make_shadowed, _unshadow, DEFAULT_RUN, ACCEPTED, id="instance-shadow-removed"),
    pytest.param(_make_inherited, _give_own_hook, DEFAULT_RUN, ACCEPTED, id="own-hook-given"),
    pytest.param(_make_own, _answer_reads, ACCEPTED, DEFAULT_RUN, id="class-answers-reads"),
])
def test_second_construction_follows_the_change(framework, reported, make, change, before, after):  # noqa: F811
    cls = make()
    obj = cls()
    reported()
    _construct(obj)
    assert reported() == before
    _construct(change(cls, obj))
    assert reported() == after


def _construct(obj):
    cfg = _XTaskSetupExt()
    _AppTask(Agent(cfg, obj), cfg)


def test_runtime_default_hook_follows_its_class_renamed(framework, reported):  # noqa: F811
    """The runtime's own default hooks are named after their class: renamed, the class
    no longer stands for none."""
    class NoRun(ApiXTask):
        pass

    reported()
    cfg = _XTaskSetupExt()
    _AppTask(Agent(cfg, NoRun()), cfg)
    assert reported() == DEFAULT_RUN * 2  # the task object's own construction, then this one
    name = ApiXTask.__qualname__
    try:
        ApiXTask.__qualname__ = "Renamed"
        cfg = _XTaskSetupExt()
        _AppTask(Agent(cfg, NoRun.__new__(NoRun)), cfg)
        assert reported() == ACCEPTED
    finally:
        ApiXTask.__qualname__ = name


@pytest.mark.parametrize("module, name", [
    pytest.param("velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs", "_UTaskMirror", id="mirror"),
    pytest.param("velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn", "_AppTaskConn", id="connection"),
])
def test_construction_calls_a_replaced_initialiser(framework, monkeypatch, module, name):  # noqa: F811
    """The mirror and the connection are made without their class's call only while the
    class keeps its own initialiser; a replaced one is called."""
    import importlib

    cls = getattr(importlib.import_module(module), name)
    own, calls = cls.__init__, []

    def init(self, *args):
        calls.append(len(args))
        own(self, *args)

    monkeypatch.setattr(cls, "__init__", init)
    cfg = _XTaskSetupImpl()
    ut = _AppTask(Agent(cfg, _make_own()()), cfg)
    assert ut._isAttachedToFW is True and calls == [3 if name == "_UTaskMirror" else 2]
