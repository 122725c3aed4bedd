"""The start options as the start call hands them over: option strings in, the start
options' answers out, refusals reported under their codes; the shared option table,
reader and usage text; the option records and ids."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.config import fwschoicesimpl as sc
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

Options = sc._FwSChoicesImpl
PASS = 4711


@pytest.fixture(scope="module")
def rules():
    return _FwStartupRules(PASS)


@pytest.fixture
def make(rules, reported):
    """Start options over a list; the reports of earlier steps are dropped first."""
    reported()
    return lambda startOptions: Options(PASS, rules, startOptions)


# (option strings, (valid, log_level, fw_log_level, no timestamp, no highlighting,
#  no call stack, preamble suppressed), reported codes)
DEFAULTS = (True, "info", "error", False, False, False, True)
INVALID = (False, None, None, False, False, False, False)
CASES = [
    pytest.param(None, DEFAULTS, [], id="none"),
    pytest.param([], DEFAULTS, [], id="empty"),
    pytest.param(["--log-level", "debug"], (True, "debug", "error", False, False, False, True), [], id="user-level"),
    pytest.param(["--log-level=trace"], (True, "trace", "error", False, False, False, True), [], id="user-level-joined"),
    pytest.param(["--fw-log-level", "warning"], (True, "info", "warning", False, False, False, False), [],
                 id="fw-level-not-silent"),
    pytest.param(["--fw-log-level", "warning", "--suppress-start-preamble"],
                 (True, "info", "warning", False, False, False, True), [], id="preamble-switch"),
    pytest.param(["--fw-log-level", "fatal"], DEFAULTS[:2] + ("fatal",) + DEFAULTS[3:], [], id="fw-level-fatal-silent"),
    pytest.param(["--disable-log-timestamp", "--disable-log-highlighting", "--disable-log-callstack"],
                 (True, "info", "error", True, True, True, True), [], id="three-switches"),
    pytest.param(["--disable-log-timestamp", "--disable-log-timestamp"], (True, "info", "error", True, False, False, True),
                 [], id="switch-twice"),
    pytest.param(["--log-level", "info", "--log-level", "kpi"], (True, "kpi", "error", False, False, False, True), [],
                 id="last-value-wins"),
    pytest.param(["  --log-level\t", " debug "], (True, "debug", "error", False, False, False, True), [], id="stripped"),
    pytest.param(["--log-level", "debug", "#", "--fw-log-level", "trace"],
                 (True, "debug", "error", False, False, False, True), [], id="comment-ends-list"),
    pytest.param(["  # all of it", "--log-level", "debug"], DEFAULTS, [], id="comment-first"),
    pytest.param(["#", 42], DEFAULTS, [], id="not-examined-after-comment"),
    pytest.param(["--log-level", "#debug"], INVALID, [Code.UE_00191], id="value-cut-by-comment"),
    pytest.param(("--log-level", "debug"), INVALID, [Code.UE_00188], id="tuple-refused"),
    pytest.param("--log-level debug", INVALID, [Code.UE_00188], id="string-refused"),
    pytest.param(["--log-level", ""], INVALID, [Code.UE_00189], id="empty-entry"),
    pytest.param(["--log-level", "   "], INVALID, [Code.UE_00189], id="blank-entry"),
    pytest.param(["--log-level", 4], INVALID, [Code.UE_00189], id="entry-not-text"),
    pytest.param(["--unknown"], INVALID, [Code.UE_00191], id="unknown-option"),
    pytest.param(["debug"], INVALID, [Code.UE_00191], id="positional"),
    pytest.param(["--log-level", "verbose"], INVALID, [Code.UE_00191], id="bad-choice"),
    pytest.param(["--log-level", "Debug"], INVALID, [Code.UE_00191], id="choice-case-matters"),
    pytest.param(["--log-level"], INVALID, [Code.UE_00191], id="missing-value"),
    pytest.param(["--log"], INVALID, [Code.UE_00191], id="no-abbreviation"),
    pytest.param(["-h"], INVALID, [Code.UE_00191], id="no-help-option"),
    pytest.param(["--help"], INVALID, [Code.UE_00191], id="no-long-help"),
    pytest.param(["--disable-log-timestamp=yes"], INVALID, [Code.UE_00191], id="switch-with-value"),
]


def answers(options):
    return (options._isValid, options._userLogLevel, options._fwLogLevel, options._isLogTimestampDisabled,
            options._isLogHighlightingDisabled, options._isLogCallstackDisabled, options._isSuppressStartPreambleEnabled)


@pytest.mark.parametrize("startOptions, expected, codes_", CASES)
def test_option_strings_give_their_configuration(make, reported, codes, startOptions, expected, codes_):
    options = make(startOptions)
    assert answers(options) == expected
    assert reported() == codes(*codes_)
    assert options._isReleaseModeEnabled is True
    assert options._isUserSuppressFwWarningsEnabled is False


def test_a_refusal_leaves_the_reader_ready(make, reported, codes):
    assert not make(["--unknown"])._isValid
    assert make(["--log-level", "debug"])._userLogLevel == "debug"
    assert reported() == codes(Code.UE_00191)


def test_the_stored_list_is_new_and_the_callers_list_stays(make):
    given = [" --log-level ", "debug", "#", "rest"]
    options = make(given)
    assert options._fwStartOptionsList == ["--log-level", "debug"]
    assert options._fwStartOptionsList is options._fwStartOptionsList
    assert given == [" --log-level ", "debug", "#", "rest"]


def test_list_subclass_is_a_list(make):
    class Words(list):
        pass
    assert make(Words(["--log-level", "kpi"]))._userLogLevel == "kpi"


def test_the_owner_release_empties_the_list_once(make):
    options = make(["--log-level", "debug"])
    held = options._fwStartOptionsList
    options.CleanUp()  # banned: nothing
    assert options._isValid
    options.CleanUpByOwnerRequest(PASS + 1)
    assert options._isValid
    options.CleanUpByOwnerRequest(PASS)
    assert held == []
    assert answers(options) == INVALID
    assert options._fwStartOptionsList is None
    assert options._myPPass is None
    options.CleanUpByOwnerRequest(PASS)  # nothing more
    assert options._ToString() is None


def test_a_failed_construction_released_itself(make):
    options = make(["--unknown"])
    assert options._myPPass is None and options._isCUB is None
    assert options._fwStartOptionsList is None
    assert options._ToString() is None


@pytest.mark.parametrize("level, expected", [
    pytest.param(_ELogLevel.eFatal, True, id="fatal"),
    pytest.param(_ELogLevel.eWarning, True, id="warning"),
    pytest.param(_ELogLevel.eDebug, True, id="debug"),
    pytest.param(_ELogLevel.eTrace, False, id="trace"),
    pytest.param(5, False, id="plain-integer"),
    pytest.param("debug", False, id="text"),
    pytest.param(None, False, id="none"),
])
def test_fw_level_encloses(make, level, expected):
    assert make(["--fw-log-level", "debug"])._IsFwLogLevelEnabled(level) is expected


@pytest.mark.parametrize("level, silent", [
    pytest.param("fatal", True, id="fatal"), pytest.param("error", True, id="error"),
    pytest.param("warning", False, id="warning"), pytest.param("trace", False, id="trace")])
def test_silent_framework_level_forces_the_preamble_off(make, level, silent):
    options = make(["--fw-log-level", level])
    assert options._IsSilentFwLogLevel() is silent
    assert options._isSuppressStartPreambleEnabled is silent


def test_an_invalid_object_answers_neutrally(make):
    options = make(("x",))
    assert options._IsSilentFwLogLevel() is False
    assert options._IsFwLogLevelEnabled(_ELogLevel.eFatal) is False
    assert options._ToString() is None
    assert options.ToString() == ""


def test_a_valid_object_has_the_empty_text_form(make):
    assert make([])._ToString() == ""


def test_later_constructions_need_no_valid_rules(reported, codes):
    Options(PASS, _FwStartupRules(PASS), [])  # the table and the reader exist from here on
    reported()
    bad_rules = _FwStartupRules("not a pass")
    assert reported() == codes(Code.VFE_00486)
    assert Options(PASS, bad_rules, ["--log-level", "debug"])._isValid
    assert Options(PASS, object(), [])._isValid
    assert reported() == []


def test_a_pass_that_is_no_integer_is_refused(rules, reported, codes):
    reported()
    options = Options("pass", rules, [])
    assert not options._isValid
    assert reported() == codes(Code.VFE_00486)


def test_usage_lists_every_option_and_nothing_is_unsupported(make):
    make([])
    usage = Options._GetUsage()
    assert usage.startswith("usage: velmor ")
    for name in ("--log-level", "--fw-log-level", "--disable-log-timestamp", "--disable-log-highlighting",
                 "--disable-log-callstack", "--suppress-start-preamble"):
        assert name in usage
    assert Options._GetUnsupportedOptionsNameList() is None


def test_option_ids():
    ids = sc._EFwStartOptionID
    assert [(m.name, m.value) for m in ids] == [
        ("eUserLogLevel", 0), ("eFwLogLevel", 1), ("eDisableLogTimestamp", 2), ("eDisableLogHighlighting", 3),
        ("eDisableLogCallstack", 4), ("eSuppressStartPreamble", 5)]
    assert ids.eFwLogLevel.compactName == "FwLogLevel"
    assert issubclass(ids, sc._FwIntEnum)


def test_option_record_stores_what_it_is_given():
    spec = sc._FwStartOptionSpec("--x", False, "help")
    assert (spec.optionName, spec.optionDefault, spec.optionHelp, spec.isSupported, spec.optionChoices) == (
        "--x", False, "help", True, None)
    spec.optionChoices = ["a", "b"]
    spec.isSupported = False
    assert spec.optionChoices == ["a", "b"] and spec.isSupported is False
    with pytest.raises(AttributeError):
        spec.optionName = "--y"
    assert sc._FwStartOptionSpec(name_=1, default_=None, help_=None, bSupported_=0).isSupported == 0


def test_first_build_needs_valid_rules(run_fresh):
    run_fresh("""
        import sys, io
        from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl as Options
        from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
        out = io.StringIO(); sys.stdout = out
        bad = _FwStartupRules(1); bad.CleanUpByOwnerRequest(1)
        first = Options(1, bad, [])
        assert not first._isValid and Options._GetUsage() is None
        assert "error code -4009." in out.getvalue()
        second = Options(1, _FwStartupRules(1), ["--log-level", "debug"])
        assert second._isValid and second._userLogLevel == "debug" and Options._GetUsage()
    """)
