"""The same failure of an application task ends the framework alike whether the task has
an external queue or not: an exception escaping its phase, an ABORT answer and a fatal
current error set there (also in the answer that stops the task, its last cycle) each
fail the task and the lifecycle, with the same first
failure (for ABORT the code of its driver's kind), and the interpreter exits. Each case runs failingkinds_child.py in a fresh interpreter, all side
by side under the runs' time limit."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

from scriptruns import Results, RunScriptTogether

FATAL_CODE = 7  # as the child sets it
# Where the task fails: without a queue in its run phase, cyclic or of one cycle; with
# one in its run phase or in the handling of the message the main task sends it.
PLACES = [("without-queue", "RunXTask"), ("one-cycle-without-queue", "RunXTask"), ("with-queue", "RunXTask"),
          ("with-queue", "ProcessExternalMessage")]
# The way it fails -> the lifecycle's first failure by whether the task has a queue: the
# exception's report as an unhandled exception; for an ABORT answer the entry the failure
# makes, whose code tells a thread (the driver of a task without queue) from a task;
# the task's own fatal error, whether the task goes on or stops.
FIRST_FAILURE = {
    "exception": {False: _EFwErrorCode.FE_00018.toSInt, True: _EFwErrorCode.FE_00018.toSInt},
    "abort": {False: _EFwErrorCode.FE_00023.toSInt, True: _EFwErrorCode.FE_00923.toSInt},
    "fatal-error": {False: FATAL_CODE, True: FATAL_CODE},
    "fatal-error-and-stop": {False: FATAL_CODE, True: FATAL_CODE},
}


@pytest.fixture(scope="module")
def runs():
    """(kind, phase, how) -> name -> result of every run."""
    argsList = [(kind, phase, how) for how in FIRST_FAILURE for kind, phase in PLACES]
    done = RunScriptTogether("tests/python/failingkinds_child.py", argsList)
    return {args: Results(run) for args, run in zip(argsList, done)}


@pytest.mark.parametrize("how", list(FIRST_FAILURE))
@pytest.mark.parametrize("kind, phase", PLACES)
def test_a_failing_task_fails_the_lifecycle_whatever_drives_it(runs, kind, phase, how):
    results = runs[(kind, phase, how)]
    expected = {
        "task": (True, True, True),  # started, joined, failed
        "lifecycle-free-of-failures": False,
        "first-failure": FIRST_FAILURE[how][kind == "with-queue"],
        "failed-components": ["XTaskFailed"],
        "rc": 0,  # the interpreter exits, and in time
    }
    assert {name: results.get(name) for name in expected} == expected, results["output"]
