"""The object bases of basekinds2 as Python code uses them: subclasses with hooks, the
clean-up protocol and its count, owner-protected objects and the container clean-up."""
import gc
import pickle

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwcargo import _FwCargo

AOCommon = bk2._AOCommon


def missing_cleanups():
    return AOCommon._AOCommon__totalNumMissingManagedCleanup


def make_class(base, hooks=(), construct=True):
    """A subclass of base that logs its hook calls in calls; hooks names the hooks it has."""
    calls = []
    ns = {"calls": calls}
    if base is bk2._AbsSlotsObject:
        ns["__slots__"] = ()
    if not construct:
        ns["__init__"] = lambda self: None
    if "_CleanUp" in hooks:
        ns["_CleanUp"] = lambda self: calls.append("_CleanUp")
    if "_CleanUpByOwnerRequest" in hooks:
        ns["_CleanUpByOwnerRequest"] = lambda self: calls.append("_CleanUpByOwnerRequest")
    if "_ToString" in hooks:
        ns["_ToString"] = lambda self, *args, **kwargs: f"text{args}{kwargs}"
    return type("Sample", (base,), ns)


BASES = [pytest.param(bk2._AbsSlotsObject, id="slots"), pytest.param(bk2._AbsObject, id="open")]


@pytest.fixture(params=BASES)
def base(request, capsys):
    capsys.readouterr()
    return request.param


# ---- Object bases

def test_bases_differ_only_in_declared_fields():
    assert bk2._AbsSlotsObject.__slots__ == (bk2._AbsObject._AO_INIT_MEMBEER_VAR,) == ("_bCleanedUp",)
    assert "__slots__" not in vars(bk2._AbsObject)
    assert bk2._AbsSlotsObject.__bases__ == bk2._AbsObject.__bases__ == (object,)
    assert AOCommon._CLEANUP_METHOD_STD == "_CleanUp"
    assert AOCommon._CLEANUP_METHOD_PROTECTED == "_CleanUpByOwnerRequest"
    assert AOCommon._AOCommon__TOSTRING_METHOD_STD == "_ToString"


def test_clean_up_runs_the_hook_once_and_construction_keeps_the_flag(base, reported):
    cls = make_class(base, {"_CleanUp"})
    obj = cls()
    obj.__init__()
    assert obj._bCleanedUp is False
    obj.CleanUp()
    obj.CleanUp()
    obj.__init__()
    assert obj._bCleanedUp is True and cls.calls == ["_CleanUp"]
    obj.ResetCleanupFlag()
    obj.CleanUp()
    assert cls.calls == ["_CleanUp", "_CleanUp"] and reported() == []


def give_hook_to_class(cls, obj, hook):
    setattr(cls, "_CleanUp", hook)


def give_hook_to_instance(cls, obj, hook):
    obj._CleanUp = hook


@pytest.mark.parametrize("give", [pytest.param(give_hook_to_class, id="class-patched"),
                                  pytest.param(give_hook_to_instance, id="instance-attribute")])
def test_clean_up_finds_a_hook_given_after_the_class_was_used(base, give, reported):
    if give is give_hook_to_instance and base is bk2._AbsSlotsObject:
        pytest.skip("a slots instance holds no attributes of its own")
    cls = make_class(base)
    first = cls()
    first.CleanUp()  # the class's answer without a hook is known now
    later = cls()
    give(cls, later, lambda *_: cls.calls.append("_CleanUp"))
    later.CleanUp()
    assert cls.calls == ["_CleanUp"] and later._bCleanedUp is True and reported() == []


def test_clean_up_without_hook_only_marks_and_destruction_then_counts_nothing(base, reported):
    before = missing_cleanups()
    obj = make_class(base)()
    obj.CleanUp()
    assert obj._bCleanedUp is True
    del obj
    gc.collect()
    assert missing_cleanups() == before and reported() == []


