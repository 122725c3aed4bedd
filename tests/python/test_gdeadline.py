"""gdeadline as Python code sees it: the resolution enumeration and the timeout value,
built from spans of any resolution (texts parsed by the host's int() rules), its
factories, tests and comparisons, queries, cycles, expiry, clock updates,
reconfiguration, clones and texts, with the reports each case makes."""
import enum
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base import gdeadline
from velmorrte._zoln._rfw.fwssys.fwcore.base.timekit import _TimeKit
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

T = gdeadline._Timeout
R = gdeadline._ETimeoutResolution
MS, US, NS, SEC = R.eTicksPerMSec, R.eTicksPerUSec, R.eTicksPerNSec, R.eTicksPerSec
CAP = int(threading.TIMEOUT_MAX * 1e9)


def test_resolution_is_a_plain_enumeration():
    assert issubclass(R, enum.Enum) and not issubclass(R, int)
    assert [(m.name, m.value) for m in R] == [("eTicksPerMSec", 0), ("eTicksPerUSec", 1), ("eTicksPerNSec", 2),
                                             ("eTicksPerSec", 3)]
    assert MS != 0 and R(0) is MS
    assert str(SEC) == "_ETimeoutResolution.eTicksPerSec"


def test_timeout_is_a_framework_object_with_static_factories():
    assert T.__bases__ == (_AbsSlotsObject,)
    for name in ("TimespanToTimeout", "CreateInfiniteTimeout", "CreateTimeout", "CreateTimeoutMS", "CreateTimeoutUS",
                 "CreateTimeoutNS", "CreateTimeoutSec", "CreateCyclicTimeout", "CreateCyclicTimeoutMS",
                 "CreateCyclicTimeoutUS", "CreateCyclicTimeoutNS", "CreateCyclicTimeoutSec", "GetBaseResolution",
                 "IsFiniteTimeout", "IsInfiniteTimeout", "IsTimeout"):
        assert isinstance(vars(T)[name], staticmethod), name
    for name in ("logapi", "vlogapi", "_BaseKit", "_TimeKit", "_AbsSlotsObject", "_EFwErrorCode", "_EFwPhraseID",
                 "_FwTDbCore"):
        assert hasattr(gdeadline, name), name
    assert T.GetBaseResolution() is NS


def test_class_constants_are_the_hosts_largest_wait_and_the_hex_pattern():
    assert T._Timeout__TIMEOUT_MAX_TICKS == threading.TIMEOUT_MAX * 1000000000 == CAP
    pattern = T._Timeout__cpHexString
    assert [bool(pattern.match(text)) for text in ("0x10", " 0XaF\t", "-0x10", "0x", "0x1_0", "0x10\n")] == [
        True, True, False, False, False, True]


# ---- Construction

BELOW = (Code.FE_00111, Code.FE_00088)


