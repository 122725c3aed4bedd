"""timekit as Python code sees it: the tick readings of the monotonic clock, span
conversions with the host's arithmetic, the time-of-day stamp, the hash, the alert, time
parts and deltas, the stop watch and the KPI log book, with the reports each case makes.
Behaviour over time runs on a hand-moved clock in the C++ tests; here time only passes."""
import datetime
import fractions
import re
import sys
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base import timekit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwEnum
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

K = timekit._TimeKit
TimeAlert = timekit._TimeAlert
TimeParts = timekit._TimeParts
TimeDelta = timekit._TimeDelta
StopWatch = timekit._StopWatch
KpiLogBook = timekit._KpiLogBook
td = datetime.timedelta


def test_module_binds_its_names_and_defines_its_classes_in_order():
    for name in ("sys", "time", "datetime", "timedelta", "vlogapi", "_BaseKit", "_CommonDefines", "_FwEnum",
                 "_AbsSlotsObject", "_EFwErrorCode", "_EFwPhraseID", "_FwTDbCore"):
        assert hasattr(timekit, name), name
    assert timekit.datetime is datetime.datetime and timekit.timedelta is datetime.timedelta
    classes = [name for name in vars(timekit) if name in
               ("_TimeKit", "_TimeAlert", "_TimeParts", "_TimeDelta", "_StopWatch", "_KpiLogBook")]
    assert classes == ["_TimeKit", "_TimeAlert", "_TimeParts", "_TimeDelta", "_StopWatch", "_KpiLogBook"]
    for cls in (TimeParts, TimeDelta, StopWatch, KpiLogBook):
        assert issubclass(cls, _AbsSlotsObject)
    assert TimeAlert.__bases__ == (object,) and not issubclass(TimeAlert, _AbsSlotsObject)


# ---- _TimeKit

def test_constants():
    assert (K.SEC_PER_HOUR, K.SEC_PER_DAY, K.USEC_PER_SEC, K.USEC_PER_MSEC, K.MSEC_PER_SEC) == (
        3600, 86400, 1000000, 1000, 1000)
    assert (K.TICKS_PER_SECOND, K.TICKS_PER_MSECOND, K.TICKS_PER_USECOND, K.TICKS_PER_NSECOND) == (
        1000000000, 1000000, 1000, 1)


def test_ticks_are_the_hosts_monotonic_clock():
    before = time.monotonic_ns()
    ticks = K.GetCurTicksNS()
    after = time.monotonic_ns()
    assert before <= ticks <= after
    ms, us, sec = K.GetCurTicksMS(), K.GetCurTicksUS(), K.GetCurTicksSEC()
    assert type(ms) is int and type(us) is int and type(sec) is float
    assert ticks // 1000000 <= ms and ticks // 1000 <= us and ticks / 1e9 <= sec


@pytest.mark.parametrize("call, expected", [
    pytest.param(lambda: K.GetTicksMS(-1), 0, id="ms-negative"),
    pytest.param(lambda: K.GetTicksUS(-0.5), 0, id="us-negative-float"),
    pytest.param(lambda: K.GetTicksNS(-7), 0, id="ns-negative"),
    pytest.param(lambda: K.GetTicksMS(0), 0, id="ms-zero"),
    pytest.param(lambda: K.GetTicksSEC(0.0), 0, id="sec-zero-float"),
    pytest.param(lambda: K.GetTicksSEC(2), 2000000000, id="sec-int"),
    pytest.param(lambda: K.GetTicksMS(2.5), 2500000, id="ms-float"),
    pytest.param(lambda: K.GetTicksSEC(1.1), 1100000000, id="sec-float-truncated"),
    pytest.param(lambda: K.GetTicksUS(1.9999), 1999, id="us-truncated-not-rounded"),
    pytest.param(lambda: K.GetTicksMS(timespanMS_=2 ** 70), 2 ** 70 * 1000000, id="ms-big-int-exact"),
    pytest.param(lambda: K.GetTicksMS(fractions.Fraction(1, 3)), 333333, id="ms-fraction"),
    pytest.param(lambda: K.GetTicksNS(True), 1, id="ns-bool"),
])
def test_span_conversions(call, expected):
    result = call()
    assert result == expected and type(result) is int


def test_a_negative_span_in_seconds_gives_float_zero():
    assert repr(K.GetTicksSEC(-0.5)) == "0.0"
    assert repr(K.GetTicksSEC(timespanSec_=-1)) == "0.0"


