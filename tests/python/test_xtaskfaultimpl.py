"""The task-error value object: an immutable snapshot of a task's current error."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogErrorCode
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmt.api.xtaskfaultimpl import _XTaskErrorImpl
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as ID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

FATAL = _FwTDbCore.GetText(ID.eXTaskErrorImpl_ToString_01)
USER = _FwTDbCore.GetText(ID.eXTaskErrorImpl_ToString_02)
ANON = _LogErrorCode._GetAnonymousErrorCode()


@pytest.mark.parametrize("args,text", [
    pytest.param((7, False, "m"), f"{USER}[7] m", id="no-code"),
    pytest.param((7, False, "m", EC.UE_00111), f"{USER}[7][{EC.UE_00111:}] m", id="with-code"),
    pytest.param((7, True, "m", 42), f"{FATAL}[7][42] m", id="fatal-with-code"),
    pytest.param((7, False, "m", ANON), f"{USER}[7] m", id="anonymous-code"),
    pytest.param((8, True, None), f"{FATAL}[8] None", id="message-none"),
])
def test_text_form(args, text):
    err = _XTaskErrorImpl(*args)
    assert str(err) == text
    assert err._errorCode is (args[3] if len(args) > 3 else None)


@pytest.mark.parametrize("flag,die", [
    pytest.param(False, False, id="false"),
    pytest.param(True, True, id="true"),
    pytest.param(0, 0, id="zero"),
    pytest.param(None, None, id="none"),
    pytest.param(1, True, id="truthy"),
])
def test_fatal_and_die_flags(flag, die):
    err = _XTaskErrorImpl(uid_=1, bFatal_=flag, errMsg_="m")
    assert err._isFatalError is flag and err._isDieError == die and type(err._isDieError) is type(die)


def test_fields_as_passed():
    msg, uid = object(), object()
    err = _XTaskErrorImpl(uid, False, msg, "code")
    assert (err._uniqueID, err._message, err._errorCode) == (uid, msg, "code")
    with pytest.raises(TypeError):
        _XTaskErrorImpl(1, False)