@pytest.mark.parametrize("args, kwargs, ns, expected", [
    pytest.param((5,), {}, 5000000, (), id="milliseconds-by-default"),
    pytest.param((1.5,), {"timeoutRes_": SEC}, 1500000000, (), id="float-seconds"),
    pytest.param((2.9999999,), {"timeoutRes_": NS}, 2, (), id="float-truncated"),
    pytest.param((0.5,), {"timeoutRes_": SEC}, 500000000, (), id="half-a-second"),
    pytest.param((0.5,), {}, 500000, (), id="half-a-millisecond"),
    pytest.param((True,), {}, 1000000, (), id="bool-is-one-unit"),
    pytest.param(("0x10",), {}, 16000000, (), id="hex-text"),
    pytest.param((" 0X1f ",), {}, 31000000, (), id="hex-text-blanks-either-case"),
    pytest.param(("0x10\n",), {}, 16000000, (), id="hex-text-final-line-feed"),
    pytest.param(("12",), {}, 12000000, (), id="decimal-text"),
    pytest.param((" +7\t",), {}, 7000000, (), id="decimal-text-sign-and-blanks"),
    pytest.param(("1_000",), {"timeoutRes_": US}, 1000000, (), id="decimal-text-underscore"),
    pytest.param(("\u0661\u0662",), {}, 12000000, (), id="decimal-text-other-digits"),
    pytest.param(("1.5",), {}, None, (Code.FE_00087,), id="text-float"),
    pytest.param(("-0x10",), {}, None, (Code.FE_00087,), id="text-signed-hex"),
    pytest.param(("0x",), {}, None, (Code.FE_00087,), id="text-prefix-alone"),
    pytest.param(("0x1_0",), {}, None, (Code.FE_00087,), id="text-hex-underscore"),
    pytest.param(("abc",), {}, None, (Code.FE_00087,), id="text-no-number"),
    pytest.param(("-3",), {}, None, BELOW, id="text-negative"),
    pytest.param((0,), {}, None, BELOW, id="zero"),
    pytest.param((-1,), {}, None, BELOW, id="negative"),
    pytest.param((0.0000001,), {"timeoutRes_": MS}, None, BELOW, id="below-a-nanosecond"),
    pytest.param((float("nan"),), {}, None, (Code.FE_00110, Code.FE_00088), id="nan"),
    pytest.param((float("inf"),), {}, None, (Code.FE_00113,), id="infinity"),
    pytest.param((-(2 ** 70),), {}, None, BELOW, id="huge-negative"),
    pytest.param((2 ** 70,), {}, None, (Code.FE_00113,), id="huge"),
    pytest.param((CAP,), {"timeoutRes_": NS}, CAP, (), id="at-the-cap"),
    pytest.param((CAP + 1,), {"timeoutRes_": NS}, None, (Code.FE_00113,), id="above-the-cap"),
    pytest.param((threading.TIMEOUT_MAX,), {"timeoutRes_": SEC}, CAP, (), id="timeout-max-seconds"),
    pytest.param(([1],), {}, None, (Code.FE_00086,), id="list"),
    pytest.param((None,), {}, None, (Code.FE_00086,), id="none"),
    pytest.param((5,), {"cycleTimes_": -1}, None, (Code.FE_00111,), id="negative-cycles"),
    pytest.param((5,), {"cycleTimes_": None}, None, (Code.FE_00103, Code.FE_00110), id="none-cycles"),
    pytest.param((5,), {"cycleTimes_": 2 ** 64}, None, (Code.FE_00113,), id="cycles-beyond-64-bits"),
    pytest.param((5,), {"clockTicksNSec_": -1}, None, (Code.FE_00111,), id="negative-clock"),
    pytest.param((5,), {"clockTicksNSec_": 1.0}, None, (Code.FE_00103,), id="float-clock"),
    pytest.param((5,), {"clockTicksNSec_": "1"}, None, (Code.FE_00103,), id="text-clock"),
    pytest.param((5,), {"clockTicksNSec_": 2 ** 64}, None, (Code.FE_00113,), id="clock-beyond-64-bits"),
    pytest.param((5,), {"timeoutRes_": 0}, None, (Code.FE_00103,), id="integer-resolution"),
    pytest.param((0, -1, 0, -1), {}, None, (Code.FE_00103, Code.FE_00111, Code.FE_00111), id="all-checks-run"),
])
def test_construction(codes, reported, args, kwargs, ns, expected):
    reported()
    timeout = T(*args, **kwargs)
    assert reported() == codes(*expected)
    if ns is None:
        assert timeout._bCleanedUp is True
        assert (timeout.timeSpan, timeout.resolution, timeout.clockTicksNS, timeout.cycleTimes,
                timeout.consumedCycleTimes, timeout.toNSec, timeout.toString) == (None,) * 7
        assert not timeout.isInfiniteTimeout and not timeout.isFiniteTimeout and timeout.isCyclic
        return
    assert timeout.toNSec == ns and timeout.timeSpan is args[0]
    assert timeout.resolution is kwargs.get("timeoutRes_", MS)
    assert (timeout.cycleTimes, timeout.consumedCycleTimes) == (1, 0)


def test_clock_start_is_the_tick_clock_unless_given():
    before = _TimeKit.GetCurTicksNS()
    assert before <= T(5).clockTicksNS <= _TimeKit.GetCurTicksNS()
    assert T(5, clockTicksNSec_=0).clockTicksNS == 0
    assert T(5, clockTicksNSec_=True).clockTicksNS == 1