@pytest.mark.parametrize("call, error", [
    pytest.param(lambda: K.GetTicksMS(None), TypeError, id="none"),
    pytest.param(lambda: K.GetTicksUS("5"), TypeError, id="text"),
    pytest.param(lambda: K.GetTicksSEC(float("inf")), OverflowError, id="infinity"),
    pytest.param(lambda: K.GetTicksSEC(float("nan")), ValueError, id="nan"),
    pytest.param(lambda: K.GetTicksMS(), TypeError, id="missing"),
    pytest.param(lambda: K.GetTimestamp(True, 1), TypeError, id="timestamp-two-args"),
    pytest.param(lambda: K.GetHash(x=1), TypeError, id="hash-keyword"),
])
def test_host_errors_pass_through(call, error):
    with pytest.raises(error):
        call()


TIME_OF_DAY = re.compile(r"^([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}$")


@pytest.mark.parametrize("args, kwargs", [((), {}), ((False,), {}), ((), {"bMS_": None})], ids=["default", "false", "kw"])
def test_timestamp_is_the_time_of_day_with_milliseconds(args, kwargs):
    assert TIME_OF_DAY.match(K.GetTimestamp(*args, **kwargs))


def test_timestamp_during_shutdown_is_the_database_text(monkeypatch):
    monkeypatch.delitem(sys.modules, "datetime")
    assert K.GetTimestamp() == _FwTDbCore.GetText(_EFwPhraseID.eTimeKit_GetTimeStamp_FmrStr_01) == "--:--:--.---"


def test_hash_mixes_its_arguments_with_the_clock():
    first = K.GetHash()
    assert type(first) is int and -2 ** 63 <= first < 2 ** 63
    assert K.GetHash() != first
    assert K.GetHash("a", 1, None, [2], "\udc80") != K.GetHash("a", 1, None, [2], "\udc80")


# ---- _TimeAlert

@pytest.mark.parametrize("period, expected", [
    pytest.param(100, (), id="integer"),
    pytest.param(True, (), id="bool-is-one"),
    pytest.param(0, (Code.FE_00111,), id="zero"),
    pytest.param(-5, (Code.FE_00111,), id="negative"),
    pytest.param(1.5, (Code.FE_00103,), id="float"),
    pytest.param(None, (Code.FE_00103, Code.FE_00110), id="none"),
    pytest.param(float("nan"), (Code.FE_00103, Code.FE_00110), id="nan"),
    pytest.param("x", (Code.FE_00103,), id="text"),
])
def test_alert_construction_reports_a_bad_period(codes, reported, period, expected):
    TimeAlert(alertTimespanNS_=period)
    assert reported() == codes(*expected)


@pytest.mark.parametrize("period, later", [
    pytest.param(1, True, id="one-tick"),
    pytest.param(-5, True, id="below-one-alarms-always"),
    pytest.param(2 ** 80, False, id="beyond-64-bits"),
    pytest.param(3600 * 10 ** 9, False, id="an-hour"),
    pytest.param(None, False, id="unusable-never-alarms"),
    pytest.param(float("nan"), False, id="nan-never-alarms"),
])
def test_alert_first_check_starts_the_period(period, later):
    alert = TimeAlert(period)
    assert alert._CheckAlert() is False
    time.sleep(0.001)
    assert alert._CheckAlert() is later


# ---- _TimeParts

def test_parts_of_a_time_of_day_are_cut_not_rounded():
    parts = TimeParts(dateTime_=datetime.datetime(2024, 5, 17, 13, 5, 7, 123999))
    assert (parts.tpDD, parts.tpHH, parts.tpMM, parts.tpSS, parts.tpMS) == (0, 13, 5, 7, 123)
    assert parts.isDateTime and not parts.isTimeDelta and parts.hasParts
    assert str(parts) == parts.ToString() == parts._ToString() == "13:05:07.123"
    midnight = TimeParts(None, datetime.datetime(2024, 5, 17, 0, 0, 0, 999))
    assert midnight.isValid and not midnight.hasParts and str(midnight) == "00:00:00.000"


def test_parts_of_now():
    parts = TimeParts()
    assert parts.isDateTime and TIME_OF_DAY.match(str(parts))


