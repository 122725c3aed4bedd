#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

_PyProcessRef hostThreadClass;

// Generic container operations: a validation may be handed any mapping.
bool Contains(h dict_, h key_) {
    return _PyCheckedStatus(PySequence_Contains(dict_.ptr(), key_.ptr())) == 1;
}

// The value under key_, None when absent.
nb::object ValueOr(h dict_, h key_) {
    return Contains(dict_, key_) ? nb::object(dict_[key_]) : nb::none();
}

}  // namespace

nb::object _AttrOrNone(h obj_, const char* name_) {
    // An interned name: a name made per look-up misses the host's type cache.
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), _PyName(name_).ptr(), &value) < 0)
        throw nb::python_error();
    return value != nullptr ? nb::steal(value) : nb::none();
}

bool _AttrTruth(h obj_, const char* name_) {
    return _PyTruth(_AttrOrNone(obj_, name_));
}

bool _IsInterfaceInstance(h obj_, h iface_) {
    // The interfaces define no subclass hook, so for a deriving class the abstract-class
    // check, which runs in Python, always answers true.
    if (PyType_Check(iface_.ptr()) && PyObject_TypeCheck(obj_.ptr(), reinterpret_cast<PyTypeObject*>(iface_.ptr())))
        return true;
    return _IsInstanceOf(obj_, iface_);
}

h _HostThreadClass() {
    return hostThreadClass.GetOrBind([] { return nb::module_::import_("threading").attr("Thread"); });
}

std::optional<bool> _RefuseConfiguredProfile(_AbsFwProfile& p_, _EFwErrorCode frozenCode_, _EFwErrorCode wasValidCode_,
                                             _EFwErrorCode wasInvalidCode_) {
    if (p_._status() == _EValidationStatus::eNone)
        return std::nullopt;
    if (p_.isFrozen()) {
        rlogapi::_LogOEC(true, frozenCode_);
        return false;
    }
    if (p_.isValid()) {
        p_._SetStatus(_EValidationStatus::eInvalid);
        rlogapi::_LogOEC(true, wasValidCode_);
        return false;
    }
    rlogapi::_LogOEC(true, wasInvalidCode_);
    return false;
}

nb::object _ValueOf(const nb::dict& attrs_, const std::string& key_) {
    return ValueOr(attrs_, _ProfileKey(key_));
}

bool _IsInstanceOf(h obj_, h class_) {
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), class_.ptr())) == 1;
}

namespace {

// The keys' host strings, one per key object of the process's life, found by its address
// and confirmed by its text (a key of another life at the same address is made anew): a
// key made per store or read decodes and hashes its text each time. A small open table,
// filled lock-free; a key beyond its room is made each time.
constexpr std::size_t kKeySlots = 64;
struct KeySlot {
    std::atomic<const std::string*> key{nullptr};
    std::atomic<PyObject*> made{nullptr};
};
KeySlot profileKeys[kKeySlots];

bool SameText(PyObject* made_, const std::string& key_) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(made_, &size);
    return text != nullptr && static_cast<std::size_t>(size) == key_.size() && key_.compare(0, key_.size(), text, size) == 0;
}

}  // namespace

nb::str _ProfileKey(const std::string& key_) {
    std::size_t i = (reinterpret_cast<std::uintptr_t>(&key_) >> 3) % kKeySlots;
    for (std::size_t probes = 0; probes < kKeySlots; ++probes, i = (i + 1) % kKeySlots) {
        KeySlot& slot = profileKeys[i];
        const std::string* owner = slot.key.load(std::memory_order_acquire);
        if (owner == nullptr && slot.key.compare_exchange_strong(owner, &key_, std::memory_order_acq_rel))
            owner = &key_;
        if (owner != &key_)
            continue;
        PyObject* made = slot.made.load(std::memory_order_acquire);
        if (made != nullptr && SameText(made, key_))
            return nb::borrow<nb::str>(made);
        nb::str fresh(key_.data(), key_.size());
        if (made == nullptr && slot.made.compare_exchange_strong(made, fresh.ptr(), std::memory_order_acq_rel))
            Py_INCREF(fresh.ptr());  // kept for the process's life
        return fresh;
    }
    return nb::str(key_.data(), key_.size());
}