def test_infinite_timeouts():
    first, second = T.CreateInfiniteTimeout(), T.CreateInfiniteTimeout()
    assert first is not second and first == second
    assert (first.toNSec, first.toSec, first.timeSpan, first.resolution, first.cycleTimes) == (0, 0.0, 0, NS, 1)
    assert first.isInfiniteTimeout and not first.isFiniteTimeout and not first.isCyclic
    assert first.toString == "0 ns"
    assert not first.IsExpired() and not first.IsExpired(2 ** 62) and first.IsNotExpired(first.clockTicksNS)


# ---- Factories and tests

@pytest.mark.parametrize("make, ns, res, cycles, expected", [
    pytest.param(lambda: T.CreateTimeout(5), 5000000, MS, 1, (), id="timeout"),
    pytest.param(lambda: T.CreateTimeout(timeSpan_=3, timeoutRes_=US), 3000, US, 1, (), id="timeout-keywords"),
    pytest.param(lambda: T.CreateTimeoutMS(100), 100000000, MS, 1, (), id="ms"),
    pytest.param(lambda: T.CreateTimeoutUS(100), 100000, US, 1, (), id="us"),
    pytest.param(lambda: T.CreateTimeoutNS(timeSpanNS_=100), 100, NS, 1, (), id="ns"),
    pytest.param(lambda: T.CreateTimeoutSec(0.5), 500000000, SEC, 1, (), id="sec-half"),
    pytest.param(lambda: T.CreateCyclicTimeoutMS(100), 100000000, MS, 0, (), id="cyclic-without-end"),
    pytest.param(lambda: T.CreateCyclicTimeout(1, 3, SEC), 1000000000, SEC, 3, (), id="cyclic-three"),
    pytest.param(lambda: T.CreateCyclicTimeoutSec(1, cycleTimes_=2), 1000000000, SEC, 2, (), id="cyclic-sec"),
    pytest.param(lambda: T.CreateCyclicTimeoutUS(1, 1), None, None, None, (Code.UE_00032,), id="cyclic-once"),
    pytest.param(lambda: T.CreateCyclicTimeoutNS(1, 1.0), None, None, None, (Code.UE_00032,), id="cyclic-once-float"),
    pytest.param(lambda: T.CreateCyclicTimeoutMS(0), None, None, None, BELOW, id="cyclic-refused-span"),
    pytest.param(lambda: T.CreateTimeoutMS(0), None, None, None, BELOW, id="refused-span"),
])
def test_factories(codes, reported, make, ns, res, cycles, expected):
    reported()
    timeout = make()
    assert reported() == codes(*expected)
    if ns is None:
        assert timeout is None
        return
    assert (timeout.toNSec, timeout.resolution, timeout.cycleTimes) == (ns, res, cycles)


def cleaned(timeout):
    timeout.CleanUp()
    return timeout


@pytest.mark.parametrize("span, ns, res, timeSpan, expected", [
    pytest.param(0, 0, NS, 0, (), id="zero-infinite"),
    pytest.param(0.0, 0, NS, 0, (), id="float-zero-infinite"),
    pytest.param(-0.0, 0, NS, 0, (), id="minus-zero-infinite"),
    pytest.param(1500, 1500000000, MS, 1500, (), id="integer-ms"),
    pytest.param(1.5, 1500000000, SEC, 1.5, (), id="float-seconds"),
    pytest.param(0.5, 500000000, SEC, 0.5, (), id="half-a-second"),
    pytest.param(True, 1000000, MS, True, (), id="bool-ms"),
    pytest.param(T(2.5, timeoutRes_=SEC), 2500000000, MS, 2500, (), id="timeout-whole-ms"),
    pytest.param(T(1999, timeoutRes_=US), 1000000, MS, 1, (), id="timeout-ms-cut"),
    pytest.param(T.CreateCyclicTimeoutMS(5, 3), 5000000, MS, 5, (), id="cyclic-copied-one-shot"),
    pytest.param(T.CreateInfiniteTimeout(), 0, NS, 0, (), id="infinite-copied"),
    pytest.param(-1, None, None, None, (Code.UE_00031,), id="negative"),
    pytest.param(-0.001, None, None, None, (Code.UE_00031,), id="negative-float"),
    pytest.param("5", None, None, None, (Code.UE_00030,), id="text"),
    pytest.param(None, None, None, None, (Code.UE_00030,), id="none"),
    pytest.param(cleaned(T(5)), None, None, None, (Code.UE_00029,), id="cleaned-up"),
    pytest.param(T(999, timeoutRes_=US), None, None, None, BELOW, id="below-a-millisecond"),
    pytest.param(2 ** 70, None, None, None, (Code.FE_00113,), id="huge"),
    pytest.param(float("nan"), None, None, None, (Code.FE_00110, Code.FE_00088), id="nan"),
])
def test_timespan_to_timeout(codes, reported, span, ns, res, timeSpan, expected):
    reported()
    timeout = T.TimespanToTimeout(timeSpan_=span)
    assert reported() == codes(*expected)
    if ns is None:
        assert timeout is None
        return
    assert timeout is not span and type(timeout) is T
    assert (timeout.toNSec, timeout.resolution, timeout.timeSpan, timeout.cycleTimes) == (ns, res, timeSpan, 1)


