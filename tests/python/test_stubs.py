"""The type stubs made for the modules an application imports: one beside each module the
user's guide imports from, valid Python whose own imports import, naming what the guide
takes from the module and uses of its objects; the examples and the guide's programs type
check against them."""
import ast
import importlib
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import velmorrte
from velmorfe import fwapi
from scriptruns import REPO, Results, RunScript
from test_guide import Programs

BUILD_PY = pathlib.Path(velmorrte.__file__).resolve().parents[1]  # the build tree's importable tree
OUR_PACKAGES = ("velmorrte", "velmorfe")

# What the guide's tables and programs use of the objects the modules give: module,
# class (None: the module itself), members.
GUIDE_USES = [
    ("velmorrte._zolng._rfwg.gbindae", "_XTaskConfig",
     "aliasName runPhaseFrequencyMS runPhaseMaxProcessingTimeMS isSetupPhaseEnabled isTeardownPhaseEnabled isExternalQueueEnabled "
     "isExternalQueueBlocking isSyncTask"),
    ("velmorrte._zolng._rfwg.gbindae", "_XTask",
     "Start Join Stop Cancel SendMessage BroadcastMessage SetError SetErrorEC SetFatalErrorEC ClearCurrentError "
     "isStarted isRunning isDone isCanceled isFailed isErrorFree currentError taskUID taskName aliasName "
     "SetUpXTask RunXTask TearDownXTask ProcessExternalMessage"),
    ("velmorrte._zolng._rfwg.gbindae", "_XMainTask", "Start Join RunXTask SendMessage BroadcastMessage"),
    ("velmorfe.xprocess", "XProcess", "Start Join aliasName suppliedData exitCode exception"),
    ("velmorfe.xprocess", None, "XProcess JoinProcesses TerminateProcesses"),
    ("velmorfe.fwcontrol", None, "StartVmoFW StopVmoFW JoinVmoFW"),
    ("velmorfe.fwapi", None, "LogWarning LogError"),
    ("velmorfe.rctask", None, "RCTask RCCommTask"),
]
# The parameters the guide names: module, class, method, parameters.
GUIDE_PARAMETERS = [
    ("velmorrte._zolng._rfwg.gbindae", "_XTask", "SendMessage", "rxTask_ msgLabelID_ msgClusterID_ msgPayload_"),
    ("velmorrte._zolng._rfwg.gbindae", "_XTask", "BroadcastMessage", "msgLabelID_ msgClusterID_ msgPayload_"),
    ("velmorfe.xprocess", "XProcess", "__init__", "target alias maxSuppliedDataSize"),
]


def IsSubmodule(package_, name_):
    return hasattr(importlib.import_module(package_), "__path__") and importlib.util.find_spec(f"{package_}.{name_}")


def GuideImports():
    """(module, names) of each of our modules the guide's programs import from; a module
    imported from its package is one of them, with no names."""
    found = {}
    for program in Programs():
        for node in ast.walk(ast.parse(program.values[0])):
            if not (isinstance(node, ast.ImportFrom) and node.module.split(".")[0] in OUR_PACKAGES):
                continue
            for alias in node.names:
                if IsSubmodule(node.module, alias.name):
                    found.setdefault(f"{node.module}.{alias.name}", set())
                else:
                    found.setdefault(node.module, set()).add(alias.name)
    return [pytest.param(module, names, id=module) for module, names in sorted(found.items())]


def StubPath(module_):
    """Where the stub of module_ lies: beside its file, named after the module."""
    origin = pathlib.Path(importlib.util.find_spec(module_).origin)
    return origin.with_name(origin.name.split(".")[0] + ".pyi")


def Stub(module_):
    path = StubPath(module_)
    assert path.is_file(), f"{module_} has no stub ({path})"
    return ast.parse(path.read_text(), filename=str(path))


def Defined(body_):
    """name -> node of what a module's or a class's body defines (an import or an assignment
    gives the name, and None)."""
    names = {}
    for node in body_:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names[node.name] = node
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            names.update((alias.asname or alias.name, None) for alias in node.names)
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = None
        elif isinstance(node, ast.Assign):
            names.update((target.id, None) for target in node.targets if isinstance(target, ast.Name))
    return names


def Members(tree_, cls_):
    """The names class cls_ of a stub defines, with those of its bases in the same stub."""
    node = Defined(tree_.body)[cls_]
    names = set(Defined(node.body))
    for base in node.bases:
        if isinstance(base, ast.Name):
            names |= Members(tree_, base.id)
    return names


@pytest.mark.parametrize("module, names", GuideImports())
def test_a_module_the_guide_imports_from_has_a_stub_naming_what_it_imports(module, names):
    named = set(Defined(Stub(module).body))
    assert names <= named, sorted(names - named)


@pytest.mark.parametrize("module, cls, members", GUIDE_USES,
                         ids=[f"{module.rsplit('.', 1)[-1]}.{cls or '*'}" for module, cls, _ in GUIDE_USES])
