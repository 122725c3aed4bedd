"""basekinds as Python code sees it: enumeration bases, the override marker, the shared
enumerations, common definitions, version and system information."""
import enum
import pickle
import sys
import textwrap
import typing

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds as bk
from velmorrte.api import EExecutionCmdID

E = bk._EExecutionCmdID


def after_prelude(prelude, check):
    """A script that lets prelude prepare the host, imports basekinds as bk, then runs check."""
    return "\n".join([textwrap.dedent(prelude), "from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds as bk",
                      textwrap.dedent(check)])


# ---- Enumeration bases

def test_bases_derive_from_the_host_enumerations_and_declare_no_members():
    assert issubclass(bk._FwEnum, enum.Enum) and not issubclass(bk._FwEnum, int)
    assert issubclass(bk._FwIntEnum, enum.IntEnum)
    assert issubclass(bk._FwIntFlag, enum.IntFlag)
    assert all(len(base) == 0 for base in (bk._FwEnum, bk._FwIntEnum, bk._FwIntFlag))
    assert not hasattr(bk._FwIntFlag, "GetEnumsNum")


def test_python_subclass_of_fw_int_enum_counts_up_from_an_explicit_value():
    class _ETaskType(bk._FwIntEnum):
        eFirst = 211
        eSecond = enum.auto()
        eThird = enum.auto()

    class _EPlain(bk._FwEnum):
        eInject = enum.auto()
        eLogging = enum.auto()

    assert [t.value for t in _ETaskType] == [211, 212, 213]
    assert _ETaskType.eSecond == 212 and _ETaskType.eSecond + 1 == 213
    assert _ETaskType.eSecond.compactName == "Second"
    assert [p.value for p in _EPlain] == [1, 2] and _EPlain.eInject.compactName == "Inject"
    assert _ETaskType.GetEnumsNum() == 3 and _EPlain.GetEnumsNum() == 2


def _lc_kpi_ids():
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _ELcKpiID
    return _ELcKpiID


class _EWithAlias(bk._FwIntEnum):
    eOne = 1
    eTwo = 2
    eAlsoOne = 1


@pytest.mark.parametrize("enumeration, expected", [
    pytest.param(lambda: bk._FwEnum, 0, id="plain-base"),
    pytest.param(lambda: bk._FwIntEnum, 0, id="int-base"),
    pytest.param(_lc_kpi_ids, 22, id="lifecycle-kpi-ids"),
    pytest.param(lambda: bk._EDepInjCmd, 5, id="injection-commands"),
    pytest.param(lambda: _EWithAlias, 3, id="alias-counted"),
])
def test_get_enums_num_counts_the_enumeration_it_is_reached_through(enumeration, expected):
    cls = enumeration()
    assert cls.GetEnumsNum() == expected
    assert all(member.GetEnumsNum() == expected for member in cls)


class _EPhase(bk._FwIntFlag):
    ebfNone = 0
    ebfIdle = enum.auto()
    ebfRun = enum.auto()
    ebfStop = enum.auto()
    ebfHigh = 1 << 15
    ebfHigher = 1 << 14


def test_flag_auto_after_zero_takes_powers_of_two_and_operators_keep_the_class():
    assert [_EPhase.ebfIdle.value, _EPhase.ebfRun.value, _EPhase.ebfStop.value] == [1, 2, 4]
    for combined in (_EPhase.ebfIdle | _EPhase.ebfRun, _EPhase.ebfStop & _EPhase.ebfStop,
                     _EPhase.ebfIdle ^ _EPhase.ebfRun, ~_EPhase.ebfIdle):
        assert type(combined) is _EPhase
    assert _EPhase.ebfIdle.compactName == "bfIdle"


def test_compact_name_of_a_combination_loses_only_its_first_character():
    combined = _EPhase.ebfIdle | _EPhase.ebfStop
    assert combined.name == "ebfIdle|ebfStop"
    assert combined.compactName == "bfIdle|ebfStop"


class _EWide(bk._FwIntFlag):
    ebfLow = 1
    ebfBit63 = 1 << 63
    ebfBit64 = 1 << 64
    ebfBit200 = 1 << 200


