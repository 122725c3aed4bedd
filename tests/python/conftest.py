import pathlib
import re

import pytest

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


REPORTED_CODE = re.compile(r"error code (-?\d+)\.")
REPORT_LINE = re.compile(r"^\[\d+\] \[[\d:.]+\] (FTL|ERR): .*?(-\d+)\.$")


@pytest.fixture
def reported(capsys):
    """A function that gives the error codes reported since its last call, in order."""
    capsys.readouterr()
    return lambda: [int(m.group(1)) for m in REPORTED_CODE.finditer(capsys.readouterr().out)]


@pytest.fixture
def reports(capsys):
    """A function that gives the reports printed since its last call, as "FTL -10103"."""
    return lambda: [" ".join(REPORT_LINE.match(line).groups()) for line in capsys.readouterr().out.splitlines()]