def test_destroying_an_active_object_counts_it_without_a_line(base, reported):
    before = missing_cleanups()
    make_class(base, {"_CleanUp"})()
    gc.collect()
    assert missing_cleanups() == before + 1 and reported() == []


@pytest.mark.parametrize("make, counted, lines", [
    pytest.param(lambda: _FwCargo({"a": 1}), 1, [], id="active-carrier"),
    pytest.param(lambda: cleaned(_FwCargo({"a": 1})), 0, [], id="cleaned-carrier"),
    pytest.param(lambda: _FwCargo.__new__(_FwCargo), 0, [Code.VFE_00470.toSInt], id="unconstructed-face"),
])
def test_a_carrier_s_destruction_is_counted_once_by_its_object(make, counted, lines, reported):
    """The face of a carried object leaves the count to the object, which counts itself
    when destroyed; a face that carries nothing runs the face's own check."""
    reported()
    before = missing_cleanups()
    make()
    gc.collect()
    assert missing_cleanups() == before + counted and reported() == lines


def with_own_del(base, how, seen, monkeypatch):
    """base as it is ("plain"), given a __del__ that notes "given" ("__del__-given-later"),
    or a subclass whose __del__ notes "own" and calls the base's ("subclass-__del__-calls-base")."""
    if how == "__del__-given-later":
        monkeypatch.setattr(base, "__del__", lambda self: seen.append("given"))
    elif how == "subclass-__del__-calls-base":
        class Own(base):
            __slots__ = ()

            def __del__(self):
                seen.append("own")
                super().__del__()
        return Own
    return base


@pytest.mark.parametrize("how", ["subclass-__del__-calls-base", "__del__-given-later"])
def test_a_carrier_s_own_del_still_runs(how, monkeypatch):
    """A carrier is let go without the face's check, which does nothing for it: a __del__
    its class has of its own is still called, and the object still counts itself."""
    seen = []
    cls = with_own_del(_FwCargo, how, seen, monkeypatch)
    before = missing_cleanups()
    cls({"a": 1})
    gc.collect()
    assert seen == [{"subclass-__del__-calls-base": "own", "__del__-given-later": "given"}[how]]
    assert missing_cleanups() == before + 1


def cleaned(obj):
    obj.CleanUp()
    return obj


@pytest.mark.parametrize("how", ["plain", "__del__-given-later", "subclass-__del__-calls-base"])
def test_destruction_of_the_runtime_s_own_classes_counts_and_honours_a_del_of_their_own(base, how, monkeypatch):
    # The bases themselves run their destruction check as C++; a __del__ given to the class
    # afterwards, or a subclass's that calls the base's, is still called.
    seen = []
    cls = with_own_del(base, how, seen, monkeypatch)
    before = missing_cleanups()
    obj = cls()
    del obj
    gc.collect()
    counted = {"plain": 1, "__del__-given-later": 0, "subclass-__del__-calls-base": 1}[how]
    assert missing_cleanups() == before + counted
    assert seen == {"plain": [], "__del__-given-later": ["given"], "subclass-__del__-calls-base": ["own"]}[how]
    monkeypatch.undo()
    before = missing_cleanups()
    base()
    assert missing_cleanups() == before + 1  # the class's own finalizer again once the given one went


def test_unconstructed_object_is_reported_by_clean_up_and_destruction(base, reported):
    cls = make_class(base, {"_CleanUp"}, construct=False)
    obj = cls()
    obj.CleanUp()
    obj.ResetCleanupFlag()
    assert not hasattr(obj, "_bCleanedUp") and cls.calls == []
    del obj
    gc.collect()
    assert reported() == [Code.VFE_00472.toSInt, Code.VFE_00470.toSInt]