@pytest.mark.parametrize("value, right, left", [
    pytest.param(_EPhase.ebfNone, -1, -1, id="zero"),
    pytest.param(_EPhase.ebfStop, 2, 2, id="single-bit"),
    pytest.param(_EPhase.ebfHigh | _EPhase.ebfHigher | _EPhase.ebfIdle, 0, 15, id="bits-15-14-0"),
    pytest.param(_EWide.ebfBit63, 63, 63, id="bit-63"),
    pytest.param(_EWide.ebfBit64 | _EWide.ebfBit63, 63, 64, id="bits-64-63"),
    pytest.param(_EWide.ebfBit200 | _EWide.ebfLow, 0, 200, id="bits-200-0"),
])
def test_bit_positions(value, right, left):
    assert (value.rightMostBitPosition, value.leftMostBitPosition) == (right, left)


# ---- override

def test_host_marker_returns_the_very_function():
    assert bk.override is typing.override

    def Run(self):
        return 1

    class Task:
        Run_ = bk.override(Run)

    assert Task.__dict__["Run_"] is Run and Run.__override__ is True


FALLBACK_CHECK = """
    import pytest
    assert bk.override.__name__ == "override"

    class Base:
        def __init__(self):
            self.calls = []

        def Run(self, a_, *args_, key_=None, **kwargs_):
            self.calls.append((a_, args_, key_, kwargs_))
            return a_

        def _Fail(self):
            raise KeyError("boom")

    class Task(Base):
        Run = bk.override(Base.Run)
        _Fail = bk.override(Base._Fail)

    assert Task.__dict__["Run"].__name__ == "FwDecoFunc"
    assert Task.__dict__["_Fail"].__name__ == "_FwDecoFunc"
    t = Task()
    assert t.Run(1, 2, key_=3, extra=4) == 1 and t.calls == [(1, (2,), 3, {"extra": 4})]
    assert Task.Run(t, 5) == 5
    with pytest.raises(KeyError, match="boom"):
        t._Fail()
    for args in ((), (Base.Run, Base.Run)):
        with pytest.raises(TypeError):
            bk.override(*args)
    with pytest.raises(AttributeError):
        bk.override(42)
"""


@pytest.mark.parametrize("prelude, gil_disabled", [
    pytest.param("import sys\ndel sys._is_gil_enabled", False, id="host-without-lock-query"),
    pytest.param("import typing\ndel typing.override", False, id="host-without-override"),
])
def test_fallback_marker_and_lock_query_come_together(run_fresh, prelude, gil_disabled):
    run_fresh(after_prelude(prelude, FALLBACK_CHECK + f"""
    assert bk._PyIsGilEnabled() is True
    assert bk._SystemInfo._IsGilDisabled() is {gil_disabled}
    """))


def test_lock_state_is_the_hosts_answer(run_fresh):
    run_fresh(after_prelude("import sys\nsys._is_gil_enabled = lambda: False", """
    import typing
    assert bk.override is typing.override
    assert bk._PyIsGilEnabled() is False and bk._SystemInfo._IsGilDisabled() is True
    """))
    assert bk._SystemInfo._IsGilDisabled() is (not sys._is_gil_enabled())


# ---- Execution command

def test_execution_command_members_and_base():
    assert [(m.name, m.value) for m in E] == [("eAbortOrFailed", -1), ("eCancelOrNOK", 0),
                                              ("eStopOrNOK", 1), ("eContinueOrOK", 2)]
    assert issubclass(E, enum.IntEnum) and not issubclass(E, bk._FwIntEnum)
    assert E.eStopOrNOK < E.eContinueOrOK and E.eContinueOrOK == 2
    assert E.eContinueOrOK.compactName == "ContinueOrOK"


@pytest.mark.parametrize("member, flags", [
    pytest.param(E.eAbortOrFailed, ("isAbort",), id="abort"),
    pytest.param(E.eCancelOrNOK, ("isCancel", "isNOK"), id="cancel"),
    pytest.param(E.eStopOrNOK, ("isStop", "isNOK"), id="stop"),
    pytest.param(E.eContinueOrOK, ("isContinue", "isOK"), id="continue"),
])
def test_execution_command_properties(member, flags):
    for prop in ("isContinue", "isCancel", "isStop", "isAbort", "isOK", "isNOK"):
        assert getattr(member, prop) is (prop in flags), prop


