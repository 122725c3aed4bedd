"""The callbacks of callback-driven tasks: the phase ids, the wrapper of one callable
and the validated callback set."""
import gc
import re

import pytest

from velmorrte.api import IPhasedXF, IPhasedXFRef
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zoln._rfw.fwssys.fwmt import xcbslot
from velmorrte._zoln._rfw.fwssys.fwmt.xcbslot import _EXCallbackID as CID
from velmorrte._zoln._rfw.fwssys.fwmt.xcbslot import _XCallback, _XCbSlot
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as ID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

XERR_LINE = re.compile(r"XERR\((-?\d+)\): (.*)$")
CLS = "MyTask"


def text(tid, *args):
    return _FwTDbCore.GetText(tid).format(*args)


def joined(*tids):
    return " ".join(_FwTDbCore.GetText(t) for t in tids)


@pytest.fixture
def xerrs(capsys):
    """A function that gives the API error reports printed since its last call, as (code, message)."""
    capsys.readouterr()

    def read():
        found = (XERR_LINE.search(line) for line in capsys.readouterr().out.splitlines())
        return [(int(m.group(1)), m.group(2)) for m in found if m]
    return read


def one(code, message):
    return [(code.toSInt, message)]


def uncleaned():
    """How many framework objects went away without their clean-up so far."""
    gc.collect()
    return bk2._AOCommon._AOCommon__totalNumMissingManagedCleanup


def released(make_set):
    """Whether a set made by make_set, once cleaned up and dropped, leaves nothing uncleaned."""
    before = uncleaned()
    s = make_set()
    s.CleanUp()
    del s
    return uncleaned() == before


# Application callables of every shape the rules tell apart.
def run(*a):
    pass


def setup(*a):
    pass


def teardown():
    pass


def teardown_needs(x):
    pass


def ext(msg):
    pass


def intl(msg):
    pass


def gen_run(task, *a):
    pass


def gen_msg(task, msg, extra=None):
    pass


def no_args():
    pass


class Callable:
    def __call__(self, msg):
        pass


SHARED = Callable()


# --- ids ---------------------------------------------------------------------------

@pytest.mark.parametrize("member,value,pred", [
    pytest.param(CID.eSetup, 0, "isSetup", id="setup"),
    pytest.param(CID.eRun, 1, "isRun", id="run"),
    pytest.param(CID.eTeardown, 2, "isTeardown", id="teardown"),
    pytest.param(CID.eProcExtMsg, 3, "isProcExtMsg", id="ext"),
    pytest.param(CID.eProcIntMsg, 4, "isProcIntMsg", id="int"),
])
def test_callback_ids(member, value, pred):
    preds = ("isSetup", "isRun", "isTeardown", "isProcExtMsg", "isProcIntMsg")
    assert member == value and CID(value) is member and member.compactName == member.name[1:]
    assert [getattr(member, p) for p in preds] == [p == pred for p in preds]


# --- the wrapper -------------------------------------------------------------------

def wrapper(cid, fn, generic=False):
    return _XCallback(cid, _FwInvocable.CreateInstance(fn), generic)


def test_wrapper_without_id_is_invalid(xerrs):
    calls = []
    cb = _XCallback(None, _FwInvocable.CreateInstance(lambda: calls.append(1)), True)
    assert (cb.isValid, cb.isGeneric, cb.callbackID, cb.callbackName, cb.ifsoruce, cb.ifSpecType,
            cb._callbackFunction) == (False, False, None, None, None, None, None)
    assert not any(getattr(cb, p) for p in ("isSetup", "isRun", "isTeardown", "isProcExtMsg", "isProcIntMsg"))
    assert cb() is None and calls == []
    assert cb.CheckCallbackSignature(CLS) is False and xerrs() == []
    assert cb._ToString() is None and str(cb) == ""


def test_wrapper_clean_up_releases_the_invocable_once():
    inv = _FwInvocable.CreateInstance(run)
    cb = _XCallback(CID.eRun, inv, True)
    assert cb.isValid and cb.isGeneric is True and cb.isRun
    cb.CleanUp()
    assert (cb.callbackID, cb.isGeneric, cb.isValid, inv.isValid) == (None, False, False, False)
    cb.CleanUp()
    assert cb() is None