@pytest.mark.parametrize("name, expected_calls, expected_codes", [
    pytest.param(AOCommon._CLEANUP_METHOD_STD, [], [Code.VFE_00473], id="standard-name-refused"),
    pytest.param(AOCommon._CLEANUP_METHOD_PROTECTED, ["_CleanUpByOwnerRequest"], [], id="owner-hook"),
    pytest.param("_NoSuchHook", [], [], id="unknown-name-no-hook"),
])
def test_common_clean_up_by_name_marks_first(base, reported, name, expected_calls, expected_codes):
    cls = make_class(base, {"_CleanUp", "_CleanUpByOwnerRequest"})
    obj = cls()
    AOCommon.CleanUp(obj, name)
    assert obj._bCleanedUp is True and cls.calls == expected_calls
    assert reported() == [code.toSInt for code in expected_codes]


def test_raising_hook_leaves_the_object_cleaned(base):
    class Failing(base):
        def _CleanUp(self):
            raise KeyError("hook")

    obj = Failing()
    with pytest.raises(KeyError):
        obj.CleanUp()
    obj.CleanUp()  # not retried
    assert obj._bCleanedUp is True


@pytest.mark.parametrize("hook_result, expected, expected_codes", [
    pytest.param("text", "text", [], id="text"),
    pytest.param(None, "", [], id="none"),
    pytest.param(42, "", [], id="number"),
    pytest.param(AttributeError, "", [Code.VFE_00471], id="no-hook"),
])
def test_to_string_answers_the_hook_text_or_the_empty_text(base, reported, hook_result, expected, expected_codes):
    ns = {} if hook_result is AttributeError else {"_ToString": lambda self: hook_result}
    obj = type("Sample", (base,), ns)()
    assert obj.ToString() == expected and str(obj) == expected
    assert reported() == [code.toSInt for code in expected_codes] * 2


def test_to_string_passes_extra_arguments_and_str_uses_the_most_derived(base):
    class Printable(base):
        def _ToString(self, *args, **kwargs):
            return f"{args}{kwargs}"

    class Overriding(Printable):
        def ToString(self):
            return "own"

    assert Printable().ToString(1, k=2) == "(1,){'k': 2}"
    assert str(Overriding()) == "own"


def test_to_string_runs_on_cleaned_and_unconstructed_objects(base):
    obj = make_class(base, {"_ToString"}, construct=False)()
    assert obj.ToString() == "text(){}"
    obj = make_class(base, {"_ToString"})()
    obj.CleanUp()
    assert obj.ToString() == "text(){}"


def test_dep_injection_forwards_to_the_class_operation(base):
    class Injected(base):
        @classmethod
        def _ClsDepInjection(cls, *args, **kwargs):
            return cls, args, kwargs

    assert Injected._DepInjection(1, k=2) == (Injected, (1,), {"k": 2})
    assert Injected()._DepInjection() == (Injected, (), {})
    with pytest.raises(AttributeError):
        base._DepInjection()


def test_subclass_pickles_with_its_flag(base):
    obj = PicklableSlots() if base is bk2._AbsSlotsObject else PicklableOpen()
    obj.payload = [1, 2]
    obj.CleanUp()
    copy = pickle.loads(pickle.dumps(obj))
    assert type(copy) is type(obj) and copy.payload == [1, 2] and copy._bCleanedUp is True
    copy.CleanUp()  # cleaned already


class PicklableSlots(bk2._AbsSlotsObject):
    __slots__ = ("payload",)


class PicklableOpen(bk2._AbsObject):
    pass


# ---- Owner-protected objects

PROTECTED = [
    pytest.param(bk2._ProtAbsSlotsObject, Code.VFE_00486, id="slots"),
    pytest.param(bk2._ProtAbsObject, Code.VFE_00485, id="open"),
]


def protected_class(base, hooks=("_CleanUp", "_CleanUpByOwnerRequest")):
    return make_class(base, set(hooks))


