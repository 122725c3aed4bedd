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

bool _AbsSlotsObject::_HasHookNamed(std::string_view hookName_) const {
    const _AONames& names = _AOCommon::_Names();
    if (hookName_ == names.cleanUp)
        return _HasHook(_EAOHook::eCleanUp);
    if (hookName_ == names.cleanUpByOwnerRequest)
        return _HasHook(_EAOHook::eCleanUpByOwnerRequest);
    if (hookName_ == names.toString)
        return _HasHook(_EAOHook::eToString);
    return false;
}

void _AbsSlotsObject::_CallHook(_EAOHook hook_) {
    if (hook_ == _EAOHook::eCleanUpByOwnerRequest)
        _CleanUpByOwnerRequest();
    else
        _CleanUp();
}

}  // namespace velmor