@pytest.mark.parametrize("span, parts, hasParts, text", [
    pytest.param(td(days=1, hours=2, minutes=3, seconds=4, microseconds=5999), (1, 2, 3, 4, 5), True,
                 "1d 02:03:04.005", id="all-parts"),
    pytest.param(td(microseconds=-1), (-1, 23, 59, 59, 999), True, "-1d 23:59:59.999", id="minus-1us-keeps-days"),
    pytest.param(td(days=-1), (-1, 0, 0, 0, 0), False, "-1d 00:00:00.000", id="minus-a-day"),
    pytest.param(td(0), (0, 0, 0, 0, 0), False, "0.000", id="zero"),
    pytest.param(td(seconds=5, milliseconds=120), (0, 0, 0, 5, 120), True, "5.120", id="trim-to-seconds"),
    pytest.param(td(minutes=1, seconds=5, milliseconds=120), (0, 0, 1, 5, 120), True, "1:05.120", id="trim-hours"),
    pytest.param(td(milliseconds=250), (0, 0, 0, 0, 250), True, "0.250", id="trim-keeps-zero-before-point"),
    pytest.param(td(hours=10), (0, 10, 0, 0, 0), True, "10:00:00.000", id="nothing-to-trim"),
    pytest.param(td(hours=1, seconds=1), (0, 1, 0, 1, 0), True, "1:00:01.000", id="one-leading-zero-digit"),
])
def test_parts_of_spans(span, parts, hasParts, text):
    tp = TimeParts(span, "ignored when a span is given")
    assert (tp.tpDD, tp.tpHH, tp.tpMM, tp.tpSS, tp.tpMS) == parts
    assert tp.isTimeDelta and tp.hasParts is hasParts
    assert tp._ToString() == text


@pytest.mark.parametrize("kwargs, code", [
    pytest.param({"dateTime_": 5}, Code.VFE_00041, id="no-datetime"),
    pytest.param({"dateTime_": datetime.date(2024, 1, 1)}, Code.VFE_00041, id="date-is-no-datetime"),
    pytest.param({"timeDelta_": 5}, Code.VFE_00042, id="no-timedelta"),
    pytest.param({"timeDelta_": TimeDelta()}, Code.VFE_00042, id="own-span-refused"),
])
def test_parts_refuse_a_wrong_source(codes, reported, kwargs, code):
    reported()
    tp = TimeParts(**kwargs)
    assert reported() == codes(code)
    assert not tp.isValid and not tp.hasParts and not tp.isDateTime and not tp.isTimeDelta
    assert (tp.tpDD, tp.tpHH, tp.tpMM, tp.tpSS, tp.tpMS) == (None,) * 5
    assert tp._ToString() is None and str(tp) == ""
    assert tp._bCleanedUp is True
    tp.CleanUp()
    assert reported() == []


@pytest.mark.parametrize("span, kwargs, expected", [
    pytest.param(td(0), {}, 0, id="zero-nothing-given"),
    pytest.param(td(milliseconds=5), {"ms_": 100}, 1, id="given-longer"),
    pytest.param(td(seconds=1), {"ms_": 100}, -1, id="seconds-before-milliseconds"),
    pytest.param(td(0), {"ms_": 100.0}, 0, id="float-counts-as-zero"),
    pytest.param(td(0), {"ms_": -5}, 0, id="negative-counts-as-zero"),
    pytest.param(td(0), {"dd_": True}, 1, id="bool-counts-as-integer"),
    pytest.param(td(days=3), {"dd_": 2 ** 80}, 1, id="huge-is-greater"),
    pytest.param(td(days=3), {"dd_": -2 ** 80}, -1, id="huge-negative-is-zero"),
])
def test_parts_compare_field_by_field(span, kwargs, expected):
    assert TimeParts(span)._Compare(**kwargs) == expected


# ---- _TimeDelta