@pytest.mark.parametrize("result", [None, 0, "x", [1]], ids=["none", "zero", "text", "list"])
def test_wrapper_passes_arguments_and_result(result):
    seen = []

    def fn(*a, **k):
        seen.append((a, k))
        return result
    cb = wrapper(CID.eRun, fn)
    assert cb(1, 2, k=3) is result and seen == [((1, 2), {"k": 3})]


def test_wrapper_exception_reaches_caller():
    def fn():
        raise ValueError("boom")
    with pytest.raises(ValueError, match="boom"):
        wrapper(CID.eSetup, fn)()


def test_wrapper_queries_and_text():
    cb = wrapper(CID.eProcExtMsg, Callable(), True)
    assert cb.callbackName == "__call__" and isinstance(cb.ifsoruce, Callable)
    assert cb.ifSpecType.isSpecifiedByCallableInstance and cb._callbackFunction is cb.ifsoruce
    assert str(cb) == cb._ToString() == text(ID.eXCbSlot_XCallback_ToString_002,
                                            _FwTDbCore.GetText(ID.eXCbSlot_XCallback_ToString_001), "ProcExtMsg", "__call__")


# The signature rules per phase and form: (phase, generic, callable, fits).
SIGNATURE_ROWS = [
    pytest.param(CID.eRun, False, no_args, True, id="plain-run-no-params"),
    pytest.param(CID.eSetup, False, teardown_needs, True, id="plain-setup-required-param"),
    pytest.param(CID.eRun, True, gen_run, True, id="generic-run-one"),
    pytest.param(CID.eRun, True, lambda t, x, y: None, True, id="generic-run-required-tail"),
    pytest.param(CID.eRun, True, no_args, False, id="generic-run-none"),
    pytest.param(CID.eTeardown, False, teardown, True, id="plain-teardown-none"),
    pytest.param(CID.eTeardown, False, lambda x=1: None, True, id="plain-teardown-optional"),
    pytest.param(CID.eTeardown, False, teardown_needs, False, id="plain-teardown-required"),
    pytest.param(CID.eTeardown, True, lambda t, x=1: None, True, id="generic-teardown"),
    pytest.param(CID.eTeardown, True, lambda t, x: None, False, id="generic-teardown-required-tail"),
    pytest.param(CID.eProcExtMsg, False, ext, True, id="plain-ext"),
    pytest.param(CID.eProcIntMsg, False, no_args, False, id="plain-int-none"),
    pytest.param(CID.eProcExtMsg, False, lambda m, x: None, False, id="plain-ext-required-tail"),
    pytest.param(CID.eProcIntMsg, True, gen_msg, True, id="generic-int"),
    pytest.param(CID.eProcExtMsg, True, ext, False, id="generic-ext-one"),
]


@pytest.mark.parametrize("cid,generic,fn,fits", SIGNATURE_ROWS)
def test_signature_rules(xerrs, cid, generic, fn, fits):
    cb = wrapper(cid, fn, generic)
    assert cb.CheckCallbackSignature(CLS) is fits
    reports = xerrs()
    assert (reports == []) is fits and all(code == EC.UE_00228.toSInt for code, _ in reports)
    assert cb.isValid  # a misfit changes nothing


@pytest.mark.parametrize("cid,generic,fn,message", [
    pytest.param(CID.eRun, True, no_args,
                 text(ID.eLogMsg_XCbSlot_TID_013, CLS, "no_args", 1, "no_args")
                 + _FwTDbCore.GetText(ID.eLogMsg_XCbSlot_TID_014), id="generic-run"),
    pytest.param(CID.eTeardown, False, teardown_needs,
                 text(ID.eLogMsg_XCbSlot_TID_015, CLS, "teardown_needs", "teardown_needs"), id="plain-teardown"),
])
def test_signature_misfit_message(xerrs, cid, generic, fn, message):
    assert wrapper(cid, fn, generic).CheckCallbackSignature(CLS) is False
    assert xerrs() == one(EC.UE_00228, message)


def test_unsupported_form_is_reported(xerrs):
    cb = wrapper(CID.eRun, Callable)  # a class is callable, but no callback form
    assert cb.CheckCallbackSignature(CLS) is False
    assert xerrs() == one(EC.UE_00227, text(ID.eLogMsg_XCbSlot_TID_012, CLS, "Callable"))


# --- the set: refusals and kind rules ----------------------------------------------

class Phased:
    def RunXTask(self, *a):
        pass

    def ProcessExternalMessage(self, msg):
        pass


