"""The guide's table of the interpreter's exit without a stop holds: each row runs
exitrule_child.py in a fresh interpreter, all side by side under the runs' time limit."""
import re

import pytest

from scriptruns import REPO, Results, RunScriptTogether

# A row's first cell -> the cases of exitrule_child.py it stands for.
CASES = {
    "no thread of the application is left": ["alone"],
    "a thread joins the task without a limit, `task.Join()`, whether the task ends by itself or never":
        ["joins-ending", "joins-endless"],
    "a thread joins the framework without a limit, `fwcontrol.JoinVmoFW()`": ["joins-framework"],
    "a thread joins a child process without a limit, `child.Join()`": ["joins-child"],
    "a thread waits in `inbox.Join(1500)`, then starts a task that sends to `inbox`": ["timed-join"],
    "a thread works, sleeps or reads for 3 s": ["sleeps"],
    "a task's phase takes 3 s": ["slow-phase"],
    "an uncaught exception ends it, and a thread joins a task that never ends, `task.Join()`": ["raises"],
}
WORK = 10  # the cycles of the child's task that ends by itself

# What each case's run shows of "what follows", beside the exit code.
FOLLOWS = {
    "alone": lambda r: r.get("cycles", WORK) < WORK,
    "joins-ending": lambda r: r.get("joined") is True and r.get("cycles", WORK) < WORK,
    "joins-endless": lambda r: r.get("joined") is True,
    "joins-framework": lambda r: r.get("joined-framework") is True,
    "joins-child": lambda r: [r.get(n) for n in ("child-started", "child-joined")] == [True, True],
    "timed-join": lambda r: [r.get(n) for n in ("timed-join", "sender-started", "sent", "received")] == [False, True, True, 1],
    "sleeps": lambda r: [r.get(n) for n in ("cycles-meanwhile", "started-after-sleep", "late-joined")] == [WORK, True, True],
    "slow-phase": lambda r: r.get("phase-returned") is True and r.get("cycles") == 1,
    "raises": lambda r: r.get("joined") is True and "RuntimeError: the application fails" in r["output"],
}
EXIT_CODES = {"raises": 1}
# The line a case's thread, or its task, prints last: before the framework's stop when
# the exit waits for it, after it when the stop ends its wait.
LAST_LINE = {"joins-ending": "joined:", "joins-endless": "joined:", "joins-framework": "joined-framework:",
             "joins-child": "child-joined:",
             "timed-join": "inbox-joined:", "sleeps": "late-joined:", "slow-phase": "phase-returned:", "raises": "joined:"}
# A cell of the last column -> the line the exit prints after 2 s, with the name it names.
NAMES = {"the threads": ("waits for the application's threads ({})", lambda r: "worker"),
         "the tasks": ("waits for the stopped framework's tasks ({})", lambda r: r["task-name"])}
STOPPED = "The application ended without stopping and joining the framework"
# The exit of a run that does not hang: the longest work the child does (3 s) and a stop.
EXIT_BOUND_S = 15


def Rows():
    """The rows of the guide's table whose header begins 'the main thread ends while', as cells."""
    text = (REPO / "docs" / "guide.md").read_text()
    table = re.search(r"^\| the main thread ends while \|.*?\n\|[-|]+\|\n((?:\|.*\|\n)+)", text, re.M).group(1)
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in table.splitlines()]


def LineAt(out_, start_):
    """The index of the first line of out_ that begins or holds start_; None without one."""
    return next((i for i, line in enumerate(out_.splitlines()) if start_ in line), None)


@pytest.fixture(scope="module")
def runs():
    argsList = [(case,) for cases in CASES.values() for case in cases]
    return {args[0]: Results(run) for args, run in zip(argsList, RunScriptTogether("tests/python/exitrule_child.py", argsList))}


def test_every_row_has_its_cases():
    assert [row[0] for row in Rows()] == list(CASES)


@pytest.mark.parametrize("row", Rows(), ids=lambda row: row[0][:40])
def test_the_exit_goes_as_the_guide_says(runs, row):
    situation, stops, follows, names = row
    assert stops in ("at once", "once the thread has ended"), stops
    for case in CASES[situation]:
        res = runs[case]
        out = res["output"]
        assert res["rc"] == EXIT_CODES.get(case, 0), (case, out)
        assert res.get("exit-s", EXIT_BOUND_S) < EXIT_BOUND_S, (case, out)
        assert out.count(STOPPED) == 1 and "Lifecycle result: SUCCEEDED" in out, (case, out)
        assert FOLLOWS[case](res), (case, follows, out)
        stop, last = LineAt(out, STOPPED), LineAt(out, LAST_LINE.get(case, "\0"))
        assert stop > LineAt(out, "main-ends:"), (case, out)
        if case in LAST_LINE:
            assert (stop < last) is (stops == "at once"), (case, stops, out)
        if names != "—":
            line, nameOf = NAMES[names]
            assert line.format(nameOf(res)) in out, (case, names, out)
