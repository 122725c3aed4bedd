"""The framework's exceptions as Python code raises, catches and inspects them: the kinds,
the root classes, the framework exception with its message, enclosed object, refusals,
equality, error code and clean-up; the wrapper of native exceptions; the exceptions of
application tasks and the predicates on caught objects."""
import enum

import pytest

from velmorrte.api import ITaskException
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogUniqueID
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.logs import vmoexception as vx

K = vx._EVmoXcpType
Xcp = vx._VmoException
Wrapper = vx._VmoBaseException
ANONYMOUS = -(2 ** 63)


@pytest.fixture
def strict():
    """Framework exceptions outside release mode: a misuse raises SystemExit."""
    Xcp._DepInjection(_EDepInjCmd.eInject, False)
    yield
    Xcp._DepInjection(_EDepInjCmd.eInject, True)


class LogXcp(Xcp):
    """A log exception as the framework exception sees one: kind eLogAnomaly, a unique id
    while its entry lives, an error code from its entry."""

    def __init__(self, msg="log", uid=7, entry=None):
        super().__init__(K.eLogAnomaly, xcpMsg_=msg)
        self.uid = uid
        self.entry = entry

    @property
    def _uniqueID(self):
        return self.uid

    @property
    def _enclosedFatalEntry(self):
        return self.entry


class Entry:
    errorCode = -4242


class XTskXcp(ITaskException):
    """Named as the API's task exception object that _HMETA recognises."""

    def __init__(self, die):
        super().__init__()
        self.die = die

    def isDieException(self):
        return self.die

    uniqueID = message = errorCode = callstack = traceback = None

    def CleanUp(self):
        pass


XTskXcp.__qualname__ = "_XTskXcp"


# ---- Kinds.

def test_kinds_are_a_unique_plain_enumeration():
    assert issubclass(K, enum.Enum) and not issubclass(K, int)
    assert [m.value for m in K] == [10, 11, 12, 13, 40, 41] + list(range(100, 113))
    assert K(112) is K.eBaseExceptionVSystemExit and K.eDieException != 11


@pytest.mark.parametrize("kind, compact", [
    pytest.param(K.eDieException, "DieException", id="own"),
    pytest.param(K.eBaseException, "BaseException", id="base"),
    pytest.param(K.eBaseExceptionTypeError, "TypeError", id="wrapped"),
    pytest.param(K.eBaseExceptionAssertionErrorr, "AssertionErrorr", id="doubled-r"),
    pytest.param(K.eBaseExceptionVSystemExit, "VSystemExit", id="wrapped-system-exit"),
])
def test_compact_names(kind, compact):
    assert kind.compactName == compact


@pytest.mark.parametrize("prop, true_for", [
    pytest.param("_isXTaskException", {K.eXTaskException}, id="task"),
    pytest.param("_isXTaskDieException", {K.eXTaskDieException}, id="task-die"),
    pytest.param("_isLogXcp", {K.eLogAnomaly}, id="log"),
    pytest.param("_isDieXcp", {K.eDieException}, id="die"),
    pytest.param("_isInternalErrorXcp", {K.eInternalErrorException}, id="internal"),
    pytest.param("_isVSystemExitXcp", {K.eVSystemExitException}, id="system-exit"),
    pytest.param("_isBaseException", {k for k in K if k.value >= 100}, id="base"),
    pytest.param("_isBaseExceptionAtrributeError", {K.eBaseExceptionAttributeError}, id="attribute-error"),
])
def test_kind_predicates(prop, true_for):
    assert {k for k in K if getattr(k, prop)} == true_for


# ---- Root classes.

def test_root_classes():
    assert issubclass(vx._VmoXcpRootBase, Exception) and issubclass(Xcp, vx._VmoXcpRootImpl)
    assert issubclass(vx._XTaskXcpBase, vx._VmoXcpRootBase) and not issubclass(vx._XTaskXcpBase, Xcp)
    base = vx._VmoXcpRootBase()
    impl = vx._VmoXcpRootImpl()
    for obj in (base, impl):
        assert [getattr(obj, p) for p in ("_isDieXcp", "uniqueID", "message", "errorCode", "callstack", "traceback")] \
            == [None] * 6
    assert impl.args == (None,) and impl._eExceptionType is K.eBaseException
    assert (impl._exceptionTypeName, impl._message, impl._traceback, impl._callstack) == ("BaseException", None, None, None)
    assert vx._VmoXcpRootImpl(12)._eExceptionType is K.eBaseException
    task = vx._VmoXcpRootImpl(K.eXTaskDieException, "m", "tb", "cst")
    assert task._isXTaskException and task._isXTaskDieException and task.args == ("m",)
    assert vx._VmoXcpRootImpl(K.eXTaskException)._isXTaskException