class OnlyRun:
    def RunXTask(self):
        pass


class Inherited(IPhasedXF):
    pass


class InheritedRef(IPhasedXFRef):
    pass


class RaisingClass:
    def __init__(self):
        raise RuntimeError("no instance")


P_RUN, P_SETUP, P_TEARDOWN, P_EXT, P_INT, P_INST = (
    ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_001, ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_002,
    ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_003, ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_004,
    ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_005, ID.eLogMsg_XRCTAgent_CB_PARAM_NAME_006)
NAMES = joined(ID.eLogMsg_XRCTAgent_CB_NAME_RUN, ID.eLogMsg_XRCTAgent_CB_NAME_SETUP,
               ID.eLogMsg_XRCTAgent_CB_NAME_TEARDOWN, ID.eEUTaskApiID_ProcessExternalMessage)

# The refusals and rules as (arguments, error code, message) for a set that is invalid.
INVALID_ROWS = [
    pytest.param({}, EC.UE_00229, text(ID.eLogMsg_XCbSlot_TID_001, CLS), id="nothing-given"),
    pytest.param({"cbPhXFInst_": Phased(), "cbSetup_": setup, "cbTeardown_": teardown}, EC.UE_00219,
                 text(ID.eLogMsg_XCbSlot_TID_005, CLS, _FwTDbCore.GetText(P_INST), joined(P_SETUP, P_TEARDOWN)),
                 id="instance-and-two-callables"),
    pytest.param({"cbPhXFInst_": Phased(), "cbRun_": run, "cbSetup_": setup, "cbTeardown_": teardown,
                  "cbProcExtMsg_": ext, "cbProcIntMsg_": intl}, EC.UE_00219,
                 text(ID.eLogMsg_XCbSlot_TID_005, CLS, _FwTDbCore.GetText(P_INST),
                      joined(P_RUN, P_SETUP, P_TEARDOWN, P_EXT, P_INT)), id="instance-and-all-callables"),
    pytest.param({"cbRun_": run, "cbSetup_": run}, EC.UE_00226, text(ID.eLogMsg_XCbSlot_TID_011, CLS, "run"),
                 id="same-function-twice"),
    pytest.param({"cbProcExtMsg_": SHARED, "cbProcIntMsg_": SHARED, "bMsgCase_": True, "bIQueueEnabled_": True},
                 EC.UE_00226, text(ID.eLogMsg_XCbSlot_TID_011, CLS,
                                   text(ID.eMisc_Shared_FmtStr_029, "Callable", "__call__")), id="same-object-twice"),
    pytest.param({"cbPhXFInst_": Inherited()}, EC.UE_00230,
                 text(ID.eLogMsg_XCbSlot_TID_016, CLS, _FwTDbCore.GetText(P_INST), NAMES), id="only-inherited"),
    pytest.param({"cbPhXFInst_": InheritedRef, "bIQueueEnabled_": True}, EC.UE_00230,
                 text(ID.eLogMsg_XCbSlot_TID_016, CLS, _FwTDbCore.GetText(P_INST),
                      NAMES + " " + _FwTDbCore.GetText(ID.eEUTaskApiID_ProcessInternalMessage)),
                 id="only-inherited-class-with-internal-queue"),
    pytest.param({"cbProcIntMsg_": intl, "cbRun_": run, "bMsgCase_": True}, EC.UE_00221,
                 text(ID.eLogMsg_XCbSlot_TID_008, CLS, "intl"), id="r1-internal-without-queue"),
    pytest.param({"cbRun_": run, "bMsgCase_": True}, EC.UE_00233,
                 text(ID.eLogMsg_XCbSlot_TID_019, CLS, joined(P_EXT, P_INST)), id="r2-no-message-callback"),
    pytest.param({"cbRun_": run, "bMsgCase_": True, "bIQueueEnabled_": True}, EC.UE_00233,
                 text(ID.eLogMsg_XCbSlot_TID_019, CLS, joined(P_INT, P_EXT, P_INST)),
                 id="r2-no-message-callback-internal-queue"),
    pytest.param({"cbRun_": run, "bBlockingExtQ_": True}, EC.UE_00233,
                 text(ID.eLogMsg_XCbSlot_TID_019, CLS, joined(P_EXT, P_INST)), id="r2-blocking-queue-makes-message-task"),
    pytest.param({"cbProcIntMsg_": intl, "bBlockingExtQ_": True, "bIQueueEnabled_": True}, EC.UE_00222,
                 text(ID.eLogMsg_XCbSlot_TID_009, CLS, joined(P_EXT, P_INST)), id="r3-blocking-without-external"),
    pytest.param({"cbRun_": run, "cbProcExtMsg_": ext, "bBlockingExtQ_": True}, EC.UE_00223,
                 text(ID.eLogMsg_XCbSlot_TID_010, CLS, "run ext"), id="r4-blocking-with-run"),
    pytest.param({"cbRun_": run, "cbProcExtMsg_": ext, "cbProcIntMsg_": intl}, EC.UE_00234,
                 text(ID.eLogMsg_XCbSlot_TID_003, CLS, "ext intl"), id="r5-message-callbacks-without-message-task"),
    pytest.param({"cbPhXFInst_": Phased()}, EC.UE_00234,
                 text(ID.eLogMsg_XCbSlot_TID_003, CLS, "Phased.ProcessExternalMessage"), id="r5-phased-message-method"),
    pytest.param({"cbProcExtMsg_": ext, "bMsgCase_": True}, EC.UE_00231,
                 text(ID.eLogMsg_XCbSlot_TID_017, CLS, joined(P_EXT, P_INST)), id="r6-no-run"),
    pytest.param({"cbSetup_": setup}, EC.UE_00231, text(ID.eLogMsg_XCbSlot_TID_017, CLS, joined(P_EXT, P_INST)),
                 id="r6-setup-only"),
]


