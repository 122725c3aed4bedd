#include "velmorrte/support/pykit/enums.hpp"

#include "velmorrte/support/pykit/type_cache.hpp"
#include "velmorrte/support/fork_reset.hpp"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace nb = nanobind;

namespace velmor {
namespace {

std::mutex enumClassesMutex;  // bookkeeping only: never held while calling Python
[[maybe_unused]] const bool enumLocksForkReset = (_ResetInForkedChild(enumClassesMutex), true);
std::unordered_map<std::type_index, PyObject*>& EnumClasses() {
    static auto* classes = new std::unordered_map<std::type_index, PyObject*>();  // lives as long as the classes
    return *classes;
}

// Interned once: the look-ups below run on every conversion.
PyObject* InternedName(const char* name_) noexcept {
    PyObject* name = PyUnicode_InternFromString(name_);
    if (name == nullptr)
        PyErr_Clear();
    return name;
}

// A member's value as the host's `value` property answers it, read from the member
// itself: the property is Python code, costly on paths that convert often.
PyObject* MemberValue(PyObject* member_) noexcept {
    static PyObject* const valueName = InternedName("_value_");
    return valueName != nullptr ? PyObject_GetAttr(member_, valueName) : PyObject_GetAttrString(member_, "value");
}

// The member of a plain value, new reference; null, error unset, when the class's own
// table has none (flag combinations, _missing_), so the class's call decides.
PyObject* MemberOfValue(PyObject* cls_, PyObject* number_) noexcept {
    static PyObject* const mapName = InternedName("_value2member_map_");
    if (mapName == nullptr)
        return nullptr;
    PyObject* map = PyObject_GetAttr(cls_, mapName);
    if (map == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* member = nullptr;
    if (!PyDict_Check(map) || PyDict_GetItemRef(map, number_, &member) < 0)
        PyErr_Clear();
    Py_DECREF(map);
    return member;
}

}  // namespace

void _RegisterPyEnumClass(const std::type_info& type_, nb::handle cls_) {
    std::lock_guard lock(enumClassesMutex);
    if (EnumClasses().try_emplace(std::type_index(type_), cls_.ptr()).second)
        cls_.inc_ref();  // kept for the life of the process, like the type cache
}

PyObject* _FindPyEnumClass(const std::type_info& type_) noexcept {
    std::lock_guard lock(enumClassesMutex);
    const auto it = EnumClasses().find(std::type_index(type_));
    return it == EnumClasses().end() ? nullptr : it->second;
}

nb::object _HostEnumBase(const char* name_) {
    return nb::module_::import_("enum").attr(name_);
}

nb::object _PyEnumNonMember(nb::handle value_) {
    return nb::module_::import_("enum").attr("nonmember")(value_);
}

// Built the way a class statement builds it: the metaclass's own namespace, so the
// host's rules (auto(), aliases, flag boundaries) apply unchanged.
nb::object _MakePyEnum(nb::handle m_, const _PyEnumSpec& spec_) {
    const char* qualname = spec_.qualname != nullptr ? spec_.qualname : spec_.name;
    return _PyCachedType(m_, qualname, [&] {
        nb::handle meta = reinterpret_cast<PyObject*>(Py_TYPE(spec_.base.ptr()));
        nb::tuple bases = nb::make_tuple(spec_.base);
        nb::object ns = meta.attr("__prepare__")(spec_.name, bases);
        ns["__module__"] = m_.attr("__name__");
        ns["__qualname__"] = qualname;
        for (const _EnumEntry& member : spec_.members)
            ns[member.name] = member.value;
        _FillNamespace(ns, spec_.attrs);
        nb::object cls = meta(spec_.name, bases, ns);
        if (spec_.unique)
            cls = nb::module_::import_("enum").attr("unique")(cls);
        return cls;
    });
}

bool _PyEnumToValue(PyObject* cls_, PyObject* src_, bool convert_, long long& value_) noexcept {
    if (cls_ == nullptr)
        return false;
    const int isMember = PyObject_IsInstance(src_, cls_);
    if (isMember < 0) {
        PyErr_Clear();
        return false;
    }
    if (isMember == 0 && !(convert_ && PyLong_Check(src_)))
        return false;
    PyObject* number = isMember != 0 ? MemberValue(src_) : Py_NewRef(src_);
    if (number == nullptr) {
        PyErr_Clear();
        return false;
    }
    const long long v = PyLong_AsLongLong(number);
    Py_DECREF(number);
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    if (isMember == 0) {  // an integer must name a member (or a flag combination)
        PyObject* member = _PyEnumFromValue(cls_, v);
        if (member == nullptr) {
            PyErr_Clear();
            return false;
        }
        Py_DECREF(member);
    }
    value_ = v;
    return true;
}

PyObject* _PyEnumFromValue(PyObject* cls_, long long value_) noexcept {
    if (cls_ == nullptr) {
        PyErr_SetString(PyExc_TypeError, "enumeration class not bound yet");
        return nullptr;
    }
    PyObject* number = PyLong_FromLongLong(value_);
    if (number == nullptr)
        return nullptr;
    PyObject* member = MemberOfValue(cls_, number);
    if (member == nullptr)
        member = PyObject_CallOneArg(cls_, number);
    Py_DECREF(number);
    return member;
}

}  // namespace velmor
