"""The installable package: the wheel made from the build tree, installed into a new
virtual environment outside the source tree by the README's recipe as written, run from a
directory outside the clone, runs the README's application and the demo, loads every
module, and answers as an installed package where the system tells the two apart."""
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import textwrap
import zipfile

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


# The README's recipe names its clone and its virtual environment so; the tests put theirs elsewhere.
RECIPE_CLONE = "clone="
RECIPE_VENV = "venv="
RECIPE_STEP = '"$clone/'  # a step: the clone's dev or a command run inside the environment
# The tests already run inside the environment: there the clone's in-root.sh only runs its
# command, in the current directory, as the real one does inside; its dev writes the wheel
# made from the build tree to its dist/, as './dev wheel' makes it.
IN_ROOT_INSIDE = '#!/bin/sh\nexec "$@"\n'
DEV_WHEEL = '#!/bin/sh\n[ "$1" = wheel ] && mkdir -p "$(dirname "$0")/dist" && cp {wheel} "$(dirname "$0")/dist/"\n'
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


def RecipeLines():
    """The README's install recipe: the lines of the shell block under its Installing heading."""
    readme = (REPO / "README.md").read_text()
    return re.search(r"^## Installing\n.*?^```sh\n(.*?)\n```$", readme, re.S | re.M).group(1).splitlines()


@pytest.fixture(scope="module")
def recipe(wheel, tmp_path_factory):
    """The recipe for a clone as cloned (dev, examples/, tools/, no dist/ yet) and a venv of
    its own: its set-up lines (the clone's and the venv's names, the directory) and its steps."""
    clone = tmp_path_factory.mktemp("clone")
    shutil.copytree(REPO / "examples", clone / "examples")
    (clone / "tools").mkdir()
    for script, text in ((clone / "tools" / "in-root.sh", IN_ROOT_INSIDE),
                         (clone / "dev", DEV_WHEEL.format(wheel=shlex.quote(str(wheel))))):
        script.write_text(text)
        script.chmod(0o755)
    venv = tmp_path_factory.mktemp("venv") / "venv"
    named = {RECIPE_CLONE: clone, RECIPE_VENV: venv}
    lines = [next((f"{name}{shlex.quote(str(path))}" for name, path in named.items() if line.startswith(name)), line)
             for line in RecipeLines()]
    steps = [line for line in lines if line.startswith(RECIPE_STEP)]
    return [line for line in lines if line not in steps], steps, venv


def RunRecipe(setUp_, steps_, where_, limit_=RUN_LIMIT_S):
    """The finished run of the recipe's set-up lines and steps_ as one shell script, started
    in where_: a directory outside the clone."""
    return Finished(["bash", "-euc", "\n".join(setUp_ + steps_)], limit_, cwd_=where_)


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
def installed(recipe, tmp_path_factory):
    """The interpreter of a new virtual environment with the wheel installed: the recipe
    but its last step, which runs an application; the wheel made by its first."""
    setUp, steps, venv = recipe
    done = RunRecipe(setUp, steps[:-1], tmp_path_factory.mktemp("elsewhere"), PACK_LIMIT_S)
    assert done.returncode == 0, done.stdout + done.stderr
    return venv / "bin" / "python"


def test_the_readme_recipe_installs_and_runs_the_first_application_from_anywhere(installed, recipe, tmp_path):
    setUp, steps, _ = recipe
    assert len(steps) == 4 and steps[0].startswith('"$clone/dev" wheel') and (installed.parent / "pip").exists(), steps
    done = RunRecipe(setUp, steps[-1:], tmp_path)
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    assert [line for line in done.stdout.splitlines() if " got " in line] == RALLY, out
    assert done.stdout.rstrip("\n").endswith("lifecycle free of failures: True"), out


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


def test_the_wheel_ships_the_stubs_and_marks_its_packages_typed(wheel):
    names = set(zipfile.ZipFile(wheel).namelist())
    stubs = {str(path.relative_to(BUILD_PY)) for path in BUILD_PY.rglob("*.pyi")}
    assert stubs and stubs <= names, sorted(stubs - names)
    assert {"velmorrte/py.typed", "velmorfe/py.typed"} <= names


def ElfNotes(path_):
    """The section names and the build id of an ELF file."""
    out = Succeeded(["readelf", "--wide", "--section-headers", "--notes", path_]).stdout
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", out, re.M)), re.search(r"Build ID: (\w+)", out).group(1)


def test_the_wheel_carries_no_debug_information_which_the_build_tree_keeps(wheel, tmp_path):
    with zipfile.ZipFile(wheel) as pack:
        binaries = [name for name in pack.namelist() if name.endswith(".so")]
        pack.extractall(tmp_path, binaries)
    assert binaries
    for name in binaries:
        packed = pathlib.PurePosixPath(name)
        # The build tree's copy: a library in lib/, a module at its place in the importable tree.
        kept = BUILD_PY.parent / "lib" / packed.name if packed.parent.name == "_libs" else BUILD_PY / packed
        sections, buildID = ElfNotes(tmp_path / name)
        keptSections, keptID = ElfNotes(kept)
        assert not {s for s in sections if s.startswith(".debug")}, name
        assert buildID == keptID and ".debug_line" in keptSections, name
