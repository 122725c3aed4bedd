"""A started framework with no task: the services whose cycles only serve work that
announces itself (the dispatcher's back log, the process manager's child processes, the
log redirection's records) rest until it does, instead of waking on every run-phase
period; so does the timer service, whose cycles serve nothing. A command given to one
service's gate alone still wakes that service."""
import pytest

import scriptruns

RESTING_WAKES_PER_S = 10  # a resting service wakes about twice a second; a polling one 25 to 50 times
RESTING_SERVICES = 4      # all but the main service, whose cycle feeds the lifecycle monitor
UNWOKEN_WAKES_PER_S = 0.5  # a rest that only work ends: at most one stray wake in the window
GATE_SEEN_S = 0.5  # a resting dispatcher steps its gate at the cycle the command woke


@pytest.fixture(scope="module")
def at_rest():
    res = scriptruns.Results(scriptruns.RunScript("tests/python/atrest_child.py"))
    assert res["rc"] == 0, res["output"]
    return res


@pytest.fixture(scope="module")
def service_wakes(at_rest):
    """The wake-ups per second of each framework task thread at rest, sorted."""
    return sorted(r for n, r in at_rest["wakes"].items() if n.startswith("DTask"))


def test_idle_services_rest(service_wakes):
    resting = [r for r in service_wakes if r <= RESTING_WAKES_PER_S]
    assert len(resting) >= RESTING_SERVICES, service_wakes


def test_idle_services_wake_only_for_work(service_wakes):
    assert all(r <= UNWOKEN_WAKES_PER_S for r in service_wakes[:RESTING_SERVICES]), service_wakes


def test_a_gate_engaged_alone_wakes_its_service(at_rest):
    assert at_rest["gate-seen-s"] is not None and at_rest["gate-seen-s"] < GATE_SEEN_S, at_rest["output"]