def test_execution_command_factories():
    made = [E.Continue(), E.Stop(), E.Cancel(), E.Abort(), E.OK(), E.NOK()]
    assert made == [E.eContinueOrOK, E.eStopOrNOK, E.eCancelOrNOK, E.eAbortOrFailed, E.eContinueOrOK, E.eStopOrNOK]
    assert all(type(m) is E for m in made)


class _OtherIds(enum.IntEnum):
    eMinus2 = -2
    eOne = 1
    eThree = 3
    eHuge = 1 << 80


class _Colour(enum.Enum):
    eRed = 2


class _Bits(enum.IntFlag):
    eTwo = 2


class _PosingAsIntEnum:
    """Passes the host's instance test through a __class__ of its own."""
    @property
    def __class__(self):
        return enum.IntEnum


class _PosingWithValue(_PosingAsIntEnum):
    def __index__(self):
        return 2


@pytest.mark.parametrize("xcmd, expected", [
    pytest.param(True, E.eContinueOrOK, id="true"),
    pytest.param(False, E.eStopOrNOK, id="false"),
    pytest.param(None, E.eAbortOrFailed, id="none"),
    pytest.param(2, E.eAbortOrFailed, id="plain-int"),
    pytest.param("eContinueOrOK", E.eAbortOrFailed, id="string"),
    pytest.param(object(), E.eAbortOrFailed, id="object"),
    pytest.param(EExecutionCmdID.ABORT, E.eAbortOrFailed, id="api-abort"),
    pytest.param(EExecutionCmdID.CANCEL, E.eCancelOrNOK, id="api-cancel"),
    pytest.param(EExecutionCmdID.STOP, E.eStopOrNOK, id="api-stop"),
    pytest.param(EExecutionCmdID.CONTINUE, E.eContinueOrOK, id="api-continue"),
    pytest.param(_OtherIds.eOne, E.eStopOrNOK, id="int-enum-1"),
    pytest.param(_OtherIds.eThree, E.eAbortOrFailed, id="int-enum-3"),
    pytest.param(_OtherIds.eMinus2, E.eAbortOrFailed, id="int-enum-minus-2"),
    pytest.param(_OtherIds.eHuge, E.eAbortOrFailed, id="int-enum-beyond-64-bits"),
    pytest.param(_Colour.eRed, E.eAbortOrFailed, id="plain-enum"),
    pytest.param(_Bits.eTwo, E.eAbortOrFailed, id="int-flag"),
    pytest.param(_PosingAsIntEnum(), E.eAbortOrFailed, id="posing-without-value"),
    pytest.param(_PosingWithValue(), E.eContinueOrOK, id="posing-with-value"),
])
def test_convert_from(xcmd, expected):
    assert E.ConvertFrom(xcmd) is expected


def test_convert_from_returns_its_own_member():
    assert E.ConvertFrom(E.eCancelOrNOK) is E.eCancelOrNOK


class _CeaseBlock:
    def __init__(self, ending):
        self._isEndingCease = ending


class _Unit:
    """A stand-in execution unit: the named states hold, all others do not; records
    each property read."""

    def __init__(self, *holding, block=None):
        self.holding = set(holding)
        self.block = block
        self.reads = []

    def __getattr__(self, name):
        if name.startswith("__") or name in ("holding", "block", "reads"):
            raise AttributeError(name)
        self.reads.append(name)
        return self.block if name == "_lcCeaseTLB" else name in self.holding


@pytest.mark.parametrize("unit, expected", [
    pytest.param(None, E.eAbortOrFailed, id="no-instance"),
    pytest.param(_Unit("_isInvalid", "isRunning"), E.eAbortOrFailed, id="invalid"),
    pytest.param(_Unit("_isInLcCeaseMode", "isRunning"), E.eStopOrNOK, id="cease-without-block-while-running"),
    pytest.param(_Unit("_isInLcCeaseMode", block=_CeaseBlock(False)), E.eStopOrNOK, id="cease-block-not-ending"),
    pytest.param(_Unit("_isInLcCeaseMode", block=_CeaseBlock(True)), E.eAbortOrFailed, id="cease-block-ending"),
    pytest.param(_Unit("isRunning", "isFailed"), E.eContinueOrOK, id="running"),
    pytest.param(_Unit("isAborting"), E.eAbortOrFailed, id="aborting"),
    pytest.param(_Unit("isFailed", "isCanceling"), E.eAbortOrFailed, id="failed-and-canceling"),
    pytest.param(_Unit("isCanceling"), E.eCancelOrNOK, id="canceling"),
    pytest.param(_Unit(), E.eStopOrNOK, id="nothing-holds"),
])
def test_map_exec_state(unit, expected):
    assert E.MapExecState2ExecCmdID(unit) is expected
    if unit is not None:
        assert len(unit.reads) == len(set(unit.reads)), unit.reads