# ---- The framework exception.

@pytest.mark.parametrize("args, message", [
    pytest.param({}, "-", id="nothing"),
    pytest.param({"xcpMsg_": "", "enclXcp_": KeyError("k")}, "-", id="explicit-empty-not-consulting"),
    pytest.param({"xcpMsg_": "m", "enclXcp_": KeyError("k")}, "m", id="explicit-wins"),
    pytest.param({"enclXcp_": ValueError()}, "-", id="foreign-empty-text"),
    pytest.param({"enclXcp_": ValueError("v")}, "v", id="foreign-text"),
    pytest.param({"enclXcp_": LogXcp(msg="log text")}, "log text", id="log-short-message"),
])
def test_message_resolution(args, message):
    xcp = Xcp(K.eDieException, **args)
    assert xcp.message == message == xcp.shortMessage == str(xcp) and xcp.args == (message,)


def test_enclosed_log_exception_without_short_message_gives_none_text():
    class Silent(LogXcp):
        shortMessage = None
    assert Xcp(K.eDieException, enclXcp_=Silent()).message == "None"


def test_task_exception_is_accepted_as_foreign():
    task = vx._XTaskXcpBase("task failed")
    xcp = Xcp(K.eDieException, enclXcp_=task)
    assert xcp._enclosedXcp is task and xcp._enclosedLogXcp is None


@pytest.mark.parametrize("args", [
    pytest.param((12,), id="kind-as-integer"),
    pytest.param((K.eDieException, 5), id="message-as-number"),
    pytest.param((K.eDieException, None, b"tb"), id="traceback-not-text"),
    pytest.param((K.eDieException, None, None, "not an exception"), id="enclosed-not-an-exception"),
    pytest.param((K.eDieException, None, None, Xcp(K.eDieException)), id="enclosed-die"),
    pytest.param((K.eDieException, None, None, Xcp(K.eInternalErrorException)), id="enclosed-internal"),
    pytest.param((K.eDieException, None, None, Wrapper(KeyError())), id="enclosed-wrapper"),
])
def test_refused_construction_is_blank_in_release_mode(args):
    xcp = Xcp(*args)
    assert xcp.xcpType is K.eBaseException
    assert (xcp.message, xcp.traceback, xcp.callstack, xcp._enclosedXcp) == (None, None, None, None)


def test_refused_construction_raises_system_exit_outside_release_mode(strict):
    with pytest.raises(SystemExit, match="Invalid exception kind: 12"):
        Xcp(12)
    with pytest.raises(SystemExit, match="eDieException: the message must be a string, got 5"):
        Xcp(K.eDieException, 5)
    with pytest.raises(SystemExit):
        Xcp._RaiseSystemExit("loud")


def test_enclosing_a_cleaned_log_exception_is_refused():
    log = LogXcp()
    log.CleanUp()
    assert Xcp(K.eDieException, enclXcp_=log)._enclosedXcp is None


def test_set_enclosed_log_exception_once():
    xcp = Xcp(K.eDieException)
    first, second = LogXcp(), LogXcp()
    xcp._SetEnclosedLogXcp(first)
    xcp._SetEnclosedLogXcp(second)
    assert xcp._enclosedLogXcp is first
    other = Xcp(K.eDieException)
    other._SetEnclosedLogXcp(KeyError())
    assert other._enclosedXcp is None


def test_set_enclosed_refusals_raise_outside_release_mode(strict):
    xcp = Xcp(K.eDieException, "m")
    with pytest.raises(SystemExit, match="DieException: only a log exception can be enclosed"):
        xcp._SetEnclosedLogXcp(KeyError())
    xcp._SetEnclosedLogXcp(LogXcp())
    with pytest.raises(SystemExit, match="encloses an exception already: m"):
        xcp._SetEnclosedLogXcp(LogXcp())