class Derived(T):
    pass


@pytest.mark.parametrize("obj, bThrowx, isTimeout, finite, infinite, expected", [
    pytest.param(T(5), True, True, True, False, (), id="finite"),
    pytest.param(T.CreateInfiniteTimeout(), True, True, False, True, (), id="infinite"),
    pytest.param(Derived(5), True, True, True, False, (), id="derived"),
    pytest.param(cleaned(T(5)), True, True, False, False, (), id="cleaned-up-is-a-timeout"),
    pytest.param(5, True, False, False, False, (Code.FE_00083,), id="integer-reported"),
    pytest.param(None, False, False, False, False, (), id="none-silent"),
    pytest.param(5, 0, False, False, False, (), id="switch-by-truth"),
])
def test_timeout_tests(codes, reported, obj, bThrowx, isTimeout, finite, infinite, expected):
    reported()
    assert T.IsTimeout(obj, bThrowx) is isTimeout
    assert reported() == codes(*expected)
    assert T.IsFiniteTimeout(obj, bThrowx_=bThrowx) is finite
    assert T.IsInfiniteTimeout(timeout_=obj, bThrowx_=bThrowx) is infinite


# ---- Comparison

ONE_MS = T.CreateTimeoutMS(1)
INFINITE = T.CreateInfiniteTimeout()


@pytest.mark.parametrize("lhs, rhs, eq, lt, gt", [
    pytest.param(INFINITE, ONE_MS, False, True, False, id="infinite-below-finite"),
    pytest.param(INFINITE, 0, True, False, False, id="infinite-equals-zero"),
    pytest.param(INFINITE, 1, False, True, False, id="infinite-below-one"),
    pytest.param(ONE_MS, 1000000, True, False, False, id="nanoseconds-on-the-right"),
    pytest.param(ONE_MS, 1, False, False, True, id="not-milliseconds"),
    pytest.param(ONE_MS, 999999.5, False, False, True, id="float-exactly"),
    pytest.param(ONE_MS, 1000000.0, True, False, False, id="float-equal"),
    pytest.param(T(1, timeoutRes_=SEC), T(1000), True, False, False, id="resolutions-compare-by-span"),
    pytest.param(T.CreateCyclicTimeoutMS(1), ONE_MS, True, False, False, id="cycles-play-no-part"),
    pytest.param(ONE_MS, 2 ** 70, False, True, False, id="huge-integer"),
    pytest.param(T(CAP, timeoutRes_=NS), float(CAP), True, False, False, id="at-the-cap"),
    pytest.param(ONE_MS, True, False, False, True, id="bool"),
])
def test_comparison_by_span_in_nanoseconds(lhs, rhs, eq, lt, gt):
    assert (lhs == rhs, lhs != rhs, lhs < rhs, lhs <= rhs, lhs > rhs, lhs >= rhs) == (
        eq, not eq, lt, lt or eq, gt, gt or eq)


@pytest.mark.parametrize("lhs, rhs", [
    pytest.param(ONE_MS, "1000000", id="text"),
    pytest.param(ONE_MS, None, id="none"),
    pytest.param(ONE_MS, float("nan"), id="nan-orders-with-nothing"),
    pytest.param(cleaned(T(5)), ONE_MS, id="cleaned-up-left"),
    pytest.param(ONE_MS, cleaned(T(5)), id="cleaned-up-right"),
])
def test_comparison_with_what_has_no_span(reported, lhs, rhs):
    assert (lhs == rhs, lhs != rhs, lhs < rhs, lhs <= rhs, lhs > rhs, lhs >= rhs) == (
        False, True, False, False, False, False)
    assert reported() == []


