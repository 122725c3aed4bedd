"""Every deliverable is an importable extension module at its package path."""
import importlib
import importlib.machinery
import sys
import sysconfig

import pytest

DELIVERABLE_COUNT = 118


def test_tables_are_complete_and_consistent(deliverables, standins):
    assert len(deliverables) == DELIVERABLE_COUNT
    rows = deliverables + standins
    names = [name for name, _, _ in rows]
    assert len(set(names)) == len(names)
    assert len({path for _, path, _ in rows}) == len(names)
    for name, path, loads in rows:
        assert path.startswith("velmorrte.") and path.rsplit(".", 1)[1] == name
        assert set(load.removesuffix("@pkg") for load in loads) <= set(names), name


def test_every_module_imports_as_an_extension_module(deliverables, standins):
    for name, path, _ in deliverables + standins:
        module = importlib.import_module(path)
        assert module.__name__ == path
        assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)), name


def test_a_module_brings_in_what_it_loads(deliverables, run_fresh):
    """In a fresh interpreter, importing one deliverable imports its load list first."""
    by_name = {name: path for name, path, _ in deliverables}
    name, path, loads = max(deliverables, key=lambda row: len(row[2]))
    loaded = run_fresh(f"import sys, {path}; print('\\n'.join(sys.modules))").stdout.split()
    for load in loads:
        assert by_name[load.removesuffix("@pkg")] in loaded, (name, load)


@pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"), reason="needs a free-threaded host")
def test_importing_everything_keeps_the_gil_off(deliverables):
    """A module without free-threading support would turn the GIL back on."""
    for _, path, _ in deliverables:
        importlib.import_module(path)
    assert sys._is_gil_enabled() is False