def test_enclosed_log_exception_is_forgotten_once_cleaned_up():
    log = LogXcp(entry=Entry())
    xcp = Xcp(K.eDieException, enclXcp_=log)
    assert xcp._enclosedFatalEntry is log.entry
    log.uid = None
    assert (xcp._enclosedXcp, xcp._enclosedLogXcp, xcp._enclosedFatalEntry) == (None, None, None)
    log.uid = 7
    assert xcp._enclosedXcp is None


class Die(Xcp):
    """A die exception with a unique id."""

    def __init__(self, encl=None):
        super().__init__(K.eDieException, "die", enclXcp_=encl)

    _uniqueID = 3


@pytest.mark.parametrize("make, code", [
    pytest.param(lambda: Xcp(K.eDieException, enclXcp_=LogXcp(entry=Entry())), None, id="plain-has-no-id"),
    pytest.param(lambda: Die(LogXcp(entry=Entry())), -4242, id="die-with-log"),
    pytest.param(lambda: Die(), None, id="die-without-log"),
    pytest.param(lambda: LogXcp(entry=Entry()), -4242, id="log-from-entry"),
    pytest.param(lambda: LogXcp(entry=None), None, id="log-without-entry"),
])
def test_error_code(make, code):
    assert make().errorCode == code


def test_equality_without_a_hook_is_identity():
    a, b = Xcp(K.eDieException, "m"), Xcp(K.eDieException, "m")
    assert a == a and a != b and not (a == None)  # noqa: E711


def test_clean_up():
    log = LogXcp()
    foreign = KeyError("k")
    xcp = Xcp(K.eDieException, "m", "tb", enclXcp_=log)
    other = Xcp(K.eDieException, enclXcp_=foreign)
    xcp.CleanUp()
    other.CleanUp()
    assert log.xcpType is None and not log._isLogXcp
    assert (xcp.xcpType, xcp.message, xcp.shortMessage, xcp.traceback, xcp.errorCode, xcp._enclosedXcp) == (None,) * 6
    assert not xcp.isVmoBaseXcp and not xcp._isDieXcp and str(xcp) == ""
    assert other._enclosedXcp is None and foreign.args == ("k",)
    xcp.CleanUp()
    assert Xcp().Clone() is None and Xcp().isClone is False


def test_subclass_hooks_answer_the_public_queries():
    class Hooked(Xcp):
        _isClone = True
        _taskID = 11
        _taskName = "worker"

        def _ToString(self):
            return "hooked " + self.message

    xcp = Hooked(K.eInternalErrorException, "m")
    assert (xcp.isClone, xcp.dtaskUID, xcp.dtaskName, str(xcp), xcp.xcpTypeName) == \
        (True, 11, "worker", "hooked m", "InternalErrorException")


def test_raised_and_caught_as_the_framework_root():
    with pytest.raises(vx._VmoXcpRootBase) as caught:
        raise Xcp(K.eDieException, "fatal")
    assert caught.value.message == "fatal" and caught.value._isDieXcp


# ---- The wrapper of native exceptions.

@pytest.mark.parametrize("native, kind", [
    pytest.param(AssertionError(), K.eBaseExceptionAssertionErrorr, id="assertion"),
    pytest.param(AttributeError(), K.eBaseExceptionAttributeError, id="attribute"),
    pytest.param(PermissionError(), K.eBaseExceptionPermissionError, id="permission"),
    pytest.param(NameError(), K.eBaseExceptionNameError, id="name"),
    pytest.param(FileNotFoundError(), K.eBaseExceptionFileNotFoundError, id="file-not-found"),
    pytest.param(ConnectionError(), K.eBaseExceptionOSError, id="other-os-error"),
    pytest.param(SyntaxError(), K.eBaseExceptionSyntaxError, id="syntax"),
    pytest.param(SystemError(), K.eBaseExceptionSystemError, id="system-error"),
    pytest.param(SystemExit(), K.eBaseExceptionSystemExit, id="system-exit"),
    pytest.param(TypeError(), K.eBaseExceptionTypeError, id="type"),
    pytest.param(KeyboardInterrupt(), K.eBaseExceptionKeyboardInterrupt, id="keyboard-interrupt"),
    pytest.param(KeyError(), K.eBaseException, id="any-other"),
    pytest.param(vlogapi._VSystemExit(5, "m"), K.eBaseExceptionVSystemExit, id="plain-logging-system-exit"),
])
def test_wrapper_kinds(native, kind):
    wrapper = Wrapper(native)
    assert wrapper.xcpType is kind and wrapper.isVmoBaseXcp and wrapper._enclosedXcp is native


