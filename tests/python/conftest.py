import pathlib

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
