"""What the tests share: the module tables, readers of the reports the system prints,
and fresh interpreters for what must not touch the test process."""
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logrdbroker import _LogRDBroker
from rblpeers import publish_dispatcher, published_dispatcher

REPO = pathlib.Path(__file__).resolve().parents[2]


def _module_table(file_name):
    table = REPO / "src" / "velmorrte" / file_name
    rows = [line.split("\t") for line in table.read_text().splitlines() if line and not line.startswith("#")]
    return [(row[0], row[1], row[2].split() if len(row) > 2 else []) for row in rows]


@pytest.fixture(scope="session")
def deliverables():
    """(name, dotted module path, names it loads) of every deliverable."""
    return _module_table("deliverables.tsv")


@pytest.fixture(scope="session")
def standins():
    """The same rows for the stand-ins of outside modules."""
    return _module_table("standins.tsv")


# Framework lines end in "error code -NNN."; lines of the API kind carry it as "XERR(-NNN):".
REPORTED_CODE = re.compile(r"(?:error code |\] X[A-Z_]+\()(-?\d+)[.)]")
REPORT_LINE = re.compile(r"^\[\d+\] \[[\d:.]+\] (FTL|ERR): .*?(-\d+)\.$")
API_REPORT_LINE = re.compile(r"^\[[^\]]*\] \[[\d:.]+\] (X[A-Z_]+)\((-\d+)\): ")


@pytest.fixture
def reported(capsys):
    """A function that gives the error codes reported since its last call, in order."""
    capsys.readouterr()
    return lambda: [int(m.group(1)) for m in REPORTED_CODE.finditer(capsys.readouterr().out)]


@pytest.fixture
def reports(capsys):
    """A function that gives the reports printed since its last call, as "FTL -10103"
    (framework lines) or "XERR -20212" (lines of the API kind)."""
    def read():
        lines = capsys.readouterr().out.splitlines()
        return [" ".join((REPORT_LINE.match(line) or API_REPORT_LINE.match(line)).groups()) for line in lines]
    return read


@pytest.fixture(scope="session")
def codes():
    """A function that gives the signed forms in which the given error codes are reported."""
    return lambda *members: [member.toSInt for member in members]


FRESH_TIMEOUT = 60  # seconds; a fresh interpreter with every module loaded starts in well under one


@pytest.fixture(scope="session")
def run_fresh():
    """A function that runs a script (dedented) in a fresh interpreter and gives its
    completed process. A failed assertion, a crash or a hang past the timeout fails the
    test without harming the test process."""
    def run(script, timeout=FRESH_TIMEOUT):
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                                timeout=timeout)
        assert result.returncode == 0, result.stderr
        return result
    return run


@pytest.fixture(scope="session", autouse=True)
def plain_console():
    """The console without colours, as with the start option that turns highlighting off:
    the tests read what is printed as plain text."""
    broker = _LogRDBroker._GetInstance()
    broker._AActivate()
    broker._ADeactivate(True, False, None)


@pytest.fixture(autouse=True)
def no_dispatcher_left_published():
    """Fails a test that leaves a dispatcher runnable published, and publishes again what
    was published before it, so that the tests after it in the process start alike (a
    test that builds a dispatcher keeps its publication in dispatcher_publication_kept)."""
    before = published_dispatcher()
    yield
    left = published_dispatcher()
    if all(a is b for a, b in zip(left, before)):
        return
    publish_dispatcher(before)
    pytest.fail(f"the test left a dispatcher runnable published: a {type(left[0]).__name__}", pytrace=False)