def test_wrapper_draws_one_unique_id_and_a_refused_one_none():
    _LogUniqueID._DepInjection(_EDepInjCmd.eReInject)
    first = Wrapper(KeyError())
    refused = Wrapper("not an exception")
    also_refused = Wrapper(Xcp(K.eDieException))
    second = Wrapper(KeyError())
    assert (first.uniqueID, second.uniqueID) == (1, 2)
    for blank in (refused, also_refused):
        assert (blank.xcpType, blank.uniqueID, blank.message, blank._enclosedXcp) == (None,) * 4
        assert not blank.isVmoBaseXcp
        blank.CleanUp()


def test_wrapper_refusal_raises_outside_release_mode(strict):
    with pytest.raises(SystemExit, match="Not a native exception"):
        Wrapper("text")
    with pytest.raises(SystemExit, match="Only a system-exit exception"):
        Wrapper(Xcp(K.eDieException))


def test_wrapper_task_id_is_set_once():
    assert Wrapper(KeyError(), taskID_=5).dtaskUID == 5
    wrapper = Wrapper(KeyError(), taskID_=5)
    wrapper._SetTaskID(6)
    assert wrapper.dtaskUID == 5
    free = Wrapper(KeyError())
    free._SetTaskID(6)
    free._SetTaskID(7)
    assert free.dtaskUID == 6


def test_wrapper_clone_keeps_ids_and_the_native_exception():
    native = OSError("disk")
    wrapper = Wrapper(native, tb_="tb", taskID_=9)
    clone = wrapper.Clone()
    assert (clone.uniqueID, clone.dtaskUID, clone._enclosedXcp) == (wrapper.uniqueID, 9, native)
    assert clone == wrapper and clone is not wrapper


def test_wrapper_equality():
    native = KeyError("k")
    assert not Wrapper(native)._IsEqual(None)
    assert Wrapper(native, tb_="tb") == Wrapper(native, tb_="tb")
    assert Wrapper(native, tb_="tb") != Wrapper(native, tb_="other")
    assert Wrapper(native) != Wrapper(KeyError("k"))
    assert Wrapper(native) != "not an exception"


@pytest.mark.parametrize("other", [
    pytest.param(lambda native: Wrapper("refused"), id="blank"),
    pytest.param(lambda native: Wrapper(native, tb_="tb"), id="cleaned"),
])
def test_live_wrapper_never_equals_a_blank_or_cleaned_one(other):
    native = KeyError("k")
    live = Wrapper(native, tb_="tb")
    dead = other(native)
    dead.CleanUp()
    assert live != dead and dead != live
    assert not live._IsEqual(dead)
    assert dead == Wrapper("refused")  # two that hold nothing


def test_wrapper_text():
    wrapper = Wrapper(OSError("disk full"), tb_="\tTraceback")
    assert str(wrapper) == f"[{wrapper.uniqueID}] OSError: disk full\n\tTraceback"
    with_task = Wrapper(OSError("disk full"), taskID_=4)
    assert str(with_task) == f"[{with_task.uniqueID}][4] OSError: disk full\n-"


def test_wrapper_clean_up_cleans_an_enclosed_system_exit():
    exit_ = vlogapi._VSystemExit(5, "m")
    wrapper = Wrapper(exit_)
    clone = wrapper.Clone()
    wrapper.CleanUp()
    assert (wrapper.uniqueID, wrapper.dtaskUID, wrapper.xcpType) == (None, None, None)
    assert exit_.uniqueID is None and clone._enclosedXcp is None
    assert wrapper.Clone() is None
    wrapper.CleanUp()


def test_raise_a_wrapper_and_catch_it_as_a_framework_exception():
    try:
        try:
            {}["missing"]
        except KeyError as native:
            raise Wrapper(native, tb_="tb") from native
    except vx._VmoXcpRootBase as caught:
        assert caught.xcpType is K.eBaseException and caught.message == "'missing'"


# ---- Application-task exceptions and predicates.