std::optional<nb::dict> _AssembleProfileAttrs(std::initializer_list<std::pair<const std::string*, h>> given_, h tpAttrs_,
                                              _EFwErrorCode clashCode_) {
    nb::dict attrs;
    for (const auto& [key, value] : given_) {
        if (_IsGiven(value))
            attrs[_ProfileKey(*key)] = value;
    }
    if (tpAttrs_.is_none())
        return attrs;
    if (!_BaseKit::_IsInstance(tpAttrs_, reinterpret_cast<PyObject*>(&PyDict_Type), true))
        return std::nullopt;
    // A copy of the items: the caller's dictionary is only read, whatever a key's
    // comparison does meanwhile.
    for (h item : nb::list(nb::borrow<nb::dict>(tpAttrs_).items())) {
        const nb::object key = item[0];
        const nb::object value = item[1];
        if (value.is_none())
            continue;
        if (Contains(attrs, key)) {
            rlogapi::_LogOEC(true, clashCode_);
            return std::nullopt;
        }
        attrs[key] = value;
    }
    return attrs;
}

nb::object _ProfileHandlersInForce(h self_, const std::function<nb::list()>& make_) {
    nb::object registered = _AbsFwProfile::_GetProfileHandlersList(self_);
    if (!registered.is_none())
        return registered;
    return _AbsFwProfile::_RegisterProfileHandlersListOnce(self_.type().attr("__name__"), make_());
}

nb::object _ProfileHandler(h cls_, const std::string& key_, const char* handler_,
                           std::initializer_list<const std::string*> optKeys_) {
    nb::object optNames = nb::none();
    if (optKeys_.size() != 0) {
        nb::list names;
        for (const std::string* key : optKeys_)
            names.append(_ProfileKey(*key));
        optNames = std::move(names);
    }
    return cls_.attr("_ProfileAttributeHandler")(_ProfileKey(key_), cls_.attr(handler_), optNames);
}

void _WalkProfileHandlers(_AbsFwProfile& p_, h self_, h dictAttrs_, const _ProfileWalkRules& rules_) {
    const nb::object handlers = _AbsFwProfile::_GetProfileHandlersList(self_);
    if (handlers.is_none()) {
        rlogapi::_LogOEC(true, rules_.noListCode);
        return;
    }
    if (p_._status() != _EValidationStatus::eNone) {
        rlogapi::_LogOEC(true, rules_.againCode);
        return;
    }
    if (dictAttrs_.is_none() || nb::len(dictAttrs_) == 0)
        return;
    if (rules_.exclusiveKeys.size() != 0) {
        nb::list exclusive;
        for (const std::string* key : rules_.exclusiveKeys)
            exclusive.append(_ProfileKey(*key));
        if (!_AbsFwProfile::_CheckMutuallyExclusiveAttrs(dictAttrs_, exclusive))
            return;
    }
    const nb::str skipped = _ProfileKey(rules_.skippedKey);
    const bool bSkip = Contains(dictAttrs_, _ProfileKey(rules_.overridingKey));
    for (h handler : handlers) {
        const nb::object attrName = handler.attr("attrName");
        if (!Contains(dictAttrs_, attrName) || (bSkip && attrName.equal(skipped)))
            continue;
        nb::list args;
        args.append(self_);
        args.append(nb::object(dictAttrs_[attrName]));
        const nb::object optNames = handler.attr("optAttrsNames");
        if (!optNames.is_none()) {
            for (h key : optNames)
                args.append(ValueOr(dictAttrs_, key));
        }
        (void)handler.attr("handler")(*nb::tuple(args));  // the status carries the outcome
    }
}