def test_a_number_on_the_left_compares_through_the_reflection():
    assert 999999 < ONE_MS and 1000000 == ONE_MS and 0 == INFINITE


# ---- Queries, cycles and expiry

def test_conversions_and_texts():
    timeout = T(1500, timeoutRes_=US)
    assert (timeout.toNSec, timeout.toUSec, timeout.toMSec, timeout.toSec) == (1500000, 1500, 1, 0.0015)
    assert (timeout.toString, timeout.toStringMS, timeout.toStringUS, timeout.toStringNS, timeout.toStringSec) == (
        "1500 us", "1 ms", "1500 us", "1500000 ns", "0.0015 s")


@pytest.mark.parametrize("reading, expired", [
    pytest.param(5000, False, id="at-the-start"),
    pytest.param(4999, False, id="before-the-start"),
    pytest.param(5500, False, id="half-way"),
    pytest.param(6000, True, id="span-elapsed"),
    pytest.param(True, False, id="bool-reading"),
    pytest.param(-5, True, id="negative-uses-the-clock"),
    pytest.param(5500.0, True, id="float-uses-the-clock"),
    pytest.param(2 ** 70, True, id="beyond-64-bits-uses-the-clock"),
    pytest.param(None, True, id="none-uses-the-clock"),
])
def test_expiry(reading, expired):
    timeout = T.CreateTimeoutNS(1000, clockTicksNSec_=5000)
    assert timeout.IsExpired(reading) is expired
    assert timeout.IsNotExpired(clockTicksNSec_=reading) is not expired


def test_a_timeout_without_value_reads_expired():
    timeout = cleaned(T(5))
    assert timeout.IsExpired() is True and timeout.IsNotExpired() is False


@pytest.mark.parametrize("cycles, increments, consumed, remaining, cyclic, endless", [
    pytest.param(1, 3, 1, 0, False, False, id="one-shot"),
    pytest.param(3, 4, 3, 0, True, False, id="three"),
    pytest.param(0, 5, 5, 0, True, True, id="without-end"),
])
def test_cycles(cycles, increments, consumed, remaining, cyclic, endless):
    timeout = T(10, cycles)
    for _ in range(increments):
        timeout.IncrementConsumedCycleTimes()
    assert (timeout.consumedCycleTimes, timeout.remainingCycleTimes, timeout.isCyclic, timeout.isInfiniteCyclic) == (
        consumed, remaining, cyclic, endless)


@pytest.mark.parametrize("cycles, value, consumed", [
    pytest.param(3, 7, 3, id="held-at-the-count"),
    pytest.param(3, -4, 0, id="held-at-zero"),
    pytest.param(0, 7, 7, id="without-end-any"),
    pytest.param(0, 2 ** 70, 2 ** 63 - 1, id="without-end-held-at-64-bits"),
    pytest.param(3, -(2 ** 70), 0, id="huge-negative"),
])
def test_reset_of_the_consumed_count(cycles, value, consumed):
    timeout = T(10, cycles)
    timeout.ResetConsumedCycleTimes(value)
    assert timeout.consumedCycleTimes == consumed
    timeout.ResetConsumedCycleTimes()
    assert timeout.consumedCycleTimes == 0
    with pytest.raises(TypeError):
        timeout.ResetConsumedCycleTimes("1")


def test_update_clock_moves_a_nanosecond_span(reported):
    timeout = T.CreateTimeoutNS(1000, clockTicksNSec_=5000)
    assert timeout.UpdateClock(5400, True) == 5400
    assert (timeout.timeSpan, timeout.toNSec) == (600, 600)
    assert timeout.UpdateClock(5000, bUpdateTimeSpan_=1) == 5000 and timeout.toNSec == 1000
    assert timeout.UpdateClock(7000, True) == 7000
    assert (timeout.toNSec, timeout.isInfiniteTimeout, timeout.IsExpired(7001)) == (1, False, True)
    assert timeout.UpdateClock(8000) == 8000 and timeout.clockTicksNS == 8000
    text = T("0x10", timeoutRes_=NS, clockTicksNSec_=0)
    assert text.UpdateClock(6, True) == 6 and text.timeSpan == 10
    assert reported() == []


