"""The task profile and the task configuration over it: the flag enumeration, the
defaults, every setting on open, frozen and invalid profiles, the seconds conversion,
the queue combinations, copy, assignment, freezing, the text form and the forwarding
of the configuration."""
import math
import re
from enum import IntFlag

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _ITaskConfig
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt import xtasksetupimpl
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as T, _FwTDbCore

P = xtasksetupimpl._XTaskCfgBase
C = xtasksetupimpl._XTaskSetupImpl
F = P._ETaskPrfFlag


@pytest.fixture
def messaging_off():
    _FwSSCommon._SetSubsysMsgDisabled(True)
    yield
    _FwSSCommon._SetSubsysMsgDisabled(False)


def state(p):
    """What the profile answers, by query."""
    return dict(valid=p._isValid, frozen=p._isFrozen, main=p._isMainTask, sync=p._isSyncTask, priv=p._isPrivilegedTask,
                run=p._isRunPhaseEnabled, setup=p._isSetupPhaseEnabled, teardown=p._isTeardownPhaseEnabled,
                extq=p._isExternalQueueEnabled, blocking=p._isExternalQueueBlocking, single=p._isSingleCycleRunPhase,
                alias=p._aliasName, freq=p._runPhaseFrequencyMS, mpt=p._runPhaseMaxProcessingTimeMS)


NEW = dict(valid=True, frozen=False, main=False, sync=False, priv=False, run=True, setup=False, teardown=False,
           extq=False, blocking=False, single=False, alias=None, freq=100, mpt=50)
INVALID = dict(valid=False, frozen=False, main=False, sync=False, priv=False, run=False, setup=False, teardown=False,
               extq=False, blocking=False, single=False, alias=None, freq=-1, mpt=None)


def with_(**changes):
    return {**NEW, **changes}


def setattrs(p, *pairs):
    for name, value in pairs:
        setattr(p, name, value)


# ---- The flag enumeration.

def test_flag_members_in_order():
    assert [(name, m.value) for name, m in F.__members__.items()] == [
        ("bfNone", 0), ("bfFrozen", 1), ("bfDFreq", 2), ("bfMainXT", 4), ("bfSyncTask", 8), ("bfRunPhase", 16),
        ("bfIntqueue", 32), ("bfExtQueue", 64), ("bfSetupPhase", 128), ("bfPrivileged", 256),
        ("bfTeardownPhase", 512), ("bfBlockingExtQueue", 1024)]
    assert issubclass(F, IntFlag) and F.__qualname__ == "_XTaskCfgBase._ETaskPrfFlag"
    assert (F.bfDFreq.compactName, F.bfTeardownPhase.compactName, F.bfIntqueue.compactName) == (
        "DFreq", "TeardownPhase", "Intqueue")


@pytest.mark.parametrize("call, expected, code", [
    pytest.param(lambda: F.AddTaskPrfFlag(F.bfDFreq, F.bfRunPhase), F(18), None, id="add"),
    pytest.param(lambda: F.RemoveTaskPrfFlag(F(18), F.bfDFreq), F.bfRunPhase, None, id="remove"),
    pytest.param(lambda: F.IsTaskPrfFlagSet(F(18), F.bfRunPhase), True, None, id="set"),
    pytest.param(lambda: F.IsTaskPrfFlagSet(F(18), F.bfFrozen), False, None, id="not-set"),
    pytest.param(lambda: F.IsTaskPrfFlagSet(18, F.bfRunPhase), False, Code.FE_00103, id="plain-integer-mask"),
    pytest.param(lambda: F.AddTaskPrfFlag(F.bfNone, 7), None, Code.FE_00103, id="add-no-member"),
    pytest.param(lambda: F.AddTaskPrfFlag(F.bfDFreq, Code.UE_00185), None, Code.FE_00103, id="add-int-enum-member"),
])
def test_flag_statics(call, expected, code, reported):
    reported()
    assert call() == expected
    assert reported() == ([] if code is None else [code.toSInt])