def test_map_exec_state_reads_in_order_and_passes_property_errors_on():
    unit = _Unit("isCanceling")
    E.MapExecState2ExecCmdID(unit)
    assert unit.reads == ["_isInvalid", "_isInLcCeaseMode", "isRunning", "isAborting", "isFailed", "isCanceling"]

    class Broken:
        _isInvalid = False

        @property
        def _isInLcCeaseMode(self):
            raise RuntimeError("state lost")

    with pytest.raises(RuntimeError, match="state lost"):
        E.MapExecState2ExecCmdID(Broken())


# ---- Injection commands and subsystem ids

def test_dep_inj_cmd():
    D = bk._EDepInjCmd
    assert issubclass(D, bk._FwIntEnum) and [d.value for d in D] == [0, 1, 2, 3, 4]
    for member in D:
        flags = [member.isInject, member.isReInject, member.isDeInject, member.isFinalize]
        assert flags == [member is m for m in (D.eInject, D.eReInject, D.eDeInject, D.eFinalize)], member
    assert D.eInject.compactName == "Inject" and D.GetEnumsNum() == 5


@pytest.mark.parametrize("member, top_level, core_member, public", [
    pytest.param(bk._ESubSysID.eCore, True, False, False, id="core"),
    pytest.param(bk._ESubSysID.eSupervisor, False, True, False, id="supervisor"),
    pytest.param(bk._ESubSysID.eErrH, True, False, False, id="errh"),
    pytest.param(bk._ESubSysID.eTmr, True, False, True, id="tmr"),
    pytest.param(bk._ESubSysID.eMsg, True, False, True, id="msg"),
    pytest.param(bk._ESubSysID.eMP, True, False, True, id="mp"),
])
def test_subsystem_ids(member, top_level, core_member, public):
    assert (member._isTLSubsystem, member._isCoreMember, member._isPublicSubsystem) == (top_level, core_member, public)


def test_subsystem_id_members_and_core_count():
    S = bk._ESubSysID
    assert issubclass(S, bk._FwIntEnum)
    assert [(s.name, s.value) for s in S] == [("eCore", 100), ("eLogging", 101), ("eIPC", 102), ("eSupervisor", 103),
                                              ("eErrH", 200), ("eTmr", 300), ("eMsg", 400), ("eMP", 500)]
    assert S._GetCoreMembersCount() == 3 == sum(s._isCoreMember for s in S)
    assert S.eMP.compactName == "MP" and S.eIPC._isIPC and S.eLogging._isLogging and not S.eCore._isSupervisor


# ---- Common definitions, limits, pickle versions, policy base

@pytest.mark.parametrize("arg, two_way, one_way", [
    pytest.param("true", True, True, id="true"),
    pytest.param("false", False, False, id="false"),
    pytest.param("True", None, False, id="capitalised"),
    pytest.param(" true", None, False, id="leading-space"),
    pytest.param("", None, False, id="empty"),
    pytest.param(type("Word", (str,), {})("true"), True, True, id="str-subclass"),
    pytest.param(None, None, False, id="none"),
    pytest.param(1, None, False, id="int"),
    pytest.param(True, None, False, id="bool"),
])
def test_str_to_bool(arg, two_way, one_way):
    assert bk._CommonDefines._StrToBool(arg) is two_way
    assert bk._CommonDefines._StrToBool(arg, bOneWayMatch_=1) is one_way


class TruthRaises:
    def __bool__(self):
        raise LookupError("truth")


@pytest.mark.parametrize("arg, expected", [
    pytest.param("true", True, id="true"),
    pytest.param("false", False, id="false"),
    pytest.param("yes", LookupError, id="no-word"),
    pytest.param(None, LookupError, id="no-string"),
])
def test_str_to_bool_takes_the_flags_truth_only_when_no_word_matched(arg, expected):
    if expected is LookupError:
        with pytest.raises(LookupError):
            bk._CommonDefines._StrToBool(arg, TruthRaises())
    else:
        assert bk._CommonDefines._StrToBool(arg, TruthRaises()) is expected


