"""The callable kinds and the callback signature checks, against real Python
callables of each kind; a refused callback is reported as an error under UE_00034
(printed in release mode as one line of its signed code)."""
import functools
import inspect

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base import sigprobe
from velmorrte._zoln._rfw.fwssys.fwcore.base.sigprobe import _CallableSignature as Sig
from velmorrte._zoln._rfw.fwssys.fwcore.base.sigprobe import _EPredefinedCallableID as Kind

REFUSED = ["ERR -20034"]


# ---- Callable kinds

IS_PROPERTY = {Kind.eDontCare: "isDontCare", Kind.eSetupXtbl: "isSetupExecutable",
               Kind.eTearDownXtbl: "isTearDownExecutable", Kind.eRunXtbl: "isRunExecutable",
               Kind.eProcExtMsg: "isProcessExternalMessage", Kind.eProcIntMsg: "isProcessInternalMessage",
               Kind.eXProcessTgt: "isXProcessTarget"}


def test_kinds_are_a_unique_int_enum_counted_from_zero():
    assert issubclass(Kind, sigprobe.IntEnum) and Kind.__bases__ == (sigprobe.IntEnum,)
    assert [(m.name, m.value) for m in Kind] == [(m.name, i) for i, m in enumerate(IS_PROPERTY)]
    assert Kind(4) is Kind.eProcExtMsg and Kind.eXProcessTgt == 6
    assert Kind.eRunXtbl.compactName == "RunXtbl"


@pytest.mark.parametrize("member", list(Kind), ids=lambda m: m.name)
def test_exactly_one_is_property_holds_per_member(member):
    assert [prop for prop in IS_PROPERTY.values() if getattr(member, prop)] == [IS_PROPERTY[member]]


def test_module_binds_the_host_names_it_uses():
    assert sigprobe._PyIsFunction is inspect.isfunction and sigprobe._PyIsMethod is inspect.ismethod
    assert sigprobe._PyParameter is inspect.Parameter and sigprobe._PySignature is inspect.Signature
    for name in ("auto", "unique", "logapi", "_CommonDefines", "_EFwErrorCode", "_EFwPhraseID", "_FwTDbCore"):
        assert hasattr(sigprobe, name), name


# ---- Callables of every kind

def no_params(): pass
def msg(msg): pass
def a_b_default(a, b=1): pass
def msg_args(msg, *args): pass
def only_args(*args): pass
def a_args(a, *args): pass
def only_kwargs(**kwargs): pass
def msg_kwargs(msg, **kwargs): pass
def msg_x_required_key(msg, x=1, *, key): pass
def only_required_key(*, key): pass
def a_b_c(a, b, c): pass


class Task:
    def on_msg(self, msg): pass
    def on_tear(self, a): pass
    @classmethod
    def cls_msg(cls, msg): pass
    def __call__(self, msg): pass


CALLABLES = {
    "no-params": no_params, "lambda": lambda: None, "msg": msg, "a-b-default": a_b_default,
    "msg-args": msg_args, "only-args": only_args, "a-args": a_args, "only-kwargs": only_kwargs,
    "msg-kwargs": msg_kwargs, "msg-x-required-key": msg_x_required_key, "only-required-key": only_required_key,
    "bound-method": Task().on_msg, "method-from-class": Task.on_msg, "bound-tear": Task().on_tear,
    "class-method": Task.cls_msg, "call-object": Task(), "class": Task, "builtin": len,
    "partial": functools.partial(msg_args, 1), "integer": 42,
}

CHECKS = {"run": Sig.IsSignatureMatchingRunExecutableCallback, "setup": Sig.IsSignatureMatchingSetupExecutableCallback,
          "teardown": Sig.IsSignatureMatchingTearDownExecutableCallback,
          "ext": Sig.IsSignatureMatchingProcessExternalMessageCallback,
          "int": Sig.IsSignatureMatchingProcessInternalMessageCallback,
          "xproc": Sig.IsSignatureMatchingXProcessTargetCallback}

NO_ARGS, MESSAGE, START_ARGS, ALL = {"run", "setup", "teardown", "xproc"}, {"ext", "int"}, {"xproc"}, set(CHECKS)

# The checks each callable passes: those whose call (no argument, or the message by
# position) it can take with nothing else required. A child-process target is called
# with its start arguments, checked at the start: every function and bound method fits.
FITS = {
    "no-params": NO_ARGS, "lambda": NO_ARGS, "msg": MESSAGE | START_ARGS, "a-b-default": MESSAGE | START_ARGS,
    "msg-args": MESSAGE | START_ARGS, "only-args": ALL, "a-args": MESSAGE | START_ARGS, "only-kwargs": NO_ARGS,
    "msg-kwargs": MESSAGE | START_ARGS, "msg-x-required-key": START_ARGS, "only-required-key": START_ARGS,
    "bound-method": MESSAGE | START_ARGS, "method-from-class": START_ARGS, "bound-tear": MESSAGE | START_ARGS,
    "class-method": MESSAGE | START_ARGS, "call-object": set(), "class": set(), "builtin": set(), "partial": set(),
    "integer": set(),
}


