#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/fetch_once.hpp"

namespace velmor {

std::atomic<std::uint64_t> _AOCommon::totalNumMissingManagedCleanup_{0};

std::string _TextOr(const std::function<std::string(_EFwPhraseID)>& fetch_, _EFwPhraseID fwTxtID_,
                    std::string_view plain_) {
    std::string text = fetch_(fwTxtID_);
    return text.empty() ? std::string(plain_) : text;
}

_AONames _AONames::Fetch(const std::function<std::string(_EFwPhraseID)>& fetch_) {
    using enum _EFwPhraseID;
    return {.cleanedUp = _TextOr(fetch_, ePreDefinedMethod_CleanedUp, "_bCleanedUp"),
            .cleanUpByOwnerRequest = _TextOr(fetch_, ePreDefinedMethod_CleanUpByOwnerRequest, "_CleanUpByOwnerRequest"),
            .cleanUp = _TextOr(fetch_, ePreDefinedMethod_CleanUp, "_CleanUp"),
            .toString = _TextOr(fetch_, ePreDefinedMethod_ToString, "_ToString")};
}

const _AONames& _AOCommon::_Names() {
    static _FetchOnce<_AONames> names;
    return names.Get([] { return _AONames::Fetch(&_FwTDbCore::GetText); });
}

_AbsSlotsObject::~_AbsSlotsObject() {
    _AOCommon::BuiltinDel(*this);
}

namespace {

// The hook's name on a Python object, as the protocol knows it.
const std::string& HookName(_EAOHook hook_) {
    const _AONames& names = _AOCommon::_Names();
    switch (hook_) {
    case _EAOHook::eCleanUp: return names.cleanUp;
    case _EAOHook::eCleanUpByOwnerRequest: return names.cleanUpByOwnerRequest;
    case _EAOHook::eToString: break;
    }
    return names.toString;
}

}  // namespace

bool _AbsSlotsObject::_HasHookNamed(std::string_view hookName_) const {
    for (const _EAOHook hook : {_EAOHook::eCleanUp, _EAOHook::eCleanUpByOwnerRequest, _EAOHook::eToString}) {
        if (hookName_ == HookName(hook))
            return _HasHookOf(hook);
    }
    return false;
}

bool _AbsSlotsObject::_HasHookOf(_EAOHook hook_) const {
    // Without a face no Python class can override: the name is not even looked up.
    return _HasHook(hook_) || (_PyFaceLink().IsBound() && _PyHasOverride(_PyFaceLink(), HookName(hook_).c_str()));
}

void _AbsSlotsObject::_CallHook(_EAOHook hook_) {
    if (_PyFaceLink().IsBound() && _PyRunOverride(_PyFaceLink(), HookName(hook_).c_str()))
        return;
    if (hook_ == _EAOHook::eCleanUpByOwnerRequest)
        _CleanUpByOwnerRequest();
    else
        _CleanUp();
}

std::optional<std::string> _AbsSlotsObject::_CallToStringHook() {
    if (auto text = _PyRunTextOverride(_PyFaceLink(), HookName(_EAOHook::eToString).c_str()))
        return std::move(*text);
    return _ToString();
}

}  // namespace velmor