def test_common_defines_and_limits():
    C = bk._CommonDefines
    assert C._DASH_LINE_LONG == "-" * 80 and C._DASH_LINE_SHORT == "-" * 5
    chars = {name: getattr(C, name) for name in vars(C) if name.startswith("_CHAR_SIGN_")}
    assert len(chars) == 26 and all(len(text) == 1 for text in chars.values())
    assert (C._CHAR_SIGN_ESCAP, C._CHAR_SIGN_LARGER_THAN, C._CHAR_SIGN_LEFT_PARANTHESIS) == ("\\", ">", "(")
    assert (C._STR_NONE, C._STR_EMPTY, C._STR_ENCODING_UTF8) == ("None", "", "utf-8")
    assert bk._Limits.MAX_INT == sys.maxsize
    assert bk._Limits.MIN_INT == -bk._Limits.MAX_INT - 1


def test_pickle_protocol_versions():
    P = bk._EPPVersion
    assert P(5) is P.eVersion5 and P(pickle.HIGHEST_PROTOCOL).value == pickle.HIGHEST_PROTOCOL
    assert P.eVersion1 != 1 and P.eVersion1.value == 1
    with pytest.raises(ValueError):
        P(6)


def test_runtime_policy_base_has_no_members_and_can_be_derived():
    assert len(bk._ERtePolicyBase) == 0 and issubclass(bk._ERtePolicyBase, bk._FwIntFlag)

    class _EFwRtePolicyID(bk._ERtePolicyBase):
        ebfNone = 0
        ebfDisableLog = enum.auto()
        ebfStrict = enum.auto()

    assert _EFwRtePolicyID.ebfStrict == 2 and _EFwRtePolicyID.ebfStrict.rightMostBitPosition == 1


# ---- Version information

V = bk._FwVersion


def test_front_end_version_is_a_dash_until_recorded(run_fresh):
    run_fresh(after_prelude("", """
    for short in (False, True):
        for skip in (False, True):
            assert bk._FwVersion._GetFeVersionInfo(short, skip) == "-"
    """))


@pytest.mark.parametrize("recorded, long_text, short_text", [
    pytest.param((3, 2, 0), "3.2", "3.2", id="third-part-zero-is-absent"),
    pytest.param((3, 2, 1), "3.2.1", "3.2", id="three-parts"),
    pytest.param((3, 2, 1, 5), "3.2.1", "3.2", id="fourth-part-dropped"),
    pytest.param([3, 2], "3.2", "3.2", id="two-parts"),
    pytest.param((3, "2", "0"), "3.2.0", "3.2", id="text-zero-is-kept"),
])
def test_recorded_front_end_version(recorded, long_text, short_text):
    V._SetFeVersionRawInfo(recorded)
    assert V._GetFeVersionInfo(bSkipPrefix_=True) == long_text
    assert V._GetFeVersionInfo(bShort_=True, bSkipPrefix_=True) == short_text
    assert V._GetFeVersionInfo() == "v" + long_text


def test_recording_something_without_length_keeps_the_record():
    V._SetFeVersionRawInfo((4, 1, 7))
    with pytest.raises(TypeError):
        V._SetFeVersionRawInfo(5)
    assert V._GetFeVersionInfo() == "v4.1.7"


@pytest.mark.parametrize("call", [
    pytest.param("bk._FwVersion._SetFeVersionRawInfo([Unformattable(), 1, 2])", id="recording"),
    pytest.param("bk._FwVersion._GetVersionInfo((1, Unformattable(), 2))", id="text-of-a-record"),
])
def test_part_whose_formatting_raises_passes_the_error_on(run_fresh, call):
    run_fresh(after_prelude("", f"""
    import pytest
    class Unformattable:
        def __format__(self, spec):
            raise LookupError("no format")
    bk._FwVersion._SetFeVersionRawInfo((4, 1, 7))
    with pytest.raises(LookupError, match="no format"):
        {call}
    assert bk._FwVersion._GetFeVersionInfo() == "v4.1.7"
    """))