@pytest.mark.parametrize("base, refused_code", PROTECTED)
def test_banned_object_is_released_only_by_its_owner(reported, base, refused_code):
    cls = protected_class(base)
    obj = cls(7)
    obj.CleanUp()
    assert obj._bCleanedUp is False and (obj._myPPass, obj._isCUB) == (7, True)
    for wrong in (8, None, "7"):
        obj.CleanUpByOwnerRequest(wrong)
    assert obj._bCleanedUp is False and cls.calls == []
    obj.CleanUpByOwnerRequest(7)
    obj.CleanUpByOwnerRequest(7)
    assert obj._bCleanedUp is True and (obj._myPPass, obj._isCUB) == (None, None)
    assert cls.calls == ["_CleanUpByOwnerRequest"] and reported() == []


@pytest.mark.parametrize("base, refused_code", PROTECTED)
def test_unbanned_object_cleans_up_and_owner_still_drops_the_pass(base, refused_code):
    cls = protected_class(base)
    obj = cls(7, bBanCleanup_=False)
    obj.CleanUp()
    obj.CleanUpByOwnerRequest(7)
    assert cls.calls == ["_CleanUp"] and obj._myPPass is None


@pytest.mark.parametrize("base, refused_code", PROTECTED)
def test_unbanned_object_without_standard_hook_stays_active(base, refused_code):
    obj = protected_class(base, hooks=("_CleanUpByOwnerRequest",))(7, False)
    obj.CleanUp()
    assert obj._bCleanedUp is False


@pytest.mark.parametrize("base, refused_code", PROTECTED)
@pytest.mark.parametrize("ppass", [None, "pass", 1.5])
def test_refused_pass_releases_at_once_and_ignores_the_owner(reported, base, refused_code, ppass):
    cls = protected_class(base)
    obj = cls(ppass)
    obj.CleanUpByOwnerRequest(ppass)
    assert obj._bCleanedUp is True and obj._myPPass is None and cls.calls == ["_CleanUp"]
    assert reported() == [refused_code.toSInt]


@pytest.mark.parametrize("base, refused_code", PROTECTED)
def test_boolean_pass_is_accepted_and_second_construction_changes_nothing(base, refused_code):
    obj = protected_class(base)(True)
    obj.__init__(5, False)
    assert (obj._myPPass, obj._isCUB) == (True, True)


@pytest.mark.parametrize("base, refused_code", PROTECTED)
def test_banned_object_destroyed_unreleased_is_counted(base, refused_code):
    before = missing_cleanups()
    protected_class(base)(1)
    gc.collect()
    assert missing_cleanups() == before + 1


# ---- Container clean-up

class Item(bk2._AbsSlotsObject):
    __slots__ = ("name", "log")

    def __init__(self, name, log):
        super().__init__()
        self.name, self.log = name, log

    def _CleanUp(self):
        self.log.append(self.name)


class FwList(list, bk2._AbsObject):
    def __init__(self, *args):
        list.__init__(self, *args)
        bk2._AbsObject.__init__(self)


@pytest.fixture
def items():
    log = []
    return log, {name: Item(name, log) for name in "abcd"}


def test_whole_container_release_walks_nested_containers_in_order(items):
    log, it = items
    inner_list, inner_dict = [it["b"], it["c"]], {"k": it["d"]}
    outer = [it["a"], inner_list, inner_dict, (Item("t", log),), {Item("s", log)}]
    bk2._AbsSlotsObject.Delete(outer)
    assert log == ["a", "b", "c", "d"]
    assert outer == [] and inner_list == [] and inner_dict == {}


@pytest.mark.parametrize("build", [
    pytest.param(lambda a: [a], id="list"),
    pytest.param(lambda a: {"k": a}, id="dict"),
])
def test_container_holding_itself_is_released_once(items, build):
    log, it = items
    container = build(it["a"])
    nested = [container, {"again": container}]
    if isinstance(container, list):
        container.append(container)
        container.append(nested)
    else:
        container["self"] = container
        container["nested"] = nested
    AOCommon.Delete(container)
    assert log == ["a"] and len(container) == 0 and nested == []