class OtherFlag(IntFlag):
    a = 1


@pytest.mark.parametrize("call, expected, code", [
    pytest.param(lambda o: F.AddTaskPrfFlag(F.bfDFreq, o), None, Code.FE_00425, id="add"),
    pytest.param(lambda o: F.RemoveTaskPrfFlag(F.bfDFreq, o), None, Code.FE_00426, id="remove"),
    pytest.param(lambda o: F.IsTaskPrfFlagSet(F.bfDFreq, o), False, Code.FE_00424, id="is-set"),
])
def test_flag_statics_refuse_a_flag_of_another_enumeration(call, expected, code, reported):
    reported()
    assert call(OtherFlag.a) == expected
    assert reported() == [code.toSInt]


# ---- Defaults and the settings of an open profile.

def test_new_profile_and_defaults(reported):
    reported()
    p = P()
    assert state(p) == NEW
    assert p._CheckFreezeState() is True
    assert (P._GetDefaultRunPhaseFreqMS(), P._GetDefaultRunPhaseMaxProcTimeMS()) == (100, 50)
    assert p._isInternalQueueEnabled is False
    assert reported() == []


SETTINGS = [
    pytest.param([("_isPrivilegedTask", 1)], with_(priv=True), [], id="privileged"),
    pytest.param([("_isSetupPhaseEnabled", "x")], with_(setup=True), [], id="setup-truthy-text"),
    pytest.param([("_isTeardownPhaseEnabled", [1])], with_(teardown=True), [], id="teardown"),
    pytest.param([("_isRunPhaseEnabled", [])], with_(run=False), [], id="run-off-empty-list"),
    pytest.param([("_isSyncTask", True)], with_(sync=True, freq=0, single=True), [], id="sync-single-cycle"),
    pytest.param([("_isSyncTask", True), ("_isSyncTask", False)], with_(freq=0, single=True), [], id="sync-then-async"),
    pytest.param([("_runPhaseFrequencyMS", 100), ("_isSyncTask", True)], with_(sync=True), [],
                 id="chosen-frequency-stays"),
    pytest.param([("_aliasName", "worker")], with_(alias="worker"), [], id="alias"),
    pytest.param([("_aliasName", "")], INVALID, [Code.UE_00267], id="alias-empty"),
    pytest.param([("_aliasName", "a b")], INVALID, [Code.UE_00267], id="alias-white-space"),
    pytest.param([("_aliasName", "a\x07")], INVALID, [Code.UE_00267], id="alias-not-printable"),
    pytest.param([("_aliasName", 12)], INVALID, [Code.UE_00267], id="alias-number"),
    pytest.param([("_aliasName", "ok"), ("_aliasName", None)], INVALID, [Code.UE_00267], id="alias-lost-on-refusal"),
    pytest.param([("_isExternalQueueEnabled", True)], with_(extq=True), [], id="external-queue"),
    pytest.param([("_isExternalQueueBlocking", True)], with_(extq=True, blocking=True, run=False), [],
                 id="blocking-replaces-run-phase"),
    pytest.param([("_isExternalQueueBlocking", True), ("_isExternalQueueEnabled", False)], NEW, [],
                 id="queue-off-ends-blocking"),
    pytest.param([("_isRunPhaseEnabled", False), ("_isExternalQueueBlocking", False)], NEW, [],
                 id="blocking-off-enables-run-phase"),
    pytest.param([("_isSyncTask", True), ("_isExternalQueueBlocking", True)], INVALID, [Code.UE_00179],
                 id="sync-then-blocking"),
    pytest.param([("_isExternalQueueBlocking", True), ("_isSyncTask", True)], INVALID, [Code.UE_00179],
                 id="blocking-then-sync"),
    pytest.param([("_runPhaseFrequencyMS", 0), ("_isExternalQueueBlocking", True)],
                 with_(extq=True, blocking=True, run=False), [], id="blocking-ends-single-cycle"),
    pytest.param([("_isExternalQueueBlocking", True), ("_runPhaseFrequencyMS", 0)],
                 with_(extq=True, blocking=True, run=False), [], id="blocking-ignores-zero"),
    pytest.param([("_isExternalQueueBlocking", True), ("_runPhaseFrequencyMS", 0.0004)],
                 with_(extq=True, blocking=True, run=False), [], id="blocking-ignores-zero-seconds"),
    pytest.param([("_isExternalQueueBlocking", True), ("_runPhaseFrequencyMS", 20)],
                 with_(extq=True, blocking=True, run=False, freq=20), [], id="blocking-takes-twenty"),
    pytest.param([("_isSyncTask", True), ("_isSyncTask", False), ("_isExternalQueueBlocking", True)],
                 with_(extq=True, blocking=True, run=False), [], id="former-sync-may-block"),
]