def test_the_stubs_name_what_the_guide_uses_of_the_objects(module, cls, members):
    tree = Stub(module)
    named = set(Defined(tree.body)) if cls is None else Members(tree, cls)
    assert set(members.split()) <= named, sorted(set(members.split()) - named)


@pytest.mark.parametrize("module, cls, method, parameters", GUIDE_PARAMETERS,
                         ids=[f"{cls}.{method}" for _, cls, method, _ in GUIDE_PARAMETERS])
def test_the_stubs_name_the_parameters_the_guide_names(module, cls, method, parameters):
    function = Defined(Defined(Stub(module).body)[cls].body)[method]
    named = {arg.arg for arg in function.args.args + function.args.kwonlyargs}
    assert set(parameters.split()) <= named, ast.unparse(function.args)


@pytest.mark.parametrize("path", sorted(BUILD_PY.rglob("*.pyi")), ids=lambda p: str(p.relative_to(BUILD_PY)))
def test_a_stub_is_python_whose_imports_import(path):
    tree = ast.parse(path.read_text(), filename=str(path))
    for node in tree.body:
        if isinstance(node, ast.Import):
            for alias in node.names:
                importlib.import_module(alias.name)
        elif isinstance(node, ast.ImportFrom):
            assert node.level == 0 or path.name == "__init__.pyi", ast.unparse(node)
            package = ".".join(path.relative_to(BUILD_PY).parent.parts)
            module = importlib.import_module("." * node.level + (node.module or ""), package)
            for alias in node.names:
                assert hasattr(module, alias.name) or importlib.util.find_spec(f"{module.__name__}.{alias.name}"), \
                    ast.unparse(node)



# The type check of what users write: mypy over the examples and the guide's programs,
# with the stubs of the build tree, so that a stub that drifts from what they use fails.
# The framework's internal modules are checked for what the examples take of them, not
# for their own stubs, which name the many modules behind them, most without a stub.
MYPY_CONFIG = """[mypy]
check_untyped_defs = True
[mypy-velmorrte._zoln.*]
ignore_errors = True
ignore_missing_imports = True
"""
MYPY_CACHE = BUILD_PY.parent / "mypy-cache"  # kept in the build tree: a rerun checks only what changed
MYPY_LIMIT_S = 120  # a fresh check takes a few seconds; only a hang reaches it


def test_the_examples_and_the_guide_programs_type_check_against_the_stubs(tmp_path):
    mypy = shutil.which("mypy")
    assert mypy, "mypy is missing: tools/sid-root.sh installs it"
    files = sorted(str(p) for p in (REPO / "examples").glob("*.py"))
    for program in Programs():
        path = tmp_path / f"guide_{program.id.replace('-', '_')}.py"
        path.write_text(program.values[0] + "\n")
        files.append(str(path))
    config = tmp_path / "mypy.ini"
    config.write_text(MYPY_CONFIG)
    done = subprocess.run([mypy, "--config-file", str(config), "--cache-dir", str(MYPY_CACHE),
                           "--python-executable", sys.executable, *files],
                          env={**os.environ, "MYPYPATH": str(BUILD_PY)}, capture_output=True, text=True,
                          timeout=MYPY_LIMIT_S)
    assert done.returncode == 0, done.stdout + done.stderr


def PublicDocless(cls_):
    """The public members a class defines without a docstring of their own."""
    missing = [] if (cls_.__doc__ or "").strip() else [cls_.__name__]
    for name, value in vars(cls_).items():
        if name.startswith("_") and name != "__init__":
            continue
        doc = (value.fget if isinstance(value, property) else getattr(value, "__func__", value)).__doc__
        if not (doc or "").strip():
            missing.append(name)
    return missing


@pytest.mark.parametrize("module, cls", [
    pytest.param("velmorrte._zolng._rfwg.gbindae", "_XTask", id="XTask"),
    pytest.param("velmorrte._zolng._rfwg.gbindae", "_XMainTask", id="XMainTask"),
    pytest.param("velmorrte._zolng._rfwg.gbindae", "_XTaskConfig", id="XTaskConfig"),
])
def test_help_shows_a_line_on_each_member_of_the_classes_users_write(module, cls):
    assert PublicDocless(getattr(importlib.import_module(module), cls)) == []


@pytest.mark.parametrize("name", ["LogWarning", "LogError", "LogInfo", "StartVmoFW", "IsLcFailureFree"])
def test_an_api_call_says_what_it_does(name):
    call = getattr(importlib.import_module("velmorfe.fwapi"), name)
    assert "through the executor" not in call.__doc__, call.__doc__


def test_each_typed_api_call_is_one_the_executor_takes_as_typed():
    faces = [name for name in vars(fwapi._Faces) if not name.startswith("_")]
    assert set(faces) <= set(fwapi.__all__), sorted(set(faces) - set(fwapi.__all__))
    res = Results(RunScript("tests/python/apifaces_child.py"))
    assert {name: res.get(name) for name in faces} == dict.fromkeys(faces, True), res["output"]