@pytest.mark.parametrize("raw, short, text", [
    pytest.param((2, 1, 4, 5, 6), False, "2.1.456", id="five-parts"),
    pytest.param((2, 1, 4, 5, 6), True, "2.156", id="five-parts-short"),
    pytest.param((2, 1, 4, None, 6), False, "2.1.4", id="second-suffix-needs-first"),
    pytest.param((1, 0, "rc", "-b"), False, "1.0.rc-b", id="string-parts"),
    pytest.param(None, False, "-", id="no-record"),
])
def test_version_text_of_a_record(raw, short, text):
    assert V._GetVersionInfo(raw, short, True) == text


@pytest.mark.parametrize("raw, short", [
    pytest.param((1,), True, id="one-part"),
    pytest.param((1, 2), False, id="two-parts-long"),
])
def test_version_text_of_a_short_record_fails(raw, short):
    with pytest.raises(IndexError):
        V._GetVersionInfo(raw, short)


def test_runtime_version():
    assert V._GetRteVersionInfo() == "v1.0" and V._GetRteVersionInfo(True, True) == "1.0"
    assert V._GetRteVersionRawInfo() == (1, 0, 0)
    assert V._GetRteVersionInfo(False, True) == "1.0"


# ---- System information

@pytest.mark.parametrize("platform_name, linux, macos, windows", [
    pytest.param("Linux", True, False, False, id="linux"),
    pytest.param("Darwin", False, True, False, id="macos"),
    pytest.param("Windows", False, False, True, id="windows"),
    pytest.param("windows", False, False, True, id="windows-lower-case"),
    pytest.param("WindowsNT", False, False, False, id="windows-prefix-only"),
])
def test_platform(monkeypatch, platform_name, linux, macos, windows):
    import platform
    monkeypatch.setattr(platform, "system", lambda: platform_name)
    S = bk._SystemInfo
    assert (S._IsPlatformLinux(), S._IsPlatformMacOS(), S._IsPlatformWindows()) == (linux, macos, windows)
    assert S._GetPlatform() == platform_name


@pytest.mark.parametrize("args, expected", [
    pytest.param((3,), True, id="major-only"),
    pytest.param((3, 11), True, id="at-least-3.11"),
    pytest.param((3, sys.version_info.minor, True), True, id="exact-running"),
    pytest.param((3, sys.version_info.minor - 1, True), False, id="exact-other-minor"),
    pytest.param((2, sys.version_info.minor, True), False, id="exact-other-major"),
    pytest.param((4,), False, id="next-major"),
    pytest.param(("3",), False, id="major-string"),
    pytest.param((3, 11.5), False, id="minor-float"),
    pytest.param((3, 1 << 70), False, id="minor-beyond-64-bits"),
])
def test_python_version_compatible(args, expected):
    assert bk._SystemInfo._IsPythonVersionCompatible(*args) is expected


def test_running_host_answers():
    import multiprocessing
    import platform
    S = bk._SystemInfo
    assert S._IsPyVersionSupported() and S._IsPyVersionSupportedFTPython()
    official = sys.version_info.micro > 0 or sys.version_info.releaselevel == "final"
    assert S._IsPyVersionSupportedOfficialFTPython() is official
    assert S._GetPythonVer() == platform.python_version()
    assert S._GetPythonVerInfo() == (platform.python_version(), sys.version_info.major, sys.version_info.minor)
    assert S._IsLittleEndian() is (sys.byteorder == "little") and S._IsBigEndian() is (sys.byteorder == "big")
    assert bk._PyCpuCount is multiprocessing.cpu_count
    assert S._GetCpuCoresCount() == multiprocessing.cpu_count()
    assert isinstance(S(), S)


@pytest.mark.parametrize("error, check", [
    pytest.param("NotImplementedError", "assert bk._SystemInfo._GetCpuCoresCount() == 0", id="host-cannot-tell"),
    pytest.param("OSError", """
        import pytest
        with pytest.raises(OSError):
            bk._SystemInfo._GetCpuCoresCount()
    """, id="other-error-passes"),
])
def test_cpu_count_failures(run_fresh, error, check):
    run_fresh(after_prelude(f"""
    import multiprocessing
    def cpu_count():
        raise {error}()
    multiprocessing.cpu_count = cpu_count
    """, check))