def test_update_clock_of_another_resolution(codes, reported):
    timeout = T(5, clockTicksNSec_=100)
    assert timeout.UpdateClock(900, True) == 0
    assert (timeout.clockTicksNS, timeout.toNSec) == (100, 5000000)
    assert timeout.UpdateClock(900) == 900
    assert cleaned(T(5)).UpdateClock(900, True) == 0
    assert reported() == codes(Code.VFE_00040, Code.VFE_00040)


# ---- Reconfiguration, clones, texts

def test_reconfigure(codes, reported):
    timeout = T.CreateCyclicTimeoutMS(10, 5, clockTicksNSec_=0)
    timeout.IncrementConsumedCycleTimes()
    assert timeout.Reconfigure(250) is True
    assert (timeout.timeSpan, timeout.toMSec, timeout.cycleTimes, timeout.consumedCycleTimes) == (250, 250, 5, 0)
    assert timeout.clockTicksNS > 0
    assert timeout.Reconfigure("0x10", timeoutRes_=SEC, clockTicksNSec_=7) is True
    assert (timeout.timeSpan, timeout.toSec, timeout.clockTicksNS) == ("0x10", 16.0, 7)
    assert reported() == []
    assert timeout.Reconfigure(0) is False and timeout.timeSpan == "0x10"
    assert reported() == codes(*BELOW)
    infinite = T.CreateInfiniteTimeout()
    assert infinite.Reconfigure(5) is False and infinite.isInfiniteTimeout
    assert reported() == codes(Code.FE_00085)


def test_set_time_span(codes, reported):
    timeout = T(5, 3)
    timeout.SetTimeSpan(7, clockTicksNSec_=9)
    assert (timeout.toMSec, timeout.cycleTimes, timeout.clockTicksNS) == (7, 3, 9)
    T.CreateInfiniteTimeout().SetTimeSpan(7)
    cleaned(T(5)).SetTimeSpan(7)
    assert reported() == codes(Code.FE_00085, Code.FE_00084)


def test_set_time_span_goes_through_a_subclass_reconfigure():
    class Recording(T):
        def Reconfigure(self, timeSpan_, cycleTimes_=None, timeoutRes_=None, clockTicksNSec_=None):
            self.seen = (timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_)
            return super().Reconfigure(timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_)

    timeout = Recording(5, timeoutRes_=US)
    timeout.__dict__  # a subclass without slots keeps attributes
    timeout.SetTimeSpan(8)
    assert timeout.seen == (8, 1, US, None) and timeout.toUSec == 8


@pytest.mark.parametrize("source, span, res, cycles", [
    pytest.param(T(250), 250, MS, 1, id="one-shot"),
    pytest.param(T("0x10", timeoutRes_=US), "0x10", US, 1, id="text-span-kept"),
    pytest.param(T.CreateCyclicTimeoutMS(5, 3), 5, MS, 3, id="cyclic-stays-cyclic"),
    pytest.param(T.CreateInfiniteTimeout(), 0, NS, 1, id="infinite"),
])
def test_clone(source, span, res, cycles):
    source.IncrementConsumedCycleTimes()
    start, consumed = source.clockTicksNS, source.consumedCycleTimes
    clone = source.Clone(clockTicksNSec_=99)
    assert clone is not source and type(clone) is T
    assert (clone.timeSpan, clone.resolution, clone.cycleTimes, clone.consumedCycleTimes) == (span, res, cycles, 0)
    assert clone.clockTicksNS == 99 or source.isInfiniteTimeout
    assert (source.clockTicksNS, source.consumedCycleTimes) == (start, consumed)
    assert cleaned(source).Clone() is None