@pytest.mark.parametrize("steps, expected, errors", SETTINGS)
def test_settings_of_an_open_profile(steps, expected, errors, reported):
    p = P()
    reported()
    setattrs(p, *steps)
    assert state(p) == expected
    assert reported() == [c.toSInt for c in errors]


SECONDS = [
    pytest.param("_runPhaseFrequencyMS", 0.25, 250, None, id="freq-quarter-second"),
    pytest.param("_runPhaseFrequencyMS", 0.05, 50, None, id="freq-fifty-ms"),
    pytest.param("_runPhaseFrequencyMS", 0.0004, 0, None, id="freq-truncated-to-zero"),
    pytest.param("_runPhaseFrequencyMS", -0.0004, 0, None, id="freq-negative-truncated-toward-zero"),
    pytest.param("_runPhaseFrequencyMS", 0, 0, None, id="freq-zero"),
    pytest.param("_runPhaseFrequencyMS", 10 ** 30, 10 ** 30, None, id="freq-beyond-64-bits"),
    pytest.param("_runPhaseFrequencyMS", True, True, None, id="freq-boolean-as-given"),
    pytest.param("_runPhaseFrequencyMS", "100", None, (Code.UE_00181, "str"), id="freq-text"),
    pytest.param("_runPhaseFrequencyMS", None, None, (Code.UE_00181, "NoneType"), id="freq-none"),
    pytest.param("_runPhaseFrequencyMS", -1, None, (Code.UE_00182, "-1"), id="freq-negative"),
    pytest.param("_runPhaseFrequencyMS", -0.002, None, (Code.UE_00182, "-2"), id="freq-negative-seconds"),
    pytest.param("_runPhaseFrequencyMS", math.nan, None, (Code.UE_00181, "float"), id="freq-nan"),
    pytest.param("_runPhaseFrequencyMS", math.inf, None, (Code.UE_00181, "float"), id="freq-infinite"),
    pytest.param("_runPhaseFrequencyMS", -math.inf, None, (Code.UE_00181, "float"), id="freq-minus-infinite"),
    pytest.param("_runPhaseMaxProcessingTimeMS", 0.0015, 1, None, id="mpt-seconds"),
    pytest.param("_runPhaseMaxProcessingTimeMS", 1, 1, None, id="mpt-one"),
    pytest.param("_runPhaseMaxProcessingTimeMS", 0, None, (Code.UE_00184, "0"), id="mpt-zero"),
    pytest.param("_runPhaseMaxProcessingTimeMS", 0.0004, None, (Code.UE_00184, "0"), id="mpt-below-one-ms"),
    pytest.param("_runPhaseMaxProcessingTimeMS", "5", None, (Code.UE_00183, "str"), id="mpt-text"),
    pytest.param("_runPhaseMaxProcessingTimeMS", math.nan, None, (Code.UE_00183, "float"), id="mpt-nan"),
]