@pytest.mark.parametrize("kwargs, totals, parts", [
    pytest.param({}, (0, 0, 0.0), (0, 0, 0, 0, 0), id="zero"),
    pytest.param({"milliseconds_": 1500}, (1500000, 1500, 1.5), (0, 0, 0, 1, 500), id="one-and-a-half-seconds"),
    pytest.param({"microseconds_": -1}, (-1, -1, -0.000001), (-1, 23, 59, 59, 999), id="floors-milliseconds"),
    pytest.param({"milliseconds_": 999}, (999000, 999, 0.999), (0, 0, 0, 0, 999), id="below-a-second"),
    pytest.param({"microseconds_": 1999}, (1999, 1, 0.001999), (0, 0, 0, 0, 1), id="microseconds-cut"),
    pytest.param({"days_": 0.5}, (43200000000, 43200000, 43200.0), (0, 12, 0, 0, 0), id="half-a-day"),
    pytest.param({"days_": True}, (86400000000, 86400000, 86400.0), (1, 0, 0, 0, 0), id="bool-day"),
    pytest.param({"weeks_": 1, "hours_": -1}, (601200000000, 601200000, 601200.0), (6, 23, 0, 0, 0), id="mixed"),
    pytest.param({"microseconds_": 0.5}, (0, 0, 0.0), (0, 0, 0, 0, 0), id="rounded-to-even"),
    pytest.param({"microseconds_": 1.5}, (2, 0, 0.000002), (0, 0, 0, 0, 0), id="rounded-to-even-up"),
    pytest.param({"days_": 999999999, "microseconds_": 86399999999},
                 (86399999999999999999, 86399999999999999, 86399999999999.999999), (999999999, 23, 59, 59, 999),
                 id="host-maximum-exact"),
])
def test_delta_totals_and_parts(kwargs, totals, parts):
    delta = TimeDelta(**kwargs)
    assert delta.isValid
    assert (delta.totalUS, delta.totalMS) == totals[:2]
    assert delta.totalSEC == pytest.approx(totals[2])
    tp = delta.timeParts
    assert (tp.tpDD, tp.tpHH, tp.tpMM, tp.tpSS, tp.tpMS) == parts
    assert tp is delta.timeParts
    assert delta.pyTimeDelta == td(**{k.rstrip("_"): v for k, v in kwargs.items()})


def test_delta_from_a_host_span_plus_amounts():
    base = td(hours=1, microseconds=3)
    assert TimeDelta(base).pyTimeDelta == base
    assert TimeDelta(base, seconds_=2).pyTimeDelta == base + td(seconds=2)
    assert str(TimeDelta(base)) == "1:00:00.000"


@pytest.mark.parametrize("args, kwargs, code", [
    pytest.param((), {"seconds_": "1"}, Code.VFE_00043, id="text-amount"),
    pytest.param((), {"weeks_": None}, Code.VFE_00043, id="none-amount"),
    pytest.param((5,), {"hours_": "x"}, Code.VFE_00043, id="amount-checked-before-span"),
    pytest.param((5,), {}, Code.VFE_00044, id="no-host-span"),
    pytest.param((TimeDelta(),), {}, Code.VFE_00044, id="own-span-refused"),
])
def test_delta_refuses_wrong_arguments(codes, reported, args, kwargs, code):
    reported()
    delta = TimeDelta(*args, **kwargs)
    assert reported() == codes(code)
    assert not delta.isValid
    assert (delta.totalSEC, delta.totalMS, delta.totalUS, delta.timeParts, delta.pyTimeDelta) == (None,) * 5
    assert delta._ToString() is None
    assert (delta + td(1), delta - td(1), -delta, abs(delta)) == (None,) * 4
    assert reported() == []


@pytest.mark.parametrize("kwargs, error", [
    pytest.param({"seconds_": float("nan")}, ValueError, id="nan"),
    pytest.param({"days_": 10 ** 9}, OverflowError, id="beyond-the-range"),
    pytest.param({"days_": 10 ** 400}, OverflowError, id="too-big-for-a-float"),
])
def test_delta_passes_the_host_span_errors_on(kwargs, error):
    with pytest.raises(error):
        TimeDelta(**kwargs)


def test_delta_arithmetic_gives_new_objects():
    a, b = TimeDelta(seconds_=-3), TimeDelta(milliseconds_=500)
    results = [a + b, a - td(milliseconds=500), -a, abs(a), abs(b), a - a]
    assert [r.totalUS for r in results] == [-2500000, -3500000, 3000000, 3000000, 500000, 0]
    assert all(type(r) is TimeDelta and r is not a and r is not b for r in results)
    assert (a.totalUS, b.totalUS) == (-3000000, 500000)


@pytest.mark.parametrize("other", [
    pytest.param(5, id="integer"), pytest.param(None, id="none"),
    pytest.param(TimeDelta(5), id="invalid-delta"),
], )
def test_delta_arithmetic_refuses_other_operands(codes, reported, other):
    reported()
    a = TimeDelta(seconds_=1)
    assert a + other is None and a - other is None
    assert reported() == codes(Code.VFE_00045, Code.VFE_00045)