@pytest.mark.parametrize("timeout, kwargs, text", [
    pytest.param(T(250), {}, "_Timeout: (resolution, timeSpan)=(_ETimeoutResolution.eTicksPerMSec, 250 ms)", id="short"),
    pytest.param(T(250), {"bVerbose_": True}, "_Timeout: (resolution, timeSpan, cycleTimes, remainingCycleTimes)="
                 "(_ETimeoutResolution.eTicksPerMSec, 250 ms, 1, 1)", id="verbose"),
    pytest.param(T.CreateCyclicTimeoutMS(250), {"bVerbose_": True}, "_Timeout: (resolution, timeSpan, cycleTimes)="
                 "(_ETimeoutResolution.eTicksPerMSec, 250 ms, 0)", id="verbose-without-end"),
    pytest.param(T(250), {"tres_": SEC}, "_Timeout: (resolution, timeSpan)=(_ETimeoutResolution.eTicksPerSec, 0.25 s)",
                 id="in-seconds"),
    pytest.param(cleaned(T(5)), {}, "_Timeout: (resolution, timeSpan)=(None, None)", id="cleaned-up"),
])
def test_text_forms(reported, timeout, kwargs, text):
    assert timeout._ToString(**kwargs) == timeout.ToString(**kwargs) == text
    assert str(timeout) == timeout._ToString()
    assert timeout.resolution in (None, MS)
    assert reported() == []


def test_text_in_an_unknown_resolution_is_an_implementation_error(codes, reported):
    assert T(250)._ToString(5) == "_Timeout: (resolution, timeSpan)=(5, None)"
    assert reported() == codes(Code.FE_00002)


def test_clean_up_empties_the_timeout_once(reported):
    timeout = T(5)
    timeout.CleanUp()
    timeout.CleanUp()
    assert (timeout.timeSpan, timeout.resolution, timeout.clockTicksNS, timeout.cycleTimes,
            timeout.consumedCycleTimes, timeout.toString) == (None,) * 6
    assert (timeout.isInfiniteTimeout, timeout.isCyclic, timeout.isInfiniteCyclic) == (False, True, False)
    timeout.IncrementConsumedCycleTimes()
    timeout.ResetConsumedCycleTimes(3)
    assert timeout.consumedCycleTimes is None and reported() == []


def test_a_subclass_hook_is_what_the_text_form_shows():
    class Named(T):
        def _ToString(self, tres_=None, bVerbose_=False):
            return "named " + super()._ToString(tres_, bVerbose_)

    assert str(Named(5)).startswith("named _Timeout: ")


# ---- The guarded construction

class Refusing:
    """An object whose class the host cannot read: every type test of it raises."""

    def __init__(self, error):
        self.error = error

    @property
    def __class__(self):
        raise self.error


def test_the_constructor_passes_a_failing_check_on():
    with pytest.raises(RuntimeError, match="unreadable"):
        T(5, clockTicksNSec_=Refusing(RuntimeError("unreadable")))


@pytest.mark.parametrize("release_mode", [pytest.param(True, id="release"), pytest.param(False, id="debug")])
def test_a_factory_prints_what_the_construction_raised_and_gives_none(capsys, release_mode):
    """The failure is printed wrapped with its traceback, as the logging interface prints
    an exception: not in release mode, where only forced plain lines print."""
    _LogConfig(bRelMode_=release_mode)
    try:
        capsys.readouterr()
        assert T.CreateTimeoutMS(5, clockTicksNSec_=Refusing(RuntimeError("unreadable"))) is None
        out = capsys.readouterr().out
    finally:
        _LogConfig(bRelMode_=True)
    if release_mode:
        assert out == ""
    else:
        assert out.startswith("_VmoBaseException: [") and "RuntimeError: unreadable" in out


def test_an_interrupt_passes_a_factory():
    with pytest.raises(KeyboardInterrupt):
        T.CreateTimeoutMS(5, clockTicksNSec_=Refusing(KeyboardInterrupt()))


# ---- Many threads on one timeout

def test_one_timeout_used_from_threads_started_together():
    timeout = T.CreateCyclicTimeoutNS(10 ** 9, 0)
    start = threading.Barrier(8)
    errors = []

    def use(i):
        try:
            start.wait(timeout=10)
            for _ in range(200):
                timeout.IncrementConsumedCycleTimes()
                timeout.IsExpired()
                timeout.UpdateClock(bUpdateTimeSpan_=i % 2 == 0)
                assert timeout == timeout.toNSec
        except Exception as error:  # noqa: BLE001 - collected for the main thread
            errors.append(error)

    threads = [threading.Thread(target=use, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=10)
    assert errors == [] and timeout.consumedCycleTimes == 1600
