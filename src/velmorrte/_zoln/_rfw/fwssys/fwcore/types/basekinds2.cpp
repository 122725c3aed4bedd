#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/fetch_once.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

#include <array>

namespace nb = nanobind;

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

// The class versions known to take the C++ body of a hook outright (no override, and no
// instance attribute can stand before it), by version tag: the host never gives a tag
// twice, so a tag kept here holds for every thread until the class changes, and then
// its new tag is judged anew. A few places per hook, as few face classes reach C++
// callers of a hook; a displaced tag only costs a judgement. Any thread, no lock.
class _PlainHookTags {
public:
    [[nodiscard]] bool Holds(unsigned int tag_) const noexcept {
        return tag_ != 0 && tags_[tag_ % tags_.size()].load(std::memory_order_acquire) == tag_;
    }
    void Keep(unsigned int tag_) noexcept { tags_[tag_ % tags_.size()].store(tag_, std::memory_order_release); }

private:
    std::array<std::atomic<unsigned int>, 4> tags_{};  // 0: none kept (no class has that tag)
};

_PlainHookTags plainHookTags[3];  // by _EAOHook

// Whether the face's class takes hook_'s C++ body outright, judged once per class version.
// Only on an attached thread: the caller of a detached thread takes the full way, which
// attaches. Asks no Python code: the judgement reads the class, never the instance.
bool FaceTakesCppBody(const _PyFace& face_, _EAOHook hook_) {
    if (PyThreadState_GetUnchecked() == nullptr)
        return false;
    const nb::object face = nb::steal(face_.AcquireRef());
    if (!face.is_valid())
        return false;
    _PlainHookTags& known = plainHookTags[static_cast<std::size_t>(hook_)];
    const unsigned int tag = _PyClassVersionTag(Py_TYPE(face.ptr()));  // read before the judgement
    if (known.Holds(tag))
        return true;
    if (tag == 0 || _PyClassHookTake(face, HookName(hook_).c_str()) != _EPyHookTake::eBody)
        return false;
    known.Keep(tag);
    return true;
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

void _AbsSlotsObject::CleanUp() {
    if (_PyFaceLink().IsBound()) {
        _AOCommon::CleanUp(*this);
        return;
    }
    if (!_MarkCleanedUp().value_or(true) && _HasHook(_EAOHook::eCleanUp))
        _CleanUp();
}

void _AbsSlotsObject::_CallHook(_EAOHook hook_) {
    if (_PyFaceLink().IsBound() && !FaceTakesCppBody(_PyFaceLink(), hook_) &&
        _PyRunOverride(_PyFaceLink(), HookName(hook_).c_str()))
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
