import pathlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]


def _deliverables():
    table = REPO / "src" / "velmorrte" / "deliverables.tsv"
    rows = [line.split("\t") for line in table.read_text().splitlines() if line and not line.startswith("#")]
    return [(row[0], row[1], row[2].split() if len(row) > 2 else []) for row in rows]


@pytest.fixture(scope="session")
def deliverables():
    """(name, dotted module path, names it loads) of every deliverable."""
    return _deliverables()
