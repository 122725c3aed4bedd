"""A started framework with no task: the services whose cycles only serve work that
announces itself (the dispatcher's back log, the process manager's child processes, the
log redirection's records) rest until it does, instead of waking on every run-phase
period; so does the timer service, whose cycles serve nothing."""
import scriptruns

RESTING_WAKES_PER_S = 10  # a resting service wakes about twice a second; a polling one 25 to 50 times
RESTING_SERVICES = 4      # all but the main service, whose cycle feeds the lifecycle monitor


def test_idle_services_rest():
    res = scriptruns.Results(scriptruns.RunScript("tests/python/atrest_child.py"))
    assert res["rc"] == 0, res["output"]
    tasks = {n: r for n, r in res["wakes"].items() if n.startswith("DTask")}
    resting = [n for n, r in tasks.items() if r <= RESTING_WAKES_PER_S]
    assert len(resting) >= RESTING_SERVICES, tasks
