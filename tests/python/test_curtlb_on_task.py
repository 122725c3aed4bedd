"""On a running framework the lifecycle monitor finds the calling thread's block: on an
application task's own thread that task's block, and the thread counts as attached, also
for tasks started one after another, whose host thread objects often take the place (and
the identity) of the one before; on a plain thread no block, and it does not. One run of
curtlb_child.py in a fresh interpreter, with a watchdog."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def answers():
    """name -> the answer the asker printed."""
    return Results(RunScript("tests/python/curtlb_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("with-external-queue", (True, True), id="with-external-queue"),
    pytest.param("privileged", (True, True), id="privileged"),
    pytest.param("synchronous", (True, True), id="synchronous"),
    pytest.param("in-turn-misses", 0, id="tasks-one-after-another"),
    pytest.param("plain-thread", (True, False), id="plain-thread-after-the-tasks"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_the_monitor_finds_the_calling_threads_block(answers, name, expected):
    assert answers.get(name) == expected, answers["output"]