@pytest.mark.parametrize("kwargs,code,message", INVALID_ROWS)
def test_invalid_sets(xerrs, kwargs, code, message):
    s = _XCbSlot(CLS, **kwargs)
    assert (s.isValid, s.numCallbacks, s.isGeneric, s.phasedXFInst, s.runCallback, s.setupCallback,
            s.teardownCallback, s.procExtMsgCallback, s.procIntMsgCallback) == (False, 0, False) + (None,) * 6
    assert xerrs() == one(code, message)
    assert s._ToString() is None and str(s) == ""


@pytest.mark.parametrize("name", [None, "", "   ", 42], ids=["none", "empty", "blank", "not-a-string"])
def test_unusable_class_name_is_replaced(xerrs, name):
    assert not _XCbSlot(name).isValid
    assert xerrs() == one(EC.UE_00229, text(ID.eLogMsg_XCbSlot_TID_001, _FwTDbCore.GetText(ID.eLogMsg_XCbSlot_TID_018)))


def test_rule_r1_comes_first(xerrs):
    _XCbSlot(CLS, cbProcIntMsg_=intl, bMsgCase_=True, bBlockingExtQ_=True)  # R3 broken as well
    assert [code for code, _ in xerrs()] == [EC.UE_00221.toSInt]


# --- the set: valid forms ----------------------------------------------------------

@pytest.mark.parametrize("kwargs,phases", [
    pytest.param({"cbRun_": run, "cbSetup_": setup}, [CID.eRun, CID.eSetup], id="run-then-setup"),
    pytest.param({"cbSetup_": setup, "cbTeardown_": teardown, "cbRun_": run}, [CID.eRun, CID.eSetup, CID.eTeardown],
                 id="phase-order"),
    pytest.param({"cbProcExtMsg_": ext, "bBlockingExtQ_": True}, [CID.eProcExtMsg], id="blocking-external-only"),
    pytest.param({"cbRun_": run, "cbProcExtMsg_": ext, "cbProcIntMsg_": intl, "bMsgCase_": True, "bIQueueEnabled_": True},
                 [CID.eRun, CID.eProcExtMsg, CID.eProcIntMsg], id="message-task"),
    pytest.param({"cbRun_": print}, [CID.eRun], id="builtin-function"),
])
def test_valid_sets(xerrs, kwargs, phases):
    s = _XCbSlot(CLS, **kwargs)
    assert s.isValid and s.numCallbacks == len(phases) and s.phasedXFInst is None and xerrs() == []
    got = [s.runCallback, s.setupCallback, s.teardownCallback, s.procExtMsgCallback, s.procIntMsgCallback]
    assert sorted(cb.callbackID for cb in got if cb is not None) == sorted(phases)


