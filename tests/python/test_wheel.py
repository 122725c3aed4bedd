"""The installable package: the wheel made from the build tree, installed into a new
virtual environment outside the source tree by the README's recipe as written, runs the
README's application and the demo, loads every module, and answers as an installed
package where the system tells the two apart."""
import glob
import json
import os
import pathlib
import re
import shlex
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
from test_demo import RALLY

BUILD_PY = pathlib.Path(velmorrte.__file__).resolve().parents[1]  # the build tree's importable tree
PACK_LIMIT_S = 600  # packing a built tree takes seconds; only a rebuild could take minutes

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the package is made from the main tree, not from a sanitizer tree")


# The README's recipe names its virtual environment here; the tests put theirs elsewhere.
RECIPE_VENV = "/tmp/velmor-venv"
IN_ROOT = "tools/in-root.sh"  # the tests already run inside the environment
# Pip finds everything in the wheel: nothing to ask an index, nor its own version.
OFFLINE_PIP = {"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}


def Finished(args_, limit_=RUN_LIMIT_S, cwd_=None, pythonPath_=None):
    """The finished run of args_; on the module path only pythonPath_, if given."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"} | OFFLINE_PIP
    if pythonPath_ is not None:
        env["PYTHONPATH"] = str(pythonPath_)
    return subprocess.run([str(a) for a in args_], capture_output=True, text=True, timeout=limit_, env=env, cwd=cwd_)


def Succeeded(args_, limit_=RUN_LIMIT_S, cwd_=None):
    done = Finished(args_, limit_, cwd_)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


def RecipeSteps():
    """The README's install recipe: the lines of the shell block under its Installing heading."""
    readme = (REPO / "README.md").read_text()
    block = re.search(r"^## Installing\n.*?^```sh\n(.*?)\n```$", readme, re.S | re.M).group(1)
    return block.splitlines()


def RecipeArgs(step_, venv_, cwd_):
    """One recipe line as run inside the environment: its venv at venv_, globs expanded in cwd_."""
    args = shlex.split(step_)
    assert args[0] == IN_ROOT, step_
    args = [a.replace(RECIPE_VENV, str(venv_)) for a in args[1:]]
    return [a for arg in args for a in (sorted(glob.glob(arg, root_dir=cwd_)) or [arg])]


@pytest.fixture(scope="module")
def recipe(wheel, tmp_path_factory):
    """A directory laid out as the checkout after './dev wheel' (dist/, examples/), and the
    recipe's steps, each as run inside the environment there."""
    top = tmp_path_factory.mktemp("checkout")
    (top / "dist").mkdir()
    shutil.copy(wheel, top / "dist")
    shutil.copytree(REPO / "examples", top / "examples")
    venv = tmp_path_factory.mktemp("venv")
    return top, [RecipeArgs(step, venv, top) for step in RecipeSteps()]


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
def installed(recipe):
    """The interpreter of a new virtual environment with the wheel installed: the recipe
    but its last step, which runs an application."""
    top, steps = recipe
    for args in steps[:-1]:
        Succeeded(args, PACK_LIMIT_S, top)
    return pathlib.Path(steps[-1][0])


def test_the_readme_recipe_installs_and_runs_the_first_application(installed, recipe):
    top, steps = recipe
    assert installed.parent.name == "bin" and (installed.parent / "pip").exists(), steps
    out = Succeeded(steps[-1], RUN_LIMIT_S, top).stdout
    assert [line for line in out.splitlines() if " got " in line] == RALLY, out
    assert out.rstrip("\n").endswith("lifecycle free of failures: True"), out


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