def test_task_exception_values():
    impl = vx._XTaskXcpImpl(uid_=3, xm_="m", ec_=7, tb_="tb", cst_="a\nb\n\n", bDieXcp_=1)
    assert (impl._uniqueID, impl._message, impl._errorCode, impl._traceback, impl._callstack) == (3, "m", 7, "tb", "a\nb\n\n")
    assert impl._isDieXcp and impl._eExceptionType is K.eXTaskDieException
    assert str(impl) == "XTaskException[3][7] m\n\tCall stack:\na\nb"
    with pytest.raises(TypeError):
        vx._XTaskXcpImpl(3)


@pytest.mark.parametrize("code, text", [
    pytest.param(None, "XTaskException[None] m", id="no-code"),
    pytest.param(ANONYMOUS, "XTaskException[None] m", id="anonymous"),
    pytest.param(5, "XTaskException[None][5] m", id="code"),
])
def test_task_exception_text_shows_a_real_code(code, text):
    assert str(vx._XTaskXcpImpl(xm_="m", ec_=code)) == text


def test_task_exception_clone_ignores_its_keywords():
    clone = vx._XTaskXcpImpl(uid_=9, xm_="x", bDieXcp_=True, clone_=Die(LogXcp(entry=Entry())))
    assert (clone._uniqueID, clone._message, clone._errorCode, clone._traceback, clone._callstack) == \
        (3, "die", -4242, None, None)
    assert not clone._isDieXcp
    die = vx._XTaskXcpImpl(clone_=vx._VmoXcpRootImpl(K.eXTaskDieException, "m", "t", "c"))
    assert die._isDieXcp and (die._message, die._traceback, die._callstack) == ("m", "t", "c")
    with pytest.raises(AttributeError):
        vx._XTaskXcpImpl(clone_=object())


def test_task_exception_view():
    impl = vx._XTaskXcpImpl(uid_=3, ec_=5, bDieXcp_=True)
    view = vx._XTaskXcpBase(impl)
    assert view._isDieXcp and (view.uniqueID, view.errorCode, view.message) == (3, 5, "None")
    assert str(view) == str(impl)
    text = vx._XTaskXcpBase("failed")
    assert (text.message, text.uniqueID, text.errorCode, text.callstack, text.traceback) == ("failed", None, None, None, None)
    assert not text._isDieXcp and vx._XTaskXcpBase(42).message == "42"


def test_predicates():
    view = vx._XTaskXcpBase(vx._XTaskXcpImpl(bDieXcp_=True))
    plain_view = vx._XTaskXcpBase("m")
    impl = vx._XTaskXcpImpl()
    assert vx._IsXTXcp(view) and vx._IsXTDieXcp(view)
    assert vx._IsXTXcp(plain_view) and not vx._IsXTDieXcp(plain_view)
    assert not vx._IsXTXcp(impl) and not vx._IsXTDieXcp(impl) and not vx._IsXTXcp(Xcp())
    assert not vx._IsLogXcp(impl) and not vx._IsLogXcp(view) and vx._IsLogXcp(LogXcp())
    assert not vx._HMETA(view)


@pytest.mark.parametrize("die", [pytest.param(True, id="die"), pytest.param(False, id="not-die")])
def test_api_task_exception_counts_as_die_only_when_it_is_one(die):
    xcp = XTskXcp(die)
    assert vx._HMETA(xcp) and vx._IsXTXcp(xcp)
    assert vx._IsXTDieXcp(xcp) is die


def test_api_task_exception_under_another_name_is_not_recognised():
    class Other(XTskXcp):
        pass
    assert not vx._HMETA(Other(True)) and not vx._IsXTXcp(Other(True))


def test_clean_up_of_a_chain_too_deep_for_the_stack_is_a_recursion_error(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwerrh.logs import vmoexception as vx

        class Log(vx._VmoException):
            _uniqueID = 1

        xcp = Log(vx._EVmoXcpType.eLogAnomaly, "0")
        for _ in range(100_000):
            outer = Log(vx._EVmoXcpType.eLogAnomaly, "m")
            outer._SetEnclosedLogXcp(xcp)
            xcp = outer
        try:
            xcp.CleanUp()
        except RecursionError:
            pass
        else:
            raise AssertionError("the chain was cleaned beyond the stack")
    """)
