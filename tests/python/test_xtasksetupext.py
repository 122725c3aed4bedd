"""The runtime extension of a task configuration: its flag enumeration, construction
with its refusals and marks, the booking, copies, the text row and the clean-up."""
from enum import IntFlag

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _ITaskConfig
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt as X
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl as C
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as T, _FwTDbCore

F = X._ETaskPrfExtFlag


class RcTask:
    """Stands for the front end's callback-task object: only stored and handed out."""


def frozen(cfg):
    cfg._Freeze()
    return cfg


def main_ext(**kw):
    x = X(**kw)
    x._SetMainXTask(True)
    return x


def test_flag_enumeration():
    assert issubclass(F, IntFlag) and F.__qualname__ == "_XTaskSetupExt._ETaskPrfExtFlag"
    assert [(name, m.value) for name, m in F.__members__.items()] == [("bfNone", 0), ("bfRcTask", 1), ("bfUnitTest", 2)]
    assert F.bfRcTask.compactName == "RcTask"
    assert F.AddTaskPrfFlag(F.bfNone, F.bfRcTask) == F.bfRcTask
    assert F.RemoveTaskPrfFlag(F.bfRcTask, F.bfRcTask) == F.bfNone
    assert F.IsTaskPrfFlagSet(F.bfRcTask, F.bfRcTask) is True


def test_default_extension():
    x = X()
    assert isinstance(x, C) and isinstance(x, _ITaskConfig)
    assert (x.isValid, x.isRcTask, x.isMainTask, x.runPhaseFrequencyMS) == (True, False, False, 100)
    assert (x._bookedTaskID, x._bookedTaskIndex, x._rcTaskInst, x._utaskMirror) == (None, None, None, None)


@pytest.mark.parametrize("make_cfg, code, name", [
    pytest.param(lambda: "text", Code.UE_00186, "str", id="no-configuration"),
    pytest.param(lambda: 5, Code.UE_00186, "int", id="number"),
    pytest.param(lambda: (lambda c: (c._CleanUp(), c)[1])(C()), Code.UE_00186, "_XTaskSetupImpl",
                 id="invalid-configuration"),
    pytest.param(lambda: (lambda x: (x._CleanUp(), x)[1])(X()), Code.UE_00186, "_XTaskSetupExt",
                 id="invalid-extension"),
])
def test_construction_refusals(make_cfg, code, name, reported, capsys):
    cfg = make_cfg()
    capsys.readouterr()
    x = X(cfg, True, RcTask())
    out = capsys.readouterr().out
    assert f"XERR({code.toSInt})" in out and _FwTDbCore.GetText(T.eLogMsg_XTaskSetupExt_TID_001).format(name) in out
    assert (x.isValid, x.isRcTask, x.isMainTask, x._rcTaskInst) == (False, False, False, None)
    assert "False" in x.ToString().splitlines()[-1]


@pytest.mark.parametrize("make_cfg, main, rc, expected_main, expected_rc", [
    pytest.param(lambda: None, True, None, True, False, id="no-source-main"),
    pytest.param(lambda: C(), True, None, True, False, id="configuration-main"),
    pytest.param(lambda: frozen(C()), True, None, True, False, id="frozen-configuration-main"),
    pytest.param(lambda: C(), False, RcTask, False, True, id="configuration-rc"),
    pytest.param(lambda: main_ext(), False, None, False, False, id="main-source-built-not-main"),
    pytest.param(lambda: frozen(main_ext()), False, None, False, False, id="frozen-main-source-built-not-main"),
    pytest.param(lambda: frozen(main_ext()), True, None, True, False, id="frozen-main-source-built-main"),
    pytest.param(lambda: X(rctInst_=RcTask()), False, None, False, True, id="rc-source"),
])
def test_construction_marks(make_cfg, main, rc, expected_main, expected_rc, reported):
    cfg = make_cfg()
    inst = rc() if rc else None
    reported()
    x = X(xtCfg_=cfg, bMainXT_=main, rctInst_=inst)
    assert reported() == []
    assert (x.isValid, x.isMainTask, x.isRcTask) == (True, expected_main, expected_rc)
    assert x.isFrozen == bool(cfg is not None and cfg.isFrozen)
    if inst is not None:
        assert x._rcTaskInst is inst


def test_a_given_instance_wins_over_the_copied_one():
    mine, theirs = RcTask(), RcTask()
    x = X(X(rctInst_=theirs), rctInst_=mine)
    assert x._rcTaskInst is mine and x.isRcTask


