"""The start-up rules and configuration and the core subsystem configurations built
from them: validity, the values they pass on, the header formats, the single supervisor
configuration with its table, and every owner-protected release."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.config import fwssyssetup as ss
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartupsetup import _FwStartupSetup
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _ESubSysID
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

PASS = 31
OTHER = 32


def rules(bReleaseMode_=True):
    return _FwStartupRules(PASS, bReleaseMode_)


def invalid_rules():
    r = rules()
    r.CleanUpByOwnerRequest(PASS)
    return r


def setup_of(options=(), bReleaseMode_=True):
    r = rules(bReleaseMode_)
    return r, _FwStartupSetup(PASS, r, _FwSChoicesImpl(PASS, r, list(options)))


@pytest.fixture
def quiet(reported):
    reported()
    return reported


# ---- Start-up rules

def test_rules_are_valid_while_they_hold_their_pass():
    r = rules()
    assert (r.isValid, r._isReleaseModeEnabled, r._myPPass) == (True, True, PASS)
    assert rules(False)._isReleaseModeEnabled is False
    r.CleanUp()
    assert r.isValid
    r.CleanUpByOwnerRequest(PASS)
    assert not r.isValid


def test_rules_refuse_a_pass_that_is_no_integer(quiet, codes):
    assert not _FwStartupRules(1.5).isValid
    assert not _FwStartupRules(2 ** 70).isValid
    assert quiet() == codes(Code.VFE_00486, Code.VFE_00486)


# ---- Start-up configuration

# (silent framework level, timestamp, highlighting, call stack, user level, framework level)
@pytest.mark.parametrize("options, expected", [
    pytest.param([], (True, True, True, True, _ELogLevel.eInfo, _ELogLevel.eError), id="defaults"),
    pytest.param(["--disable-log-timestamp"], (True, False, True, True, _ELogLevel.eInfo, _ELogLevel.eError),
                 id="no-timestamp"),
    pytest.param(["--disable-log-highlighting", "--disable-log-callstack"],
                 (True, True, False, False, _ELogLevel.eInfo, _ELogLevel.eError), id="no-highlight-no-stack"),
    pytest.param(["--fw-log-level", "debug", "--log-level", "fatal"],
                 (False, True, True, True, _ELogLevel.eFatal, _ELogLevel.eDebug), id="levels"),
])
def test_startup_setup_answers_from_its_inputs(options, expected):
    _, s = setup_of(options)
    assert s._isValid and s._isReleaseModeEnabled is True
    assert (s._isSilentFwLogLevel, s._isLogTimestampEnabled, s._isLogHighlightingEnabled, s._isLogCallstackEnabled,
            s._userLogLevel, s._fwLogLevel) == expected
    assert s._isUserSuppressFwWarningsEnabled is False
    assert s._ToString() == ""


def test_startup_setup_release_mode_follows_the_rules():
    assert setup_of([], bReleaseMode_=False)[1]._isReleaseModeEnabled is False


NEUTRAL = (False, False, False, False, False, False, False, None, None)


def neutral_answers(s):
    return (s._isValid, s._isReleaseModeEnabled, s._isSilentFwLogLevel, s._isLogTimestampEnabled,
            s._isLogHighlightingEnabled, s._isLogCallstackEnabled, s._isUserSuppressFwWarningsEnabled, s._userLogLevel,
            s._fwLogLevel)


@pytest.mark.parametrize("make_inputs", [
    pytest.param(lambda: (invalid_rules(), _FwSChoicesImpl(PASS, rules(), [])), id="rules-invalid"),
    pytest.param(lambda: (rules(), _FwSChoicesImpl(PASS, rules(), ["--nope"])), id="options-invalid"),
    pytest.param(lambda: (rules(), None), id="options-none"),
    pytest.param(lambda: (object(), _FwSChoicesImpl(PASS, rules(), [])), id="rules-foreign"),
])
def test_startup_setup_invalid_inputs_release_it(quiet, make_inputs):
    s = _FwStartupSetup(PASS, *make_inputs())
    assert neutral_answers(s) == NEUTRAL
    assert s._ToString() is None and s._myPPass is None


def test_startup_setup_release_leaves_its_inputs(quiet):
    r, s = setup_of(["--fw-log-level", "error"])
    s.CleanUpByOwnerRequest(PASS)
    assert neutral_answers(s) == NEUTRAL
    assert r.isValid


def test_startup_setup_reads_the_options_anew():
    r = rules()
    options = _FwSChoicesImpl(PASS, r, ["--fw-log-level", "trace"])
    s = _FwStartupSetup(PASS, r, options)
    assert s._fwLogLevel is _ELogLevel.eTrace
    options.CleanUpByOwnerRequest(PASS)
    assert s._isValid and s._fwLogLevel is None


# ---- Subsystem configuration base

def test_base_accepts_members_only(quiet, codes):
    r, s = setup_of()
    assert ss._FwSSysConfigBase(PASS, _ESubSysID.eLogging, r, s).isValid
    config = ss._FwSSysConfigBase(PASS, 101, r, s)
    assert (config.isValid, config.subsystemID, config.fwStartupRules, config.fwStartupSetup) == (False, None, None, None)
    assert quiet() == codes(Code.VFE_00056)


def test_base_holds_and_drops_its_references(quiet):
    r, s = setup_of()
    config = ss._FwSSysConfigBase(PASS, _ESubSysID.eIPC, r, s)
    assert (config.subsystemID, config.fwStartupRules, config.fwStartupSetup) == (_ESubSysID.eIPC, r, s)
    assert config.fwStartupRules is r and config.fwStartupSetup is s
    assert config.ToString() == "_FwSSysConfigBase"
    config.CleanUp()
    assert config.isValid
    config.CleanUpByOwnerRequest(OTHER)
    assert config.isValid
    config.CleanUpByOwnerRequest(PASS)
    assert (config.isValid, config.subsystemID, config.fwStartupRules) == (False, None, None)
    assert config._ToString() is None
    assert r.isValid and s._isValid


def test_rejected_construction_runs_the_derived_hook_once_before_the_report(quiet, codes, capsys):
    seen = []

    class Logging(ss._SSConfigLogging):
        def _CleanUpByOwnerRequest(self):
            seen.append(capsys.readouterr().out)
            super()._CleanUpByOwnerRequest()

    config = Logging(PASS, invalid_rules(), setup_of()[1])
    assert len(seen) == 1 and "error code" not in seen[0]
    assert not config.isValid and config.fwLogHeaderFormat is None
    assert quiet() == codes(Code.VFE_00056)


# ---- Log header format

PARTS = ["isUniqueIDEnabled", "isTimestampEnabled", "isTaskNameEnabled", "isTaskIDEnabled", "isFuncNameEnabled",
         "isFileNameEnabled", "isLineNoEnabled", "isCallstackEnabled", "isRaisedByInfoEnabled", "isExecUnitNumEnabled",
         "isErrorImpactEnabled", "isTaskExecutionPhaseEnabled"]
SHOWN_IN_RELEASE = {"isTimestampEnabled", "isTaskNameEnabled", "isCallstackEnabled", "isRaisedByInfoEnabled"}


def shown(fmt):
    return {part for part in PARTS if getattr(fmt, part)}


@pytest.mark.parametrize("bFW, bRelMode, expected", [
    pytest.param(True, True, SHOWN_IN_RELEASE, id="fw-release"),
    pytest.param(True, False, set(PARTS) - {"isTaskIDEnabled"}, id="fw-debug"),
    pytest.param(False, True, SHOWN_IN_RELEASE, id="user-release"),
    pytest.param(False, False, SHOWN_IN_RELEASE | {"isUniqueIDEnabled"}, id="user-debug"),
])
def test_header_format_defaults(bFW, bRelMode, expected):
    fmt = ss._LogHeaderFormat.CreateLogHeaderFormat(PASS, bFW, bRelMode)
    assert type(fmt) is ss._LogHeaderFormat
    assert shown(fmt) == expected
    assert fmt._isValid and fmt._ToString() == ""


@pytest.mark.parametrize("update, changes", [
    pytest.param({"callstack_": False}, {"isCallstackEnabled": False, "isRaisedByInfoEnabled": False}, id="stack-off"),
    pytest.param({"callstack_": False, "rbyinfo_": True}, {"isCallstackEnabled": False}, id="stack-off-raisedby-on"),
    pytest.param({"rbyinfo_": False}, {"isRaisedByInfoEnabled": False}, id="raisedby-alone"),
    pytest.param({}, {}, id="nothing"),
    pytest.param({"timestamp_": None}, {}, id="none-changes-nothing"),
    pytest.param({"taskID_": True}, {"isTaskIDEnabled": True}, id="task-id-on"),
])
def test_header_format_update(update, changes):
    fmt = ss._LogHeaderFormat(PASS, True, True)
    before = {part: getattr(fmt, part) for part in PARTS}
    fmt._Update(**update)
    assert {part: getattr(fmt, part) for part in PARTS} == {**before, **changes}


def test_header_format_update_is_keyword_only_and_release_clears_all():
    fmt = ss._LogHeaderFormat(PASS, True, True)
    with pytest.raises(TypeError):
        fmt._Update(True)
    fmt.CleanUpByOwnerRequest(PASS)
    assert [getattr(fmt, part) for part in PARTS] == [None] * 12
    assert not fmt._isValid and fmt._ToString() is None


# ---- Logging and IPC configurations

@pytest.mark.parametrize("options, bRelMode, fw_shown, user_shown", [
    pytest.param([], True, SHOWN_IN_RELEASE, SHOWN_IN_RELEASE, id="release-no-options"),
    pytest.param(["--disable-log-callstack"], True, {"isTimestampEnabled", "isTaskNameEnabled"},
                 {"isTimestampEnabled", "isTaskNameEnabled"}, id="no-call-stack"),
    pytest.param(["--disable-log-timestamp"], True, SHOWN_IN_RELEASE - {"isTimestampEnabled"},
                 SHOWN_IN_RELEASE - {"isTimestampEnabled"}, id="no-timestamp"),
    pytest.param([], False, set(PARTS) - {"isTaskIDEnabled"}, SHOWN_IN_RELEASE | {"isUniqueIDEnabled"}, id="debug-mode"),
    pytest.param(["--disable-log-callstack"], False,
                 set(PARTS) - {"isTaskIDEnabled", "isCallstackEnabled", "isRaisedByInfoEnabled"},
                 {"isUniqueIDEnabled", "isTimestampEnabled", "isTaskNameEnabled"}, id="debug-no-call-stack"),
])
def test_logging_configuration_formats(options, bRelMode, fw_shown, user_shown):
    r, s = setup_of(options, bRelMode)
    config = ss._SSConfigLogging(PASS, r, s)
    assert config.isValid and config.subsystemID is _ESubSysID.eLogging
    assert shown(config.fwLogHeaderFormat) == fw_shown
    assert shown(config.userLogHeaderFormat) == user_shown
    assert config.isVmoExceptionReleaseModeEnabled is bRelMode
    assert config.ToString() == "_SSConfigLogging"


def test_logging_configuration_values_and_release():
    r, s = setup_of(["--log-level", "kpi", "--fw-log-level", "warning", "--disable-log-highlighting"])
    config = ss._SSConfigLogging(PASS, r, s)
    assert (config.userLogLevel, config.fwLogLevel, config.isLogHighlightingEnabled) == (
        _ELogLevel.eKPI, _ELogLevel.eWarning, False)
    fw, user = config.fwLogHeaderFormat, config.userLogHeaderFormat
    config.CleanUpByOwnerRequest(PASS)
    assert config.fwLogHeaderFormat is None and config.userLogHeaderFormat is None
    assert not fw._isValid and not user._isValid and config._ToString() is None
    assert s._isValid


def test_logging_entities():
    entities = ss._SSConfigLogging._ELoggingConfigEntityID
    assert entities.__qualname__ == "_SSConfigLogging._ELoggingConfigEntityID"
    assert [m.value for m in entities] == list(range(200, 209))
    assert entities(208).name == "eLogConfig__Setup" and entities(201).name == "eVmoException__ReleaseModeStatus"


def test_ipc_configuration_values(quiet):
    r, s = setup_of()
    config = ss._SSConfigIPC(PASS, r, s)
    assert (config.isValid, config.subsystemID) == (True, _ESubSysID.eIPC)
    assert (config.isLockResourceGuardEnabled, config.lcMonCyclicRunPauseTimespanMS,
            config.lcWardenRunCycleLoopTimespanMS, config.fwApiDirectorOnDisconnectTimespanMS) == (True, 50, 20, 100)
    assert config.ToString() == "" and config.isSilentFwLogLevel is True
    config.CleanUpByOwnerRequest(OTHER)
    assert config.isValid
    config.CleanUpByOwnerRequest(PASS)
    assert (config.isLockResourceGuardEnabled, config.lcMonCyclicRunPauseTimespanMS,
            config.lcWardenRunCycleLoopTimespanMS, config.fwApiDirectorOnDisconnectTimespanMS) == (None,) * 4
    assert config._ToString() is None and config.isSilentFwLogLevel is False


def test_ipc_silent_level_follows_the_setup():
    r, s = setup_of(["--fw-log-level", "info"])
    assert ss._SSConfigIPC(PASS, r, s).isSilentFwLogLevel is False


def test_ipc_rejected_reports_once_and_hooks_once(quiet, codes):
    calls = []

    class IPC(ss._SSConfigIPC):
        def _CleanUpByOwnerRequest(self):
            calls.append(1)
            super()._CleanUpByOwnerRequest()

    config = IPC(PASS, invalid_rules(), setup_of()[1])
    assert calls == [1] and config.lcWardenRunCycleLoopTimespanMS is None
    assert quiet() == codes(Code.VFE_00056)


def test_ipc_entities():
    entities = ss._SSConfigIPC._EIpcConfigEntityID
    assert [m.value for m in entities] == list(range(100, 115))
    assert entities(114) is entities.eApiXtorHelper__SetUp


# ---- Supervisor configuration

@pytest.fixture
def supervisor(quiet):
    r, s = setup_of()
    config = ss._SSConfigSupervisor(PASS, r, s)
    yield config
    config.CleanUpByOwnerRequest(PASS)


def test_supervisor_holds_the_two_configurations(supervisor, quiet):
    assert supervisor.isValid and supervisor.numSubsystems == 2
    logging, ipc = supervisor.subsystemConfigLogging, supervisor.subsystemConfigIPC
    assert type(logging) is ss._SSConfigLogging and type(ipc) is ss._SSConfigIPC
    assert supervisor.subsystemConfigSupervisor is supervisor
    assert supervisor.GetSubSystemConfig(_ESubSysID.eLogging) is logging
    assert supervisor.ToString() == "_SSConfigSupervisor:  #SSConfig=2"
    for other in (_ESubSysID.eCore, _ESubSysID.eErrH, _ESubSysID.eTmr, _ESubSysID.eMsg, _ESubSysID.eMP):
        assert supervisor.GetSubSystemConfig(other) is None
    assert quiet() == []


def test_supervisor_refuses_what_is_no_id(supervisor, quiet, codes):
    assert supervisor.GetSubSystemConfig(101) is None
    assert quiet() == codes(Code.VFE_00936)


def test_one_supervisor_at_a_time(supervisor, quiet, codes):
    r, s = setup_of()
    second = ss._SSConfigSupervisor(PASS, r, s)
    third = ss._SSConfigSupervisor(PASS, r, s)
    assert (second.isValid, second.numSubsystems, third.isValid) == (False, 0, False)
    assert quiet() == codes(Code.VFE_00934, Code.VFE_00934)
    assert supervisor.subsystemConfigIPC.lcWardenRunCycleLoopTimespanMS == 20


def test_release_frees_the_slot_and_the_configurations(quiet):
    r, s = setup_of()
    first = ss._SSConfigSupervisor(PASS, r, s)
    logging, ipc = first.subsystemConfigLogging, first.subsystemConfigIPC
    first.CleanUpByOwnerRequest(PASS)
    assert (first.numSubsystems, first.isValid, logging.isValid, ipc.isValid) == (0, False, False, False)
    assert first.GetSubSystemConfig(_ESubSysID.eLogging) is None and first._ToString() is None
    next_ = ss._SSConfigSupervisor(PASS, r, s)
    assert next_.isValid
    next_.CleanUpByOwnerRequest(PASS)
    assert quiet() == []


def test_supervisor_with_invalid_rules_creates_nothing(quiet, codes):
    config = ss._SSConfigSupervisor(PASS, invalid_rules(), setup_of()[1])
    assert (config.isValid, config.numSubsystems) == (False, 0)
    assert quiet() == codes(Code.VFE_00056)