def test_list_that_is_a_framework_object_is_emptied_then_cleaned(items):
    log, it = items
    empty, full = FwList(), FwList([it["a"]])
    bk2._AbsObject.Delete([empty, full])
    assert empty._bCleanedUp and full._bCleanedUp and full == [] and log == ["a"]


def test_banned_object_in_a_container_stays_active():
    obj = protected_class(bk2._ProtAbsSlotsObject)(3)
    bk2._AbsObject.Delete({"k": [obj]})
    assert obj._bCleanedUp is False


def test_dictionary_item_release(items, reported):
    log, it = items
    d = {"a": it["a"], "n": None, "b": it["b"]}
    AOCommon.Delete(d, "a")
    AOCommon.Delete(d, "n")
    AOCommon.Delete(d, "x")
    AOCommon.Delete(d, "b", 1)
    assert log == ["a"] and list(d) == ["b"]
    assert reported() == [Code.VFE_00477.toSInt, Code.VFE_00478.toSInt]


@pytest.mark.parametrize("start, end, removed", [
    pytest.param(1, None, "b", id="start-alone"),
    pytest.param(1, 3, "bc", id="start-end"),
    pytest.param(3, 1, "bc", id="swapped"),
    pytest.param(1, 1, "", id="equal"),
    pytest.param("", None, "d", id="empty-text-start"),
    pytest.param(-2, None, "d", id="negative-start"),
    pytest.param(2, 4, "cd", id="to-length"),
    pytest.param(0, "", "abc", id="empty-text-end"),
    pytest.param(0, -1, "abc", id="negative-end"),
    pytest.param(True, None, "b", id="boolean-start"),
    pytest.param(-2**64, None, "d", id="start-below-64-bits"),
    pytest.param(1, -2**64, "bc", id="end-below-64-bits"),
])
def test_list_item_release(items, reported, start, end, removed):
    log, it = items
    lst = [it[name] for name in "abcd"]
    AOCommon.Delete(lst, start, end)
    assert "".join(log) == removed
    assert [item.name for item in lst] == [name for name in "abcd" if name not in removed]
    assert reported() == []


@pytest.mark.parametrize("container, start, end, code", [
    pytest.param("list", 4, None, Code.VFE_00481, id="start-at-length"),
    pytest.param("list", 0, 5, Code.VFE_00484, id="end-beyond-length"),
    pytest.param("list", 2**63, None, Code.VFE_00481, id="start-at-2-to-63"),
    pytest.param("list", 2**64, None, Code.VFE_00481, id="start-beyond-64-bits"),
    pytest.param("list", 0, 2**63, Code.VFE_00484, id="end-at-2-to-63"),
    pytest.param("list", 1.5, None, Code.VFE_00479, id="float-start"),
    pytest.param("list", "x", None, Code.VFE_00479, id="text-start"),
    pytest.param("list", 0, "x", Code.VFE_00482, id="text-end"),
    pytest.param("empty-list", 0, None, Code.VFE_00476, id="empty-list"),
    pytest.param("empty-dict", "k", None, Code.VFE_00476, id="empty-dict"),
    pytest.param("tuple", 0, None, Code.VFE_00474, id="tuple"),
])
def test_item_release_misuse_is_reported_and_changes_nothing(items, reported, container, start, end, code):
    log, it = items
    values = {"list": [it[name] for name in "abcd"], "empty-list": [], "empty-dict": {}, "tuple": (it["a"],)}
    target = values[container]
    before = list(target)
    AOCommon.Delete(target, start, end)
    assert list(target) == before and log == []
    assert reported() == [code.toSInt]


def test_delete_of_none_does_nothing(reported):
    AOCommon.Delete(None)
    AOCommon.Delete(None, "k")
    assert reported() == []


DEEP = 300_000  # far beyond what a C stack holds in recursive calls
DEEP_TIMEOUT = 300  # seconds: about 2 s here, but a sanitizer build on a busy machine is many times slower