@pytest.mark.parametrize("name, value, stored, refusal", SECONDS)
def test_timing_settings(name, value, stored, refusal, reported, capsys):
    p = P()
    reported()
    setattr(p, name, value)
    if refusal is None:
        assert getattr(p, name) == stored and type(getattr(p, name)) is type(stored)
        assert p._isValid and reported() == []
        return
    out = capsys.readouterr().out
    code, shown = refusal
    assert [int(c) for c in re.findall(r"XERR\((-?\d+)\)", out)] == [code.toSInt]
    assert f"{shown}" in out
    assert state(p) == INVALID


# ---- Frozen and invalid profiles.

ALL_SETTINGS = [
    ("_isPrivilegedTask", True), ("_isSyncTask", True), ("_aliasName", "x"), ("_isRunPhaseEnabled", False),
    ("_isSetupPhaseEnabled", True), ("_isTeardownPhaseEnabled", True), ("_isExternalQueueEnabled", True),
    ("_isExternalQueueBlocking", True), ("_runPhaseFrequencyMS", 7), ("_runPhaseMaxProcessingTimeMS", 7),
]


@pytest.mark.parametrize("name, value", [pytest.param(n, v, id=n) for n, v in ALL_SETTINGS])
def test_a_frozen_profile_refuses_every_setting_once(name, value, reported):
    p = P()
    p._Freeze()
    reported()
    setattr(p, name, value)
    assert state(p) == with_(frozen=True)
    assert reported() == [Code.UE_00185.toSInt]


@pytest.mark.parametrize("name, value", [pytest.param(n, v, id=n) for n, v in ALL_SETTINGS])
def test_an_invalid_profile_ignores_every_setting(name, value, reported):
    p = P()
    p._CleanUp()
    reported()
    setattr(p, name, value)
    assert state(p) == INVALID and reported() == []


def test_freeze_check_and_clean_up(reported):
    p = P()
    p._Freeze()
    reported()
    assert p._CheckFreezeState() is False and p._CheckFreezeState() is False
    assert reported() == [Code.UE_00185.toSInt] * 2
    p._SetMainXTask(True)
    assert p._isMainTask is False and reported() == [Code.UE_00185.toSInt]
    p._CleanUp()
    p._CleanUp()
    assert p._CheckFreezeState() is False and state(p) == INVALID and reported() == []
    p._SetMainXTask(True)
    p._Freeze()
    assert state(p) == INVALID and reported() == []


def test_main_task_mark():
    p = P()
    p._SetMainXTask(True)
    p._SetMainXTask(True)
    assert state(p) == with_(main=True)
    p._SetMainXTask(False)
    assert state(p) == NEW


@pytest.mark.parametrize("name", ["_isExternalQueueEnabled", "_isExternalQueueBlocking"])
@pytest.mark.parametrize("value", [True, False])
def test_queue_settings_need_messaging(name, value, messaging_off, reported):
    p = P()
    reported()
    setattr(p, name, value)
    assert state(p) == INVALID and reported() == []


def test_registry_warns_only_while_messaging_is_off():
    assert _FwSSCommon._WarnOnDisabledSubsysMsg() is False
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        assert _FwSSCommon._WarnOnDisabledSubsysMsg(annexID_=T.eMisc_Shared_Disabled_Subsys_Msg) is True
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)


def test_timing_settings_work_without_messaging(messaging_off):
    p = P()
    p._runPhaseFrequencyMS, p._runPhaseMaxProcessingTimeMS = 30, 20
    assert state(p) == with_(freq=30, mpt=20)


# ---- Freezing.

FREEZES = [
    pytest.param([], True, None, id="new-profile"),
    pytest.param([("_isRunPhaseEnabled", False)], True, (False, False, False), id="no-run-phase-no-queue"),
    pytest.param([("_isRunPhaseEnabled", False)], False, None, id="unchecked"),
    pytest.param([("_isExternalQueueBlocking", True), ("_isRunPhaseEnabled", True)], True, (True, True, True),
                 id="run-phase-beside-blocking-queue"),
    pytest.param([("_isExternalQueueBlocking", True)], True, None, id="blocking-queue-alone"),
]


