"""Every name the system's Interfaces make visible is there, under its name and of its kind
(the table surface.tsv, made by tools/surface_gen.py)."""
import enum
import importlib
import pathlib

import pytest

TABLE = pathlib.Path(__file__).with_name("surface.tsv")


def _rows():
    lines = TABLE.read_text().splitlines()
    return [line.split("\t") for line in lines if line and not line.startswith(("#", "!"))]


def _is_class(obj):
    return isinstance(obj, type)


def _is_enumeration(obj):
    return _is_class(obj) and issubclass(obj, enum.Enum)


def _is_exception(obj):
    return _is_class(obj) and issubclass(obj, BaseException)


def _is_function(obj):
    return callable(obj) and not _is_class(obj)


def _is_constant(obj):
    return not callable(obj) or _is_enumeration(type(obj))


def _is_property(owner, name):
    # Looked up on the class and its bases: a property is a descriptor that is no plain callable
    # (an enumeration's member properties included).
    for klass in owner.__mro__ if _is_class(owner) else ():
        if name in vars(klass):
            found = vars(klass)[name]
            return hasattr(type(found), "__get__") and not callable(found)
    return False


def _is_method(owner, name):
    return callable(getattr(owner, name))


def _is_member(owner, name):
    return isinstance(getattr(owner, name), owner)


MODULE_LEVEL = {"class": _is_class, "enumeration": _is_enumeration, "exception": _is_exception,
                "function": _is_function, "constant": _is_constant, "bound": lambda obj: True}
ON_CLASS = {"property": _is_property, "method": _is_method, "member": _is_member,
            "constant": lambda owner, name: _is_constant(getattr(owner, name)),
            "enumeration": lambda owner, name: _is_enumeration(getattr(owner, name))}


def _missing_or_wrong(path, name, kind):
    """A text naming what is wrong with one row, or None."""
    module = importlib.import_module(path)
    owner_name, _, member = name.partition(".")
    if not hasattr(module, owner_name):
        return f"{path}: {owner_name} missing"
    owner = getattr(module, owner_name)
    nested, _, member = member.rpartition(".")   # a nested class's member: "_Class._ENested.member"
    if nested and not hasattr(owner, nested):
        return f"{path}: {owner_name}.{nested} missing"
    owner = getattr(owner, nested) if nested else owner
    if not member:
        return None if MODULE_LEVEL[kind](owner) else f"{path}: {name} is no {kind}"
    if not hasattr(owner, member):
        return f"{path}: {name} missing"
    return None if ON_CLASS[kind](owner, member) else f"{path}: {name} is no {kind}"


def test_the_table_is_well_formed():
    rows = _rows()
    assert rows
    for row in rows:
        assert len(row) == 3, row
        path, name, kind = row
        assert path.startswith("velmorrte."), row
        assert kind in (ON_CLASS if "." in name else MODULE_LEVEL), row
    assert len({(path, name) for path, name, _ in rows}) == len(rows)


def test_every_name_is_visible_and_of_its_kind():
    faults = [fault for fault in (_missing_or_wrong(*row) for row in _rows()) if fault]
    assert not faults, "\n".join(faults)


TEXT_MODULE = "velmorrte._zoln._rfw.fwtdb.fwtdbcore"


@pytest.mark.parametrize("name, kind", [
    pytest.param("_NoSuchName", "class", id="missing-name"),
    pytest.param("_FwTDbCore.NoSuchOperation", "method", id="missing-member"),
    pytest.param("_FwTDbCore", "enumeration", id="class-as-enumeration"),
    pytest.param("_FwTDbCore.GetText", "property", id="method-as-property"),
    pytest.param("_ETextDBCreateStatus.isTDBIdle", "method", id="property-as-method"),
    pytest.param("_TDBPrint", "class", id="function-as-class"),
    pytest.param("_FwTDbCore._ENoSuchNested.isNone", "property", id="missing-nested-owner"),
])
def test_a_missing_name_or_a_wrong_kind_is_found(name, kind):
    assert _missing_or_wrong(TEXT_MODULE, name, kind) is not None
