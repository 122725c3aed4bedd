"""The API's task configuration object: its defaults, the truth values its flag setters
pass on, the neutral answers once a setting was refused, freezing by assignment, the
copy's type, the seconds conversion and the two factories' refusals."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _ITaskConfig
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskCfgBase, _XTaskSetupImpl
from velmorrte._zolng._rfwg.gbindae import _XTaskConfig

QUERIES = ("isValid", "isFrozen", "isMainTask", "isPrivilegedTask", "isSyncTask", "aliasName", "isRunPhaseEnabled",
           "isSetupPhaseEnabled", "isTeardownPhaseEnabled", "isInternalQueueEnabled", "isExternalQueueEnabled",
           "isExternalQueueBlocking", "isCyclicRunPhase", "isSingleCycleRunPhase", "runPhaseFrequencyMS",
           "runPhaseMaxProcessingTimeMS")
NEW = dict(isValid=True, isFrozen=False, isMainTask=False, isPrivilegedTask=False, isSyncTask=False, aliasName=None,
           isRunPhaseEnabled=True, isSetupPhaseEnabled=False, isTeardownPhaseEnabled=False,
           isInternalQueueEnabled=False, isExternalQueueEnabled=False, isExternalQueueBlocking=False,
           isCyclicRunPhase=True, isSingleCycleRunPhase=False, runPhaseFrequencyMS=100, runPhaseMaxProcessingTimeMS=50)
# Every flag False but the cyclic one, which is the negation of the single-cycle answer.
INVALID = {**{q: False for q in QUERIES}, "aliasName": None, "isCyclicRunPhase": True, "runPhaseFrequencyMS": -1,
           "runPhaseMaxProcessingTimeMS": None}
FLAG_SETTERS = ("isPrivilegedTask", "isSyncTask", "isSetupPhaseEnabled", "isTeardownPhaseEnabled",
                "isExternalQueueEnabled", "isExternalQueueBlocking")


def answers(cfg):
    return {q: getattr(cfg, q) for q in QUERIES}


def test_a_new_object_has_the_defaults_and_is_a_task_configuration():
    cfg = _XTaskConfig()
    assert answers(cfg) == NEW
    assert isinstance(cfg, _ITaskConfig) and not isinstance(cfg, _XTaskSetupImpl)
    assert _XTaskConfig.__bases__ == (_ITaskConfig,)


def test_default_values_need_no_object():
    assert (_XTaskConfig.GetDefaultRunPhaseFrequencyMS(), _XTaskConfig.GetDefaultRunPhaseMaxProcessingTimeMS()) == (100, 50)


class Truthy:
    def __bool__(self):
        return True


class Raising:
    def __bool__(self):
        raise ZeroDivisionError


@pytest.mark.parametrize("name", FLAG_SETTERS)
@pytest.mark.parametrize("value, expected", [
    pytest.param("x", True, id="non-empty-string"), pytest.param(Truthy(), True, id="own-truth"),
    pytest.param(7, True, id="int"), pytest.param([], False, id="empty-list"), pytest.param(None, False, id="none"),
])
def test_flag_setters_pass_the_truth_value(reported, name, value, expected):
    cfg = _XTaskConfig()
    reported()
    setattr(cfg, name, value)
    assert getattr(cfg, name) is expected and cfg.isValid is True
    assert reported() == []


@pytest.mark.parametrize("name", FLAG_SETTERS)
def test_a_raising_truth_test_reaches_the_caller_and_changes_nothing(name):
    cfg = _XTaskConfig()
    with pytest.raises(ZeroDivisionError):
        setattr(cfg, name, Raising())
    assert answers(cfg) == NEW


@pytest.mark.parametrize("name, value, freq, mpt", [
    pytest.param("runPhaseFrequencyMS", 0.25, 250, 50, id="frequency-float-seconds"),
    pytest.param("runPhaseFrequencyMS", 30, 30, 50, id="frequency-int-ms"),
    pytest.param("runPhaseMaxProcessingTimeMS", 0.0029, 100, 2, id="max-time-float-truncated"),
])
def test_values_in_float_seconds_or_int_ms(name, value, freq, mpt):
    cfg = _XTaskConfig()
    setattr(cfg, name, value)
    assert (cfg.runPhaseFrequencyMS, cfg.runPhaseMaxProcessingTimeMS) == (freq, mpt)


@pytest.mark.parametrize("name, value, code", [
    pytest.param("runPhaseFrequencyMS", -1, Code.UE_00182, id="negative-frequency"),
    pytest.param("runPhaseFrequencyMS", "10", Code.UE_00181, id="frequency-text"),
    pytest.param("runPhaseMaxProcessingTimeMS", 0, Code.UE_00184, id="max-time-zero"),
    pytest.param("aliasName", "a b", Code.UE_00267, id="alias-white-space"),
])
def test_after_a_refused_setting_answers_are_neutral_and_setters_silent(reported, name, value, code):
    cfg = _XTaskConfig()
    reported()
    setattr(cfg, name, value)
    assert reported() == [code.toSInt]
    assert answers(cfg) == INVALID
    for setter, again in [("isSyncTask", True), ("aliasName", "ok"), ("runPhaseFrequencyMS", -5)]:
        setattr(cfg, setter, again)
    assert answers(cfg) == INVALID and reported() == []
    clone = cfg.CloneProfile()
    assert clone._isValid is True and clone._runPhaseFrequencyMS == 100  # an invalid one's copy has the defaults


def test_assignment_from_a_frozen_configuration_freezes(reported):
    frozen = _XTaskSetupImpl()
    frozen.aliasName = "src"
    frozen._Freeze()
    cfg = _XTaskConfig()
    model = cfg._AssignProfile(frozen)
    assert isinstance(model, _XTaskCfgBase) and model._aliasName == "src"
    assert cfg.isFrozen is True and cfg.aliasName == "src"
    reported()
    cfg.isSyncTask = True
    assert reported() == [Code.UE_00185.toSInt] and cfg.isSyncTask is False
    assert cfg._AssignProfile(_XTaskConfig()) is None  # a frozen one refuses further assignments


def test_assignment_of_what_is_no_configuration_answers_none():
    cfg = _XTaskConfig()
    assert cfg._AssignProfile(object()) is None and cfg._AssignProfile(None) is None
    assert answers(cfg) == NEW


def test_the_copy_is_a_model_and_nothing_marks_the_object_main():
    cfg = _XTaskConfig()
    cfg.aliasName = "copied"
    clone = cfg.CloneProfile()
    assert type(clone) is _XTaskCfgBase and clone._aliasName == "copied"
    assert cfg.isMainTask is False and not hasattr(cfg, "_SetMainXTask")


def test_text_forms_are_those_of_the_configuration():
    cfg = _XTaskConfig()
    cfg.aliasName = "shown"
    impl = _XTaskSetupImpl()
    impl.aliasName = "shown"
    assert str(cfg) == cfg.ToString() == str(impl) and "shown" in str(cfg)


def test_the_runtime_copies_the_public_settings():
    cfg = _XTaskConfig()
    cfg.isSyncTask, cfg.isPrivilegedTask, cfg.aliasName, cfg.runPhaseMaxProcessingTimeMS = True, "y", "copy", 0.01
    ext = _XTaskSetupExt(cfg)
    assert (ext.isSyncTask, ext.isPrivilegedTask, ext.aliasName, ext.runPhaseFrequencyMS,
            ext.runPhaseMaxProcessingTimeMS) == (True, True, "copy", 0, 10)
    assert answers(cfg)["isMainTask"] is False


SYNC = {**NEW, "isSyncTask": True, "isCyclicRunPhase": False, "isSingleCycleRunPhase": True, "runPhaseFrequencyMS": 0}


@pytest.mark.parametrize("factory, kwargs, expected", [
    pytest.param(_XTaskConfig._CreateSyncTaskProfile, {}, SYNC, id="sync-defaults"),
    pytest.param(_XTaskConfig._CreateAsyncTaskProfile, {}, NEW, id="async-defaults"),
    pytest.param(_XTaskConfig._CreateSyncTaskProfile, {"runFreqMS_": 0.25},
                 {**SYNC, "isCyclicRunPhase": True, "isSingleCycleRunPhase": False, "runPhaseFrequencyMS": 250},
                 id="sync-float-seconds"),
    pytest.param(_XTaskConfig._CreateAsyncTaskProfile, {"runFreqMS_": 0.25}, {**NEW, "runPhaseFrequencyMS": 250},
                 id="async-float-seconds"),
    pytest.param(_XTaskConfig._CreateAsyncTaskProfile, {"alias_": "w1", "bPrivileged_": 1},
                 {**NEW, "aliasName": "w1", "isPrivilegedTask": True}, id="alias-and-privileged-as-1"),
])
def test_factories_answer_the_configuration_asked_for(reported, factory, kwargs, expected):
    reported()
    cfg = factory(**kwargs)
    assert type(cfg) is _XTaskConfig and answers(cfg) == expected
    assert reported() == []


@pytest.mark.parametrize("factory", [_XTaskConfig._CreateSyncTaskProfile, _XTaskConfig._CreateAsyncTaskProfile],
                         ids=["sync", "async"])
@pytest.mark.parametrize("kwargs, codes", [
    pytest.param({"runFreqMS_": -3}, [Code.UE_00182], id="negative-frequency"),
    pytest.param({"alias_": "no way"}, [Code.UE_00267], id="refused-alias"),
    pytest.param({"bPrivileged_": "yes"}, [], id="privileged-neither-true-nor-false"),
])
def test_factories_refuse_with_none(reported, factory, kwargs, codes):
    reported()
    assert factory(**kwargs) is None
    assert reported() == [c.toSInt for c in codes]


def test_sync_factory_refuses_a_frequency_of_none(reported):
    reported()
    assert _XTaskConfig._CreateSyncTaskProfile(runFreqMS_=None) is None
    assert reported() == [Code.UE_00181.toSInt]


def test_factories_take_their_arguments_by_position():
    cfg = _XTaskConfig._CreateSyncTaskProfile("pos", True, 5)
    assert (cfg.aliasName, cfg.isPrivilegedTask, cfg.runPhaseFrequencyMS) == ("pos", True, 5)
