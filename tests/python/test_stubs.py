"""The type stubs made for the modules an application imports: one beside each module the
user's guide imports from, valid Python whose own imports import, naming what the guide
takes from the module and uses of its objects."""
import ast
import importlib
import importlib.util
import pathlib

import pytest

import velmorrte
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

