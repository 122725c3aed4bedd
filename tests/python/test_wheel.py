"""The installable package: the wheel made from the build tree, installed into a new
virtual environment outside the source tree, runs the demo, loads every module, and
answers as an installed package where the system tells the two apart."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import velmorrte
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwVersion
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
from demorun import CheckDemoRun
from scriptruns import REPO, RUN_LIMIT_S

BUILD_PY = pathlib.Path(velmorrte.__file__).resolve().parents[1]  # the build tree's importable tree
PACK_LIMIT_S = 600  # packing a built tree takes seconds; only a rebuild could take minutes

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the package is made from the main tree, not from a sanitizer tree")


def Finished(args_, limit_=RUN_LIMIT_S, cwd_=None, pythonPath_=None):
    """The finished run of args_; on the module path only pythonPath_, if given."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    if pythonPath_ is not None:
        env["PYTHONPATH"] = str(pythonPath_)
    return subprocess.run([str(a) for a in args_], capture_output=True, text=True, timeout=limit_, env=env, cwd=cwd_)


def Succeeded(args_, limit_=RUN_LIMIT_S):
    done = Finished(args_, limit_)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """The wheel made from the build tree the tests run on, as './dev wheel' makes it."""
    dist = tmp_path_factory.mktemp("dist")
    Succeeded([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", dist,
               f"-Cbuild-dir={BUILD_PY.parent}", REPO], PACK_LIMIT_S)
    wheels = list(dist.glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


@pytest.fixture(scope="module")
def installed(wheel, tmp_path_factory):
    """The interpreter of a new virtual environment with the wheel installed."""
    venv = tmp_path_factory.mktemp("venv")
    Succeeded([sys.executable, "-m", "venv", venv])
    python = venv / "bin" / "python"
    Succeeded([python, "-m", "pip", "install", "--quiet", "--no-index", "--no-deps", wheel])
    return python


def test_the_wheel_is_named_by_the_runtime_version(wheel):
    version = _FwVersion._GetRteVersionInfo(bSkipPrefix_=True)
    assert wheel.name.startswith(f"velmorrte-{version}-cp314-cp314-"), wheel.name


def test_the_installed_package_runs_the_demo(installed, tmp_path):
    app = tmp_path / "app"
    app.mkdir()
    shutil.copy(REPO / "examples" / "demo.py", app)
    log = tmp_path / "demo.log"
    CheckDemoRun(Finished([installed, app / "demo.py", log], cwd_=app), log)


# Loads every module given, then asks the text database where the package lies and what
# a text id that is none gives: its text in release mode, which an installed package
# has on, nothing where it is off, as in a source tree.
PROBE = textwrap.dedent("""
    import importlib, json, sys
    import velmorrte
    from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
    for path in sys.argv[1:]:
        importlib.import_module(path)
    root, installed = _FwTDbCore._GetVelmorRootAbsPath()
    print(json.dumps({"package": velmorrte.__file__, "root": root, "installed": installed,
                      "foreign": _FwTDbCore.GetText(3)}))
""")


@pytest.fixture
def probe(installed, deliverables, standins, tmp_path):
    """Runs PROBE on the installed package or on the build tree; its answers."""
    modules = [path for _, path, _ in deliverables + standins]

    def Answers(where_):
        python, pythonPath = (installed, None) if where_ == "installed" else (sys.executable, BUILD_PY)
        done = Finished([python, "-c", PROBE, *modules], cwd_=tmp_path, pythonPath_=pythonPath)
        assert done.returncode == 0, done.stdout + done.stderr
        return json.loads(done.stdout.splitlines()[-1])
    return Answers


@pytest.mark.parametrize("where, installedFlag, releaseMode", [
    pytest.param("installed", True, True, id="installed-package"),
    pytest.param("build-tree", False, False, id="build-tree"),
])
def test_the_text_database_answers_as_the_package_is_installed(probe, installed, where, installedFlag, releaseMode):
    answers = probe(where)
    package = pathlib.Path(answers["package"]).parent
    assert answers["root"] == str(package) and answers["installed"] is installedFlag, answers
    assert answers["foreign"] == (_FwTDbCore.GetText(_EFwPhraseID.eInvalidText) if releaseMode else None), answers
    if where == "installed":
        assert package.is_relative_to(installed.parent.parent), answers