@pytest.mark.parametrize("callable_name", CALLABLES)
@pytest.mark.parametrize("check_name", CHECKS)
def test_kind_checks_pass_what_the_framework_can_call_and_report_the_rest(reports, callable_name, check_name):
    fits = check_name in FITS[callable_name]
    assert CHECKS[check_name](CALLABLES[callable_name]) is fits
    assert reports() == ([] if fits else REFUSED)
    assert CHECKS[check_name](CALLABLES[callable_name], bDoLogOnError_=False) is fits
    assert reports() == []


@pytest.mark.parametrize("callable_name", CALLABLES)
def test_dont_care_takes_every_function_and_bound_method(reports, callable_name):
    callable_ = CALLABLES[callable_name]
    expected = inspect.isfunction(callable_) or inspect.ismethod(callable_)
    assert Sig.CheckSignature(Kind.eDontCare, callable_) is expected
    assert reports() == ([] if expected else REFUSED)


@pytest.mark.parametrize("callable_, minimum, ignore_tail, expected", [
    pytest.param(Task(), 1, False, True, id="call-object-takes-msg"),
    pytest.param(Task, 0, False, True, id="class-by-its-constructor"),
    pytest.param(Task, 1, False, False, id="class-constructor-takes-no-msg"),
    pytest.param(functools.partial(a_b_c, 1), 2, False, True, id="partial"),
    pytest.param(a_b_default, 1, False, True, id="default-after-min"),
    pytest.param(lambda a, b: None, 1, False, False, id="required-after-min"),
    pytest.param(lambda a, b: None, 1, True, True, id="required-after-min-ignored"),
    pytest.param(a_b_c, 2, False, False, id="abc-min-2"),
    pytest.param(a_b_c, 3, False, True, id="abc-min-3"),
    pytest.param(a_b_c, 4, False, False, id="abc-min-4"),
    pytest.param(a_b_c, 4, True, False, id="abc-min-4-ignored"),
    pytest.param(only_args, 4, False, True, id="args-take-any-count"),
    pytest.param(only_required_key, 1, True, False, id="keyword-only-takes-no-positional"),
    pytest.param(msg_x_required_key, 1, False, False, id="required-keyword-only"),
    pytest.param(len, -1, False, True, id="negative-min-builtin"),
    pytest.param(a_b_c, -1, False, True, id="negative-min-no-check"),
    pytest.param(42, -1, False, False, id="negative-min-not-callable"),
])
def test_params_count_check_reports_only_when_asked(reports, callable_, minimum, ignore_tail, expected):
    assert Sig.CheckSignatureParamsCount(callable_, minimum, ignore_tail) is expected
    assert reports() == []
    assert Sig.CheckSignatureParamsCount(callable_, minimum, ignore_tail, bDoLogOnError_=True) is expected
    assert reports() == ([] if expected else REFUSED)


@pytest.mark.parametrize("check", [
    pytest.param(lambda: Sig.CheckSignatureParamsCount(type, 0, False), id="builtin-type"),
    pytest.param(lambda: Sig.CheckSignatureParamsCount(iter, 1, True, True), id="builtin-function"),
])
def test_host_without_a_signature_raises_through_the_check(reports, check):
    with pytest.raises(ValueError):
        check()
    assert reports() == []


# ---- Predicates and the signature object

@pytest.mark.parametrize("callable_name, with_flag, without_flag", [
    ("no-params", True, True), ("lambda", True, True), ("bound-method", True, True), ("class-method", True, True),
    ("call-object", False, True), ("class", False, True), ("builtin", False, True), ("partial", False, True),
    ("integer", False, False),
])
def test_is_callback_with_and_without_the_method_or_function_flag(callable_name, with_flag, without_flag):
    callable_ = CALLABLES[callable_name]
    assert Sig.IsCallback(callable_) is with_flag
    assert Sig.IsCallback(callable_, bCheckOnMethodOrFunc_=False) is without_flag


@pytest.mark.parametrize("callable_name, is_function, is_method", [
    ("no-params", True, False), ("method-from-class", True, False), ("bound-method", False, True),
    ("class-method", False, True), ("call-object", False, False), ("builtin", False, False), ("integer", False, False),
])
def test_function_and_method_predicates(callable_name, is_function, is_method):
    assert Sig.IsFunction(CALLABLES[callable_name]) is is_function
    assert Sig.IsInstanceMethod(CALLABLES[callable_name]) is is_method


def test_signature_object_is_a_host_signature_without_a_kind_until_a_check_makes_one():
    direct = Sig([inspect.Parameter("a", inspect.Parameter.POSITIONAL_OR_KEYWORD)], return_annotation=int)
    assert isinstance(direct, inspect.Signature) and direct.callableID is None
    assert str(direct) == "(a) -> int" and repr(direct) == "<_CallableSignature (a) -> int>"
    built = Sig.from_callable(Task().on_msg)
    assert type(built) is Sig and list(built.parameters) == ["msg"] and built.callableID is None
    assert built == inspect.signature(Task().on_msg)


def test_constructor_keeps_the_base_parameters_and_its_validation():
    assert Sig().parameters == {} and Sig(None).return_annotation is inspect.Signature.empty
    with pytest.raises(TypeError):
        Sig([], int)  # return_annotation is keyword-only
    duplicate = [inspect.Parameter("a", inspect.Parameter.POSITIONAL_OR_KEYWORD)] * 2
    with pytest.raises(ValueError):
        Sig(duplicate)
    assert list(Sig(duplicate[:1], __validate_parameters__=False).parameters) == ["a"]
