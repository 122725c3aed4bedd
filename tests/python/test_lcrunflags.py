"""The process-wide run state: its query interface, the flag pairs moved by the one
writer, the shutdown phase and the registered object."""
import enum
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.iflcrunflags import _HCSLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest as R
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ

K = _HCLZ._HCLZK
QUERIES = ["_HMLZAA", "_HMLZAB", "_HMLZAC", "_HMLZAD", "_HMLZAE", "_HMLZAF", "_HMLZAG", "_HMLZAH", "_HMLZAJ"]
WAIT = 10  # seconds: the bound of every wait on a test thread


def test_interface_answers_neutrally_and_declares_only_its_queries():
    rs = _HCSLZ()
    assert [getattr(rs, q)() for q in QUERIES] == [False] * 9 and rs._HMLZAK() is None
    own = sorted(n for n in vars(_HCSLZ) if n.startswith("_HM"))
    assert own == sorted(QUERIES + ["_HMLZAK"]) and _HCSLZ.__slots__ == ()
    with pytest.raises(TypeError):
        rs._HMLZAA(1)


def test_flag_enumeration():
    assert issubclass(K, enum.IntFlag) and K.__qualname__ == "_HCLZ._HCLZK"
    assert [(m.name, m.value) for m in K] == [("eRStLcNormal", 1), ("eRStLcFailure", 2), ("eRStFwSSMRunning", 4),
                                             ("eRStFwSSMExpired", 8), ("eRStCsdsRnunning", 16), ("eRStCsdsStopped", 32)]
    assert K.eRStIdle == 0


def test_new_object_is_neutral_and_a_run_state():
    rs = _HCLZ()
    assert isinstance(rs, _HCSLZ) and str(rs) == ""
    assert [getattr(rs, q)() for q in QUERIES] == [False] * 9
    assert rs._HMLZAK() is None and rs._HMLZBB() is False


def flags(rs):
    """The set flags, as names, from the queries that read one flag each."""
    single = {"_HMLZAA": "normal", "_HMLZAB": "failure", "_HMLZAE": "ssm-running", "_HMLZAF": "ssm-expired",
              "_HMLZAH": "csds-running", "_HMLZAJ": "csds-stopped"}
    return {name for q, name in single.items() if getattr(rs, q)()}


# (writer calls in order, the flags set afterwards)
TRANSITIONS = [
    pytest.param([{}], {"normal"}, id="no-arguments-sets-normal"),
    pytest.param([dict(bCsdsStopped_=True)], {"normal"}, id="stopped-without-running-only-normal"),
    pytest.param([{}, dict(bFailure_=True)], {"failure"}, id="failure-replaces-normal"),
    pytest.param([dict(bFailure_=True), {}], {"failure"}, id="failure-is-final"),
    pytest.param([dict(bFwssmExpired_=True)], {"normal"}, id="expired-without-running-ignored"),
    pytest.param([dict(bFwssmEnabled_=True)], {"normal", "ssm-running"}, id="gates-engaged"),
    pytest.param([dict(bFwssmEnabled_=True), dict(bFwssmExpired_=True)], {"normal", "ssm-expired"}, id="gates-expire"),
    pytest.param([dict(bFwssmEnabled_=True, bFwssmExpired_=True)], {"normal", "ssm-expired"}, id="engage-and-expire-in-one"),
    pytest.param([dict(bFwssmEnabled_=True), dict(bFwssmExpired_=True), dict(bFwssmEnabled_=True)], {"normal", "ssm-expired"},
                 id="expired-is-final"),
    pytest.param([dict(bCsdsEnabled_=True)], {"normal", "csds-running"}, id="csds-running"),
    pytest.param([dict(bCsdsEnabled_=True), dict(bCsdsStopped_=True)], {"normal", "csds-stopped"}, id="csds-stops"),
    pytest.param([dict(bCsdsEnabled_=True, bCsdsStopped_=True), dict(bCsdsEnabled_=True)], {"normal", "csds-stopped"},
                 id="stopped-is-final"),
    pytest.param([dict(bFailure_=1, bFwssmEnabled_="yes")], {"failure", "ssm-running"}, id="flags-by-truth-value"),
    pytest.param([{}, dict(bFailure_=True, bFwssmEnabled_=True), dict(bFwssmExpired_=True, bCsdsEnabled_=True),
                  dict(bCsdsStopped_=True)], {"failure", "ssm-expired", "csds-stopped"}, id="whole-run-with-failure"),
]


@pytest.mark.parametrize("calls,expected", TRANSITIONS)
def test_writer_moves_the_pairs(calls, expected):
    rs = _HCLZ()
    for kwargs in calls:
        assert rs._HMLZBC(**kwargs) is None
    got = flags(rs)
    assert got == expected
    assert rs._HMLZAD() == bool(got & {"ssm-running", "ssm-expired"})
    assert rs._HMLZAG() == bool(got & {"csds-running", "csds-stopped"})
    assert rs._HMLZAC() == (rs._HMLZAD() or rs._HMLZAG())
    assert rs._HMLZBB() == bool(got & {"ssm-running", "csds-running"})


def test_failure_alone_is_no_shutdown():
    rs = _HCLZ()
    rs._HMLZBC(bFailure_=True)
    assert rs._HMLZAB() and not rs._HMLZAC()


def test_writer_takes_its_arguments_by_position_too():
    rs = _HCLZ()
    rs._HMLZBC(False, True, False, False, False, R.eRPreShutdown, False)
    assert flags(rs) == {"normal", "ssm-running"} and rs._HMLZAK() is R.eRPreShutdown


def test_phase_is_kept_once_recorded():
    rs = _HCLZ()
    rs._HMLZBC(sdPhase_=R.eRPreShutdown, bSDByMR=False)
    rs._HMLZBC(bCsdsEnabled_=True)
    assert rs._HMLZAK() is R.eRPreShutdown
    rs._HMLZBC(sdPhase_=R.eRShutdown)
    assert rs._HMLZAK() is R.eRShutdown


def test_first_object_is_the_registered_one():
    first = _HCLZ._HMLZBA()
    assert _HCLZ._HMLZBA() is first
    later = _HCLZ()
    assert _HCLZ._HMLZBA() is first and later is not first


def test_readers_never_see_half_a_transition():
    rs = _HCLZ()
    rs._HMLZBC(bFwssmEnabled_=True)
    start = threading.Barrier(2, timeout=WAIT)
    seen = []

    def reader():
        start.wait()
        for _ in range(2000):
            seen.append(rs._HMLZAD())

    t = threading.Thread(target=reader)
    t.start()
    start.wait()
    rs._HMLZBC(bFwssmExpired_=True)
    t.join(WAIT)
    assert not t.is_alive() and all(seen)