@pytest.mark.parametrize("steps, check, warned", FREEZES)
def test_freeze_warns_on_a_mismatch_and_freezes_all_the_same(steps, check, warned, capsys):
    p = P()
    setattrs(p, *steps)
    capsys.readouterr()
    p._Freeze(check)
    out = capsys.readouterr().out
    expected = "" if warned is None else _FwTDbCore.GetText(T.eLogMsg_XTaskCfgBase_TID_010).format(*warned)
    assert (expected in out and "XWNG" in out) if warned else "XWNG" not in out
    assert p._isFrozen is True
    p._Freeze()
    assert capsys.readouterr().out == ""


# ---- Copy and assignment.

FOREIGN_DEFAULTS = dict(isValid=True, isFrozen=False, isMainTask=False, isSyncTask=False, isPrivilegedTask=False,
                        isRunPhaseEnabled=True, isSetupPhaseEnabled=False, isTeardownPhaseEnabled=False,
                        isExternalQueueEnabled=False, isExternalQueueBlocking=False, aliasName=None,
                        runPhaseFrequencyMS=100, runPhaseMaxProcessingTimeMS=50)


def foreign_config(**values):
    """The API's own kind of configuration: another implementation of the interface."""
    return type("ApiConfig", (_ITaskConfig,), {**FOREIGN_DEFAULTS, **values})()


def configured(*steps):
    c = C()
    setattrs(c, *steps)
    return c


CLONES = [
    pytest.param([], NEW, id="new"),
    pytest.param([("_runPhaseFrequencyMS", 100)], NEW, id="chosen-default-frequency"),
    pytest.param([("_isSyncTask", True)], with_(sync=True, freq=0, single=True), id="sync"),
    pytest.param([("_isExternalQueueBlocking", True)], with_(extq=True, blocking=True, run=False), id="blocking"),
    pytest.param([("_aliasName", "w1"), ("_isPrivilegedTask", True), ("_runPhaseMaxProcessingTimeMS", 9)],
                 with_(alias="w1", priv=True, mpt=9), id="alias-and-values"),
]


@pytest.mark.parametrize("steps, expected", CLONES)
def test_clone(steps, expected, reported):
    p = P()
    setattrs(p, *steps)
    reported()
    copy = p._Clone()
    assert type(copy) is P and copy is not p
    assert state(copy) == expected and reported() == []


def test_clone_while_messaging_is_off_leaves_the_queue():
    p = P()
    p._isExternalQueueBlocking = True
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        copy = p._Clone()
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    assert state(copy) == with_(run=False)


def test_clone_keeps_the_default_frequency_mark():
    fresh, chosen = P(), P()
    chosen._runPhaseFrequencyMS = 100
    a, b = fresh._Clone(), chosen._Clone()
    a._isSyncTask = b._isSyncTask = True
    assert (a._runPhaseFrequencyMS, b._runPhaseFrequencyMS) == (0, 100)


def test_clone_of_frozen_main_and_invalid_profiles(reported):
    p = P()
    p._SetMainXTask(True)
    p._Freeze()
    reported()
    copy = p._Clone()
    assert state(copy) == with_(frozen=True) and reported() == []
    p._CleanUp()
    assert state(p._Clone()) == NEW


