"""The stand-ins the task and thread profiles bind: the callable wrapper, the timer names
and the subsystem switches."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base import fwticker
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable


@pytest.mark.parametrize("target,valid", [
    pytest.param(print, True, id="callable"),
    pytest.param(5, False, id="not-callable"),
    pytest.param(None, False, id="none"),
])
def test_invocable_validity(target, valid):
    inv = _FwInvocable(target)
    assert inv.isValid is valid
    inv.CleanUp()
    assert inv.isValid is False


def test_timer_names_and_switches():
    assert isinstance(fwticker._FwTicker, type) and isinstance(fwticker._FwTickerProfile, type)
    assert _FwSSCommon._IsSubsysTmrDisabled() is False and _FwSSCommon._IsSubsysMsgDisabled() is False


class _Target:
    def method(self, x):
        return x

    def __call__(self, x):
        return x

    @property
    def broken(self):
        raise RuntimeError("lookup fails")

    @property
    def interrupting(self):
        raise KeyboardInterrupt()

    attribute = 5


def _function(x):
    return x


_TARGET = _Target()


# How a callable was specified: (spec, name, spec type, name, source).
@pytest.mark.parametrize("spec,form,name,source", [
    pytest.param(_function, "isSpecifiedByFunction", "_function", _function, id="function"),
    pytest.param(abs, "isSpecifiedByFunction", "abs", abs, id="builtin-function"),
    pytest.param(_TARGET, "isSpecifiedByCallableInstance", "__call__", _TARGET, id="callable-instance"),
    pytest.param(_TARGET.method, "isSpecifiedByInstanceMethod", "_Target.method", _TARGET, id="bound-method"),
])
def test_spec_forms(spec, form, name, source):
    forms = ("isSpecifiedByFunction", "isSpecifiedByCallableInstance", "isSpecifiedByInstanceMethod")
    inv = _FwInvocable.CreateInstance(spec)
    assert [getattr(inv, f) for f in forms] == [f == form for f in forms]
    assert getattr(inv.ifSpecType, form) and inv.callbackName == name and inv.ifsoruce is source
    assert inv._callbackFunction == spec and inv(3) == 3


def test_class_is_callable_but_no_form():
    inv = _FwInvocable.CreateInstance(_Target)
    assert inv is not None and not (inv.isSpecifiedByFunction or inv.isSpecifiedByCallableInstance
                                    or inv.isSpecifiedByInstanceMethod)


@pytest.mark.parametrize("name,made", [
    pytest.param("method", True, id="method"),
    pytest.param("missing", False, id="missing"),
    pytest.param("attribute", False, id="not-callable"),
    pytest.param("broken", False, id="lookup-raises"),
    pytest.param(7, False, id="name-not-a-string"),
])
def test_create_by_method_name(name, made):
    inv = _FwInvocable.CreateInstance(_TARGET, methodName_=name, bWarn_=False)
    assert (inv is not None) is made
    if made:
        assert inv._callbackFunction == _TARGET.method and inv.ifsoruce is _TARGET


def test_create_by_method_name_lets_an_interrupt_pass():
    with pytest.raises(KeyboardInterrupt):
        _FwInvocable.CreateInstance(_TARGET, methodName_="interrupting")


def test_create_refuses_non_callables():
    assert _FwInvocable.CreateInstance(5) is None and _FwInvocable.CreateInstance(None) is None