bool _SetProfileArgs(_AbsFwProfile& p_, const std::string& key_, h value_, PyTypeObject* type_,
                     const _ArgsSetterCodes& codes_) {
    if (p_.isFrozen()) {
        rlogapi::_LogOEC(true, codes_.frozen);
        return false;
    }
    if (!p_.isValid()) {
        rlogapi::_LogOEC(true, codes_.notValid);
        return false;
    }
    bool bOK = _BaseKit::_IsInstance(value_, reinterpret_cast<PyObject*>(type_), true);
    if (bOK && !_ProfileAttr(p_, key_).is_none()) {
        rlogapi::_LogOEC(true, codes_.alreadySet);
        bOK = false;
    }
    if (!bOK) {
        p_._SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    // A new container of the same items: the caller's object stays the caller's.
    const nb::object copy = _PyChecked(type_ == &PyList_Type ? PySequence_List(value_.ptr()) : PyDict_Copy(value_.ptr()));
    _StoreProfileAttr(p_, key_, copy);
    p_._SetStatus(_EValidationStatus::eValid);
    return p_.isValid();
}

std::optional<nb::object> _CheckedTaskName(h taskName_) {
    if (!_BaseKit::_IsNonEmptyString(taskName_, true, true))
        return std::nullopt;
    return taskName_.attr("strip")();
}

std::optional<nb::object> _CheckedRightsMask(h trMask_, bool bXTask_, _EFwErrorCode kindCode_) {
    if (trMask_.is_none()) {
        // The application tasks' mask, with an application task's driver right: made as one value.
        using enum _ETaskRightFlag;
        const int bits = static_cast<int>(eAppTask) | (bXTask_ ? static_cast<int>(eXTaskTask) : 0);
        return _PyTaskRightMask(static_cast<_ETaskRightFlag>(bits));
    }
    if (!_PyIsValidTaskRightMask(trMask_))
        return std::nullopt;  // reported by the check itself, or a bit no right names
    if (bXTask_ && !((_PyIsValidCoreTaskRightMask(trMask_) || _PyIsValidAppTaskRightMask(trMask_)) &&
                     _PyHasXTaskTaskRight(trMask_))) {
        rlogapi::_LogOEC(true, kindCode_);
        return std::nullopt;
    }
    return nb::borrow(trMask_);
}

bool _FinishNamedFreeze(_AbsFwProfile& p_, const _NamedFreezeCodes& codes_, h id_, h name_) {
    const _ProfileAttrKeys& keys = _AbsFwProfile::_AttrKeys();
    const nb::object attrs = p_.profileAttributes();
    const nb::str nameKey = _ProfileKey(keys.taskName);
    if (_PyCheckedStatus(PySequence_Contains(attrs.ptr(), nameKey.ptr())) == 1) {
        const std::string fmt = _FwTDbCore::GetText(codes_.nameReplaced);
        const nb::object msg = nb::str(fmt.data(), fmt.size()).attr("format")(nb::object(attrs[nameKey]));
        rlogapi::_LogWarning(_PyStrText(msg));
    }
    if (name_.is_none()) {
        rlogapi::_LogOEC(true, codes_.noName);
        p_._SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    _StoreProfileAttr(p_, keys.taskID, id_);
    _StoreProfileAttr(p_, keys.taskName, name_);
    if (_ProfileAttr(p_, keys.args).is_none())
        _StoreProfileAttr(p_, keys.args, nb::list());
    if (_ProfileAttr(p_, keys.kwargs).is_none())
        _StoreProfileAttr(p_, keys.kwargs, nb::dict());
    if (p_._AbsFwProfile::Freeze())
        return true;
    rlogapi::_LogOEC(true, codes_.baseRefused);
    return false;
}

void _StoreProfileAttr(_AbsFwProfile& p_, const std::string& key_, h value_) {
    const nb::object attrs = p_.profileAttributes();
    if (PyDict_Check(attrs.ptr()))
        _PyCheckedStatus(PyDict_SetItem(attrs.ptr(), _ProfileKey(key_).ptr(), value_.ptr()));
}

nb::object _ProfileAttr(const _AbsFwProfile& p_, const std::string& key_, bool bIgnoreStatus_) {
    return p_._GetProfileAttr(_ProfileKey(key_), bIgnoreStatus_);
}

void _ReleaseProfileContainer(_AbsFwProfile& p_, const std::string& key_) {
    const nb::object held = _ProfileAttr(p_, key_, true);
    if (held.is_none())
        return;
    _StoreProfileAttr(p_, key_, nb::none());
    (void)held.attr("clear")();
}

}  // namespace velmor