def test_delta_arithmetic_beyond_the_range_raises_the_hosts_error():
    top = TimeDelta(td.max)
    with pytest.raises(OverflowError, match="must have magnitude <= 999999999"):
        top + td(days=1)
    with pytest.raises(OverflowError):
        TimeDelta(td.min) - TimeDelta(days_=1)


def test_delta_clean_up_takes_its_parts_along(reported):
    delta = TimeDelta(seconds_=5)
    parts = delta.timeParts
    delta.CleanUp()
    assert not delta.isValid and not parts.isValid and delta.timeParts is None
    delta.CleanUp()
    assert reported() == []


def test_a_subclass_hook_is_what_the_text_form_shows():
    class Labelled(TimeDelta):
        def _ToString(self):
            return "labelled " + super()._ToString()

    delta = Labelled(seconds_=5)
    assert str(delta) == delta.ToString() == "labelled 5.000"


# ---- _StopWatch

def test_stop_watch_measures_from_its_start_and_its_last_stop():
    watch = StopWatch(100)
    first = watch.Stop(150)
    assert first.totalUS == 50 and watch.timeDelta is first
    assert watch.Stop(usTimeTicksStop_=170).totalUS == 70
    assert not first.isValid
    assert watch.StopRelative(200).totalUS == 30
    assert (watch.startTimeTicksUS, watch.stopTimeTicksUS) == (100, 200)
    assert str(watch) == "StopWatch[start=100us][stop=200us, delta=0.000]"


def test_stop_watch_started_now_on_the_tick_clock():
    watch = StopWatch()
    assert watch.isValid and watch.stopTimeTicksUS is None and watch.timeDelta is None
    assert watch.startTimeTicksUS <= K.GetCurTicksUS()
    assert str(watch) == f"StopWatch[start={watch.startTimeTicksUS}us]"
    assert watch.Stop().totalUS >= 0


@pytest.mark.parametrize("args, valid, start, span, expected", [
    pytest.param((100, 100), True, 100, 0, (), id="zero-span"),
    pytest.param((200, 100), False, None, None, (Code.VFE_00051,), id="stop-before-start"),
    pytest.param((100, "x"), False, None, None, (Code.VFE_00046,), id="text-stop"),
    pytest.param(("x", 100), False, None, None, (Code.VFE_00047,), id="text-start"),
    pytest.param(("x", "y"), False, None, None, (Code.VFE_00046,), id="both-bad-stop-first"),
    pytest.param((True, 3), True, 1, 2, (), id="bool-ticks"),
    pytest.param((2 ** 64,), False, None, None, (Code.VFE_00047,), id="beyond-64-bits"),
])
def test_stop_watch_construction(codes, reported, args, valid, start, span, expected):
    reported()
    watch = StopWatch(*args)
    assert watch.isValid is valid and watch.startTimeTicksUS == start
    assert (watch.timeDelta.totalUS if watch.timeDelta else None) == span
    assert reported() == codes(*expected)


def test_stop_watch_stop_before_its_reference_changes_nothing(codes, reported):
    watch = StopWatch(100, 150)
    reported()
    assert watch.Stop(90) is None and watch.Stop("x") is None
    assert watch.stopTimeTicksUS == 150 and watch.timeDelta.totalUS == 50
    assert reported() == codes(Code.VFE_00051, Code.VFE_00050)


def test_stop_watch_restart(codes, reported):
    watch = StopWatch(100, 150)
    assert watch.Restart(300) is True
    assert (watch.startTimeTicksUS, watch.stopTimeTicksUS, watch.timeDelta) == (300, None, None)
    assert watch.Restart(300, 250) is False and watch.isValid and watch.stopTimeTicksUS is None
    assert watch.Restart(300, 350) is True and watch.timeDelta.totalUS == 50
    assert reported() == codes(Code.VFE_00051)
    assert watch.Restart(usTimeTicksStop_="x") is False
    assert not watch.isValid and reported() == codes(Code.VFE_00048)
    assert watch.Stop() is None and watch.Restart() is False and reported() == []
    assert str(watch) == "" and watch._ToString() is None


# ---- _KpiLogBook

class EKpi(_FwEnum):
    eStart = 0
    eA = 1
    eB = 2
    eC = 3


