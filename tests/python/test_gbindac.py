"""The task error and task exception of the API, forwarding to what they wrap, and the
process-target exceptions, plain or telling the very class of their cause."""
import pytest

from velmorrte.api import IPTException, IPTWrappedException, ITaskError, ITaskException
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.vmoexception import _XTaskXcpImpl
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsTSException
from velmorrte._zoln._rfw.fwssys.fwmt.api.xtaskfaultimpl import _XTaskErrorImpl
from velmorrte._zolng._rfwg.gbindac import _PTException, _PTWrappedException, _XTaskError, _XTskXcp


@pytest.mark.parametrize("impl", [
    pytest.param(_XTaskErrorImpl(uid_=5, bFatal_=True, errMsg_="boom", errCode_=1234), id="fatal-with-code"),
    pytest.param(_XTaskErrorImpl(uid_=6, bFatal_=False, errMsg_="anon"), id="anonymous"),
])
def test_task_error_forwards_to_its_value(impl):
    e = _XTaskError(impl)
    assert isinstance(e, ITaskError) and str(e) == str(impl)
    assert (e.isFatalError, e.uniqueID, e.message, e.errorCode) == (impl._isFatalError, impl._uniqueID, impl._message,
                                                                    impl._errorCode)


def test_anonymous_task_error_has_no_code():
    assert _XTaskError(_XTaskErrorImpl(uid_=6, bFatal_=False, errMsg_="anon")).errorCode is None


def xcp_answers(x):
    return (x.uniqueID, x.message, x.errorCode, x.callstack, x.traceback, x.isDieException(), str(x))


def test_task_exception_around_a_task_exception_object():
    impl = _XTaskXcpImpl(xm_="inner")
    x = _XTskXcp(impl)
    assert x.message == "inner" and str(x) == str(impl)


def test_task_exception_around_a_string_carries_it_as_message():
    x = _XTskXcp("plain")
    assert x.message == "plain" and str(x) == str(_XTaskXcpImpl(xm_="plain"))


def test_task_exception_clean_up_changes_nothing():
    x = _XTskXcp("plain")
    before = xcp_answers(x)
    assert x.CleanUp() is None and x.CleanUp() is None
    assert xcp_answers(x) == before


def test_is_die_exception_is_an_operation():
    assert callable(_XTskXcp("m").isDieException)


def test_raised_task_exception_is_caught_as_the_api_s():
    with pytest.raises(ITaskException) as caught:
        raise _XTskXcp("raised")
    assert caught.value.message == "raised"


@pytest.mark.parametrize("cls", [_XTaskError, _XTskXcp, _PTException, _PTWrappedException])
def test_constructors_take_exactly_one_argument(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls(1, 2)


class Cause(Exception):
    pass


class DerivedCause(Cause):
    pass


def caused():
    return _PxsTSException(msg_="m", code_=47, xcp_=Cause("why"))


def test_process_target_exceptions_forward_alike():
    xcp = caused()
    plain, wrapped = _PTException(xcp), _PTWrappedException(xcp)
    assert (plain.isWrappedException, wrapped.isWrappedException) == (False, True)
    for view in (plain, wrapped):
        assert (str(view), view.message, view.code, view.reason) == (str(xcp), xcp.message, xcp.code, xcp.reason)
    assert isinstance(wrapped, _PTException) and isinstance(wrapped, IPTWrappedException)
    assert isinstance(plain, IPTException)


def test_process_target_exceptions_show_their_class_and_text():
    xcp = caused()
    for view in (_PTException(xcp), _PTWrappedException(xcp)):
        assert repr(view) == f"{type(view).__name__}({str(xcp)!r})"
        assert repr([view]) == f"[{view!r}]"


@pytest.mark.parametrize("candidate,expected", [
    pytest.param(Cause, True, id="the-class"),
    pytest.param(Exception, False, id="its-base"),
    pytest.param(DerivedCause, False, id="derived"),
    pytest.param(Cause("x"), False, id="an-instance"),
    pytest.param("Cause", False, id="its-name"),
    pytest.param(None, False, id="none"),
])
def test_is_reason_type_is_the_very_class(candidate, expected):
    assert _PTWrappedException(caused()).IsReasonType(candidate) is expected


def test_wrapped_without_a_cause_has_no_reason_type():
    w = _PTWrappedException(_PxsTSException(msg_="m", code_=1))
    assert w.reasonType is None and not any(w.IsReasonType(c) for c in (Cause, Exception, type(None)))


def test_missing_attribute_of_the_wrapped_object_reaches_the_caller():
    with pytest.raises(AttributeError):
        _ = _PTException(object()).message