@pytest.mark.parametrize("nest", [
    pytest.param("[inner]", id="lists"),
    pytest.param("{'k': inner}", id="dictionaries"),
    pytest.param("[{'k': inner}]", id="lists-of-dictionaries"),
])
def test_deeply_nested_containers_are_released(run_fresh, nest):
    run_fresh(f"""
        from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
        cleaned = []
        class Leaf(bk2._AbsObject):
            def _CleanUp(self):
                cleaned.append(self)
        leaf = Leaf()
        inner, containers = [leaf], []
        for _ in range({DEEP}):
            inner = {nest}
            containers.append(inner)
        bk2._AbsObject.Delete(inner)
        assert cleaned == [leaf] and all(len(container) == 0 for container in containers)
    """, timeout=DEEP_TIMEOUT)


def test_raising_hook_ends_the_walk_with_handled_slots_emptied():
    log = []

    class Failing(bk2._AbsObject):
        def _CleanUp(self):
            raise RuntimeError("hook")

    lst = [Item("a", log), Failing(), Item("b", log)]
    with pytest.raises(RuntimeError):
        AOCommon.Delete(lst)
    assert lst[:2] == [None, None] and lst[2].name == "b" and log == ["a"]


# ---- Module set-up

def test_module_binds_its_neighbours_and_creates_its_classes():
    import enum
    import os
    import threading
    from velmorrte._zoln._rfw.fwssys.fwcore.base.basekit import _BaseKit
    from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds
    from velmorrte._zoln._rfwaux import rlogapi
    assert (bk2.os, bk2._PyPickle, bk2._PyRLock, bk2.unique) == (os, pickle, threading.RLock, enum.unique)
    assert bk2.rlogapi is rlogapi and bk2._BaseKit is _BaseKit and bk2._FwIntEnum is basekinds._FwIntEnum
    assert bk2._ProtAbsSlotsObject.__slots__ == ("__p", "__bBC")
    assert issubclass(bk2._ProtAbsObject, bk2._AbsObject) and issubclass(bk2._ProtAbsSlotsObject, bk2._AbsSlotsObject)
    with pytest.raises(AttributeError):
        bk2.NoSuchName


@pytest.mark.parametrize("first", ["basekinds2", "fwssys.fwcore.base.basekit", "fwssys.fwcore.logging.logapi"])
def test_module_loads_whichever_neighbour_is_imported_first(run_fresh, first):
    run_fresh(f"""
        import importlib
        importlib.import_module("velmorrte._zoln._rfw." + {first!r}.replace("basekinds2", "fwssys.fwcore.types.basekinds2"))
        from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
        from velmorrte._zoln._rfw.fwssys.fwcore.base.basekit import _BaseKit
        assert bk2._BaseKit is _BaseKit and bk2._AOCommon._AOCommon__totalNumMissingManagedCleanup == 0
        assert bk2._AbsFwProfile._AbsFwProfile__dictProfileHandlersList == {{}}
    """)


def test_module_loads_with_plain_names_when_texts_are_missing(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
        _FwTDbCore._DestroyDB()
        from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
        assert bk2._AbsSlotsObject.__slots__ == ("_bCleanedUp",)
        assert bk2._AOCommon._CLEANUP_METHOD_STD == "_CleanUp"
        class Sample(bk2._AbsSlotsObject):
            __slots__ = ()
            def _CleanUp(self):
                raise SystemExit(0)
        Sample().CleanUp()
        raise SystemExit(1)
    """)


def test_module_does_not_load_without_the_outside_logging_package(run_fresh):
    run_fresh("""
        import sys
        class Refuse:
            def find_spec(self, name, path=None, target=None):
                if name.startswith("velmorrte._zoln._rfwaux"):
                    raise ImportError(name)
        sys.meta_path.insert(0, Refuse())
        try:
            from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2
        except ImportError:
            raise SystemExit(0)
        raise SystemExit(1)
    """)