def test_text_form_joins_callback_texts():
    s = _XCbSlot(CLS, cbRun_=gen_run, cbSetup_=lambda task: None, bGenericParam_=True)
    assert s.isValid and s.isGeneric is True
    parts = str(s.runCallback) + str(s.setupCallback)
    assert str(s) == s._ToString() == text(ID.eXCbSlot_ToString_001, True, 2, parts)


@pytest.mark.parametrize("given", [OnlyRun, OnlyRun()], ids=["class", "instance"])
def test_phased_object_with_only_run(given):
    s = _XCbSlot(CLS, cbPhXFInst_=given)
    assert s.isValid and s.numCallbacks == 1 and s.runCallback.isRun
    assert isinstance(s.phasedXFInst, OnlyRun) and (given is OnlyRun or s.phasedXFInst is given)
    assert s.runCallback.ifSpecType.isSpecifiedByInstanceMethod and s.runCallback.ifsoruce is s.phasedXFInst


def test_inherited_interface_methods_are_dropped():
    class Own(IPhasedXF):
        def RunXTask(self, *a):
            pass

    s = _XCbSlot(CLS, cbPhXFInst_=Own())
    assert s.isValid and s.numCallbacks == 1 and s.runCallback is not None and s.teardownCallback is None
    assert xcbslot._XCbSlot._XCbSlot__lstBaseClassNames == ["IPhasedXF", "IPhasedXFRef"]


def test_clean_up_releases_every_callback():
    s = _XCbSlot(CLS, cbRun_=run, cbSetup_=setup, cbPhXFInst_=None)
    run_cb, setup_cb = s.runCallback, s.setupCallback
    s.CleanUp()
    assert (s.isValid, s.numCallbacks, s.phasedXFInst, run_cb.isValid, setup_cb.isValid) == (False, 0, None, False, False)
    s.CleanUp()


def test_calls_reach_the_application():
    seen = []
    s = _XCbSlot(CLS, cbRun_=lambda *a: seen.append(a) or 7)
    assert s.runCallback(1, 2) == 7 and seen == [(1, 2)]


# --- the faults mended -------------------------------------------------------------

@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit], ids=["keyboard-interrupt", "system-exit"])
def test_interrupt_while_instantiating_passes_on(xerrs, interrupt):
    class Interrupted:
        def __init__(self):
            raise interrupt()

    with pytest.raises(interrupt):
        _XCbSlot(CLS, cbPhXFInst_=Interrupted)
    assert xerrs() == []


def test_other_exception_while_instantiating_is_reported(xerrs):
    s = _XCbSlot(CLS, cbPhXFInst_=RaisingClass)
    assert not s.isValid and s.numCallbacks == 0
    assert xerrs() == one(EC.UE_00225, text(ID.eLogMsg_XCbSlot_TID_004, CLS, "RaisingClass", "no instance"))


@pytest.mark.parametrize("kwargs,param", [
    pytest.param({"cbRun_": 5}, P_RUN, id="first-refused"),
    pytest.param({"cbRun_": run, "cbSetup_": setup, "cbTeardown_": "not callable", "cbProcExtMsg_": ext}, P_TEARDOWN,
                 id="refused-after-two-wrapped"),
])
def test_refused_callback_rejects_the_set(xerrs, kwargs, param):
    s = _XCbSlot(CLS, **kwargs)
    assert not s.isValid and s.numCallbacks == 0
    assert xerrs() == one(EC.UE_00220, text(ID.eLogMsg_XCbSlot_TID_006, CLS, _FwTDbCore.GetText(param)))
    assert released(lambda: _XCbSlot(CLS, **kwargs))  # the wrappers made before the refusal included


def test_signature_misfit_rolls_back_and_stops_checking(xerrs):
    s = _XCbSlot(CLS, cbRun_=run, cbSetup_=setup, cbTeardown_=teardown_needs, bGenericParam_=False)
    assert not s.isValid
    assert [code for code, _ in xerrs()] == [EC.UE_00228.toSInt]
    assert released(lambda: _XCbSlot(CLS, cbRun_=run, cbSetup_=setup, cbTeardown_=teardown_needs))


@pytest.mark.parametrize("kwargs,code,message", INVALID_ROWS)
def test_invalid_sets_release_what_they_made(kwargs, code, message):
    assert released(lambda: _XCbSlot(CLS, **kwargs))


def test_valid_set_releases_its_callbacks():
    assert released(lambda: _XCbSlot(CLS, cbRun_=run, cbSetup_=setup, cbTeardown_=teardown))