@pytest.mark.parametrize("make_source, expected", [
    pytest.param(lambda: configured(("isSyncTask", 1), ("aliasName", "a1"), ("runPhaseFrequencyMS", 0.02)),
                 with_(sync=True, alias="a1", freq=20), id="ours"),
    pytest.param(lambda: configured(("isExternalQueueBlocking", True)), with_(extq=True, blocking=True, run=False),
                 id="ours-blocking"),
    pytest.param(lambda: foreign_config(isPrivilegedTask="yes", aliasName="f1", runPhaseMaxProcessingTimeMS=7),
                 with_(priv=True, alias="f1", mpt=7), id="foreign"),
    pytest.param(lambda: foreign_config(aliasName=42), with_(alias="42"), id="foreign-alias-as-text"),
    pytest.param(lambda: foreign_config(aliasName="has space"), INVALID, id="foreign-refused-alias"),
    pytest.param(lambda: foreign_config(runPhaseFrequencyMS="fast"), INVALID, id="foreign-refused-frequency"),
    pytest.param(lambda: foreign_config(isFrozen=True, isRunPhaseEnabled=False), with_(frozen=True),
                 id="frozen-source-run-phase-back-with-queue-off"),
])
@pytest.mark.parametrize("target", [P, C], ids=["profile", "configuration"])
def test_assignment(make_source, expected, target, capsys):
    t = target()
    result = t._AssignProfile(make_source())
    assert "XWNG" not in capsys.readouterr().out
    assert type(result) is P and (result is t if target is P else result._isValid == t.isValid)
    assert state(result) == expected


def test_assignment_without_alias_leaves_none():
    t = P()
    t._aliasName = "old"
    assert t._AssignProfile(C())._aliasName is None


@pytest.mark.parametrize("rhs", [
    pytest.param(None, id="none"), pytest.param("text", id="no-configuration"),
    pytest.param(P(), id="bare-profile"),
    pytest.param(foreign_config(isValid=False), id="invalid-foreign"),
])
def test_assignment_refused_quietly(rhs, reported):
    t = P()
    reported()
    assert t._AssignProfile(rhs) is None and state(t) == NEW and reported() == []


def test_assignment_refused_by_frozen_or_invalid_target(reported):
    frozen, invalid = P(), P()
    frozen._Freeze()
    invalid._CleanUp()
    reported()
    assert frozen._AssignProfile(C()) is None and reported() == [Code.UE_00185.toSInt]
    assert invalid._AssignProfile(C()) is None and reported() == []


def test_assignment_while_messaging_is_off_keeps_the_queue(messaging_off):
    t = P()
    assert t._AssignProfile(foreign_config(isExternalQueueEnabled=True, isExternalQueueBlocking=True,
                                          isRunPhaseEnabled=False)) is t
    assert state(t) == with_(run=False)


def test_assignment_freezes_without_the_mismatch_check(messaging_off, capsys):
    t = P()
    assert t._AssignProfile(foreign_config(isFrozen=True, isRunPhaseEnabled=False)) is t
    assert state(t) == with_(run=False, frozen=True) and "XWNG" not in capsys.readouterr().out


def test_assignment_of_the_default_frequency_clears_its_mark():
    t = P()
    t._AssignProfile(C())
    t._isSyncTask = True
    assert t._runPhaseFrequencyMS == 100


# ---- Text form.

def rows(values, messaging=True):
    labels = [2, 3, 11, 5, 14, 6, 7, 4, 8, 9, 10, 12, 13]
    pairs = [(l, v) for l, v in zip(labels, values) if messaging or l not in (8, 9, 10)]
    row = _FwTDbCore.GetText(T.eXTaskCfgBase_ToString_15)
    return _FwTDbCore.GetText(T.eXTaskCfgBase_ToString_01) + "".join(
        row.format(_FwTDbCore.GetText(getattr(T, f"eXTaskCfgBase_ToString_{l:02d}")), v) for l, v in pairs)


NEW_ROWS = ["None", "False", "False", "False", "True", "False", "False", "True", "False", "False", "False", "100", "50"]


@pytest.mark.parametrize("steps, values", [
    pytest.param([], NEW_ROWS, id="new"),
    pytest.param([("_isSyncTask", True), ("_aliasName", "w")],
                 ["w", "False", "True", "False", "True", "False", "False", "False", "False", "False", "False", "0", "50"],
                 id="sync"),
    pytest.param([("_aliasName", "bad name")],
                 ["None", "False", "False", "False", "False", "False", "False", "True", "False", "False", "False", "-1",
                  "None"], id="invalid"),
])
def test_text_form(steps, values):
    p = P()
    setattrs(p, *steps)
    assert p._ToString() == str(p) == rows(values)