def test_kpi_log_book_records_and_measures(reported):
    book = KpiLogBook(EKpi.eStart, 1000)
    assert book.isValid and book.startKPI is EKpi.eStart and book.IsAddedKPI(EKpi.eStart)
    assert book.ToString() == ""
    assert book.AddKPI(EKpi.eA, usTimeTicksKPI_=5000) == 5000
    assert book.AddKPI(EKpi.eB, usTimeTicksKPI_=2000) == 2000
    assert [book.GetKpiTimeDelta(*ids).totalUS for ids in [(EKpi.eA,), (EKpi.eA, EKpi.eStart), (EKpi.eStart, EKpi.eA),
                                                           (EKpi.eA, EKpi.eA)]] == [4000, 4000, 4000, 0]
    assert str(book) == "\tStart -> B: 1ms\n\tB -> A: 3ms"
    assert not book.IsAddedKPI(EKpi.eC) and not book.IsAddedKPI(1)
    assert reported() == []


def test_kpi_recorded_once_unless_overwritten():
    book = KpiLogBook(EKpi.eStart, 0)
    assert book.AddKPI(EKpi.eA, 1000) == 1000 and book.AddKPI(EKpi.eA, 2000) == 1000
    assert book.AddKPI(EKpi.eA, 2000, bForceOverwrite_=True) == 2000
    assert book.AddKPI(EKpi.eA, "x") == 2000  # kept ticks need no new ones
    now = book.AddKPI(EKpi.eB)
    assert 0 < now <= K.GetCurTicksUS()


@pytest.mark.parametrize("call, result, expected", [
    pytest.param(lambda b: b.AddKPI(EKpi.eA, "x"), None, (Code.VFE_00053,), id="text-ticks"),
    pytest.param(lambda b: b.AddKPI(EKpi.eA, 2 ** 64), None, (Code.VFE_00053,), id="ticks-beyond-64-bits"),
    pytest.param(lambda b: b.AddKPI(1, 5), None, (Code.VFE_00052,), id="integer-id"),
    pytest.param(lambda b: b.GetKpiTimeDelta(EKpi.eC), None, (Code.VFE_00054,), id="first-not-recorded"),
    pytest.param(lambda b: b.GetKpiTimeDelta(1), None, (Code.VFE_00054,), id="first-no-id"),
    pytest.param(lambda b: b.GetKpiTimeDelta(EKpi.eStart, EKpi.eC), None, (Code.VFE_00055,), id="second-not-recorded"),
])
def test_kpi_log_book_reports(codes, reported, call, result, expected):
    book = KpiLogBook(EKpi.eStart, 0)
    reported()
    assert call(book) == result
    assert reported() == codes(*expected)
    assert book.isValid


@pytest.mark.parametrize("args, expected", [
    pytest.param((1,), (Code.VFE_00052,), id="integer-start"),
    pytest.param((EKpi.eStart, "x"), (Code.VFE_00053,), id="text-ticks"),
    pytest.param((1, "x"), (Code.VFE_00052,), id="both-bad"),
])
def test_kpi_log_book_refused_at_construction_is_invalid(codes, reported, args, expected):
    reported()
    book = KpiLogBook(*args)
    assert reported() == codes(*expected)
    assert not book.isValid and book.startKPI is None and not book.IsAddedKPI(EKpi.eStart)
    assert book.AddKPI(EKpi.eA, 5) is None and book.GetKpiTimeDelta(EKpi.eStart) is None
    assert str(book) == "" and reported() == []


def test_startup_log_book_is_one_for_the_process():
    assert KpiLogBook._GetStartupKPI() is None
    assert KpiLogBook._CreateStartupKPI(1) is None  # refused, so a later call tries again
    first = KpiLogBook._CreateStartupKPI(EKpi.eA)
    assert first.startKPI is EKpi.eA
    assert KpiLogBook._CreateStartupKPI(EKpi.eB) is first is KpiLogBook._GetStartupKPI()
    first.CleanUp()
    assert KpiLogBook._GetStartupKPI() is first and not first.isValid
    # The next start of the process records into a new book.
    second = KpiLogBook._CreateStartupKPI(EKpi.eB)
    assert second is not first and second.isValid and KpiLogBook._GetStartupKPI() is second


def test_kpi_log_book_from_threads_started_together():
    book = KpiLogBook(EKpi.eStart, 0)
    start = threading.Barrier(8)
    answers = []

    def record(i):
        start.wait(timeout=10)
        answers.append(book.AddKPI([EKpi.eA, EKpi.eB][i % 2], 100 + i))

    threads = [threading.Thread(target=record, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=10)
    assert len(answers) == 8 and len(set(answers)) == 2