def test_a_copied_extension_keeps_booking_and_instance():
    src = X(rctInst_=RcTask())
    src._BookTaskID()
    x = X(src)
    assert (x._bookedTaskID, x._bookedTaskIndex, x._rcTaskInst, x.isRcTask) == (
        src._bookedTaskID, src._bookedTaskIndex, src._rcTaskInst, True)


def test_a_refused_setting_of_the_source_leaves_the_copy_invalid(reported):
    class Api(_ITaskConfig):
        isValid, isFrozen, isSyncTask, isPrivilegedTask = True, False, False, False
        isRunPhaseEnabled, isSetupPhaseEnabled, isTeardownPhaseEnabled = True, False, False
        isExternalQueueEnabled, isExternalQueueBlocking = False, False
        aliasName, runPhaseFrequencyMS, runPhaseMaxProcessingTimeMS = "bad alias", 100, 50
    reported()
    x = X(Api(), True, RcTask())
    assert reported() == [Code.UE_00267.toSInt]
    assert (x.isValid, x.isMainTask, x.isRcTask) == (False, False, False)


def test_booking_is_once_and_consecutive():
    a, b = X(), X()
    a._BookTaskID()
    first = (a._bookedTaskID, a._bookedTaskIndex)
    a._BookTaskID()
    assert (a._bookedTaskID, a._bookedTaskIndex) == first
    b._BookTaskID()
    assert (b._bookedTaskID, b._bookedTaskIndex) == (first[0] + 1, first[1] + 1)
    assert first[0] > 501002 and first[1] >= 1


def test_mirror_link_is_stored_unchanged():
    x, mirror = X(), object()
    x._utaskMirror = mirror
    assert x._utaskMirror is mirror
    assert x.CloneProfile()._utaskMirror is None


def test_clone_of_a_booked_rc_extension():
    inst = RcTask()
    x = X(rctInst_=inst)
    x._BookTaskID()
    x.aliasName = "rc1"
    copy = x.CloneProfile()
    assert type(copy) is X and copy is not x
    assert (copy._bookedTaskID, copy._bookedTaskIndex, copy._rcTaskInst, copy.isRcTask, copy.aliasName) == (
        x._bookedTaskID, x._bookedTaskIndex, inst, True, "rc1")


def test_clone_of_a_frozen_main_extension_keeps_the_mark(reported):
    x = frozen(main_ext())
    reported()
    copy = x.CloneProfile()
    assert (copy.isFrozen, copy.isMainTask) == (True, True) and reported() == []


def test_clone_of_an_invalid_extension_is_none():
    x = X()
    x._CleanUp()
    assert x.CloneProfile() is None


def test_assignment(reported):
    t, src = X(), main_ext(rctInst_=RcTask())
    src.isSyncTask = True
    assert t._AssignProfile(src) is t
    assert (t.isSyncTask, t.isMainTask, t.isRcTask) == (True, True, True)
    reported()
    assert t._AssignProfile(C()) is None and t._AssignProfile("x") is None and reported() == []
    t._Freeze()
    reported()
    assert t._AssignProfile(X()) is None and reported() == [Code.UE_00185.toSInt]


def test_assignment_keeps_a_callback_mark_of_the_target():
    t = X(rctInst_=RcTask())
    assert t._AssignProfile(X()) is t
    assert t.isRcTask is True and t._rcTaskInst is None


def test_clean_up(reported):
    x = X(rctInst_=RcTask())
    x._BookTaskID()
    x._utaskMirror = object()
    x._Freeze()
    reported()
    x._CleanUp()
    x._CleanUp()
    assert (x.isValid, x.isRcTask, x._rcTaskInst, x._utaskMirror, x._bookedTaskID, x._bookedTaskIndex) == (
        False, False, None, None, None, None)
    assert reported() == []
    row = _FwTDbCore.GetText(T.eXTaskCfgBase_ToString_15).format(_FwTDbCore.GetText(T.eXTaskSetupExt_ToString_02),
                                                                  "False")
    assert x.ToString() == C.ToString(x) + row


@pytest.mark.parametrize("rc, shown", [pytest.param(None, "False", id="plain"), pytest.param(RcTask, "True", id="rc")])
def test_text_form_adds_one_row(rc, shown):
    x = X(rctInst_=rc() if rc else None)
    row = _FwTDbCore.GetText(T.eXTaskCfgBase_ToString_15).format(_FwTDbCore.GetText(T.eXTaskSetupExt_ToString_02), shown)
    assert x.ToString() == str(x) == C.ToString(x) + row


def test_base_operations_through_the_base_class():
    x = X(rctInst_=RcTask())
    C._CleanUp(x)
    assert x.isValid is False and x._rcTaskInst is not None