def test_text_form_without_messaging(messaging_off):
    assert str(P()) == rows(NEW_ROWS, messaging=False)
    assert rows(NEW_ROWS, messaging=False).count("\n") == 10


# ---- The configuration over the profile.

def test_configuration_defaults():
    c = C()
    assert isinstance(c, _ITaskConfig)
    assert (c.isValid, c.isFrozen, c.isRunPhaseEnabled, c.isCyclicRunPhase, c.isSingleCycleRunPhase) == (
        True, False, True, True, False)
    assert (c.runPhaseFrequencyMS, c.runPhaseMaxProcessingTimeMS, c.aliasName) == (100, 50, None)
    assert not any((c.isMainTask, c.isPrivilegedTask, c.isSyncTask, c.isSetupPhaseEnabled, c.isTeardownPhaseEnabled,
                    c.isInternalQueueEnabled, c.isExternalQueueEnabled, c.isExternalQueueBlocking))
    assert (C.GetDefaultRunPhaseFrequencyMS(), C.GetDefaultRunPhaseMaxProcessingTimeMS()) == (100, 50)


@pytest.mark.parametrize("value, stored", [
    pytest.param("x", True, id="text"), pytest.param(7, True, id="seven"), pytest.param(0, False, id="zero"),
    pytest.param("", False, id="empty-text"), pytest.param([], False, id="empty-list"),
])
@pytest.mark.parametrize("name", ["isPrivilegedTask", "isSyncTask", "isSetupPhaseEnabled", "isTeardownPhaseEnabled",
                                  "isExternalQueueEnabled", "isExternalQueueBlocking"])
def test_configuration_flag_setters_take_the_truth_value(name, value, stored):
    c = C()
    setattr(c, name, value)
    assert getattr(c, name) is stored


def test_configuration_publishes_no_run_phase_setter():
    with pytest.raises(AttributeError):
        C().isRunPhaseEnabled = False


def test_configuration_forwards_values_and_operations(reported):
    c = C()
    c.runPhaseFrequencyMS = 0.5
    c.aliasName = "cfg"
    assert (c.runPhaseFrequencyMS, c.aliasName) == (500, "cfg")
    assert c.ToString() == str(c) and "cfg" in c.ToString()
    copy = c.CloneProfile()
    assert type(copy) is P and copy._isValid and not hasattr(copy, "isValid") and copy._aliasName == "cfg"
    c._SetMainXTask(True)
    assert c.isMainTask is True
    c._Freeze()
    reported()
    assert c.isFrozen and c._CheckFreezeState() is False and reported() == [Code.UE_00185.toSInt]
    c.isPrivilegedTask = True
    assert c.isPrivilegedTask is False and reported() == [Code.UE_00185.toSInt]
    assert c.CloneProfile()._isFrozen is True
    c._CleanUp()
    c._CleanUp()
    assert (c.isValid, c.isSingleCycleRunPhase, c.isCyclicRunPhase, c.runPhaseFrequencyMS) == (False, False, True, -1)
    assert state(c.CloneProfile()) == NEW
    assert c._AssignProfile(C()) is None and c._CheckFreezeState() is False and reported() == []


def test_configuration_assignment_answers_its_profile():
    c = C()
    prf = c._AssignProfile(foreign_config(aliasName="api"))
    assert type(prf) is P and prf._aliasName == "api" and c.aliasName == "api"
    assert c._AssignProfile(object()) is None


def test_a_raising_text_form_still_refuses_the_alias(reported):
    class Weird:
        def __str__(self):
            raise RuntimeError("no text")
    p = P()
    reported()
    p._aliasName = Weird()
    assert state(p) == INVALID and reported() == [Code.UE_00267.toSInt]


def test_unconstructed_instances_raise_type_error():
    with pytest.raises(TypeError):
        P.__new__(P)._isValid
    with pytest.raises(TypeError):
        C.__new__(C).isValid
