#pragma once
// The object bases of the framework and their managed clean-up protocol: an object is
// released once, by its owner, through its class's hooks; one destroyed unreleased is
// counted. The owner-protected base releases only on its owner's pass. An object is
// used by its owner's thread; the missing-clean-up count may grow on any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The hooks a class may provide for the protocol; the object bases provide none.
enum class _EAOHook { eCleanUp, eCleanUpByOwnerRequest, eToString };

// The names under which the protocol finds the flag and the hooks on a Python object:
// texts of the text database, each the plain name when its text is missing.
struct _AONames {
    std::string cleanedUp;
    std::string cleanUpByOwnerRequest;
    std::string cleanUp;
    std::string toString;

    // Fetches the four texts through fetch_, in this order.
    [[nodiscard]] static _AONames Fetch(const std::function<std::string(_EFwPhraseID)>& fetch_);
};

// The text of fwTxtID_ through fetch_, or plain_ when the text is missing: a name the
// code relies on must not become empty.
[[nodiscard]] std::string _TextOr(const std::function<std::string(_EFwPhraseID)>& fetch_, _EFwPhraseID fwTxtID_,
                                  std::string_view plain_);

// The protocol, written once for every kind of object. A subject S offers:
//   std::optional<bool> _GetCleanedUpFlag()   none while the object is unconstructed
//   void _SetCleanedUpFlag(bool)
//   std::optional<bool> _MarkCleanedUp()      sets the flag; answers it as it was,
//                                             in one step (none: unconstructed, unchanged)
//   bool _HasHookNamed(std::string_view)
//   bool _HasHookOf(_EAOHook)                  optional: the same, asked by the hook's kind
//   void _CallHook(_EAOHook)                   eCleanUp or eCleanUpByOwnerRequest
//   std::optional<S::Text> _CallToStringHook() none when the hook answers no text
//   S::Text _EmptyText()
// Hooks may throw; the flag set before a hook stays set.
class _AOCommon {
public:
    // The names, fetched once at the first use (when basekinds2 loads).
    [[nodiscard]] static const _AONames& _Names();

    // Marks the object cleaned and runs the hook at most once. cleanupMethodName_: none
    // for the standard hook, the owner hook's name for the owner's release; any other
    // name that names a hook is refused (VFE_00473) after the object is marked.
    template <class S>
    static void CleanUp(S& self_, std::optional<std::string_view> cleanupMethodName_ = std::nullopt) {
        const std::optional<bool> wasCleanedUp = self_._MarkCleanedUp();  // one step: two callers never both pass
        if (!wasCleanedUp) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00472);
            return;
        }
        if (*wasCleanedUp)
            return;
        if (!cleanupMethodName_) {
            if (_HasStandardHook(self_))
                self_._CallHook(_EAOHook::eCleanUp);
            return;
        }
        if (!self_._HasHookNamed(*cleanupMethodName_))
            return;
        if (*cleanupMethodName_ == _Names().cleanUpByOwnerRequest) {
            self_._CallHook(_EAOHook::eCleanUpByOwnerRequest);
            return;
        }
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00473);
    }

    // The text hook's answer, or the empty text when it answers no text; without a
    // text hook the empty text after VFE_00471. Flag and construction play no part.
    template <class S>
    [[nodiscard]] static auto ToString(S& self_) -> decltype(self_._EmptyText()) {
        if (!self_._HasHookNamed(_Names().toString)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00471);
            return self_._EmptyText();
        }
        auto text = self_._CallToStringHook();
        return text ? std::move(*text) : self_._EmptyText();
    }

    // The destruction check: an unconstructed object is reported, an active one counted.
    template <class S>
    static void BuiltinDel(const S& self_) {
        const std::optional<bool> flag = self_._GetCleanedUpFlag();
        if (!flag) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00470);
            return;
        }
        if (!*flag)
            _CountMissingManagedCleanup();
    }

    // Makes a constructed object active again, so the next clean-up runs the hook.
    template <class S>
    static void ResetCleanupFlag(S& self_) {
        if (self_._GetCleanedUpFlag())
            self_._SetCleanedUpFlag(false);
    }

    // Whether the object has the standard hook: asked by the hook itself where the
    // subject answers so (every clean-up asks it, and a name costs compares), else by name.
    template <class S>
    [[nodiscard]] static bool _HasStandardHook(const S& self_) {
        if constexpr (requires { self_._HasHookOf(_EAOHook::eCleanUp); })
            return self_._HasHookOf(_EAOHook::eCleanUp);
        else
            return self_._HasHookNamed(_Names().cleanUp);
    }

    // Objects destroyed while active, over the life of the process; only grows.
    [[nodiscard]] static std::uint64_t _GetTotalNumMissingManagedCleanup() noexcept {
        return totalNumMissingManagedCleanup_.load(std::memory_order_relaxed);
    }
    static void _CountMissingManagedCleanup() noexcept {
        totalNumMissingManagedCleanup_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    // Defined once in the core library, so every module counts into the same one.
    static std::atomic<std::uint64_t> totalNumMissingManagedCleanup_;  // diagnosis only
};

// The owner-protected operations, written once. A subject S offers, besides the above:
//   bool _IsCleanupBanned()
//   bool _HasOwnerPass()
//   bool _IsOwnerPass(P ppass_)      false for a missing or unequal pass
//   void _DropOwnerPass()            pass and ban become none
class _AOProtection {
public:
    // Nothing while banned; an object without the standard hook stays unmarked.
    template <class S>
    static void CleanUp(S& self_) {
        if (self_._IsCleanupBanned() || !_AOCommon::_HasStandardHook(self_))
            return;
        _AOCommon::CleanUp(self_);
    }

    // The owner's release: the owner hook instead of the standard one, whatever the
    // ban; afterwards the object has no owner. A wrong pass changes nothing, silently.
    template <class S, class P>
    static void CleanUpByOwnerRequest(S& self_, const P& ppass_) {
        if (!self_._HasOwnerPass() || !self_._IsOwnerPass(ppass_))
            return;
        _AOCommon::CleanUp(self_, _AOCommon::_Names().cleanUpByOwnerRequest);
        self_._DropOwnerPass();
    }
};

// The base of framework classes written in C++. Derived classes override the hooks
// they provide and answer for them in _HasHook; when a Python instance carries the
// object, its class's overrides of the hooks run instead, for C++ callers too. In C++
// the two object bases are one: they differ only in whether their Python instances
// declare their fields.
class _AbsSlotsObject : public _PyFaced {
public:
    using Text = std::string;

    _AbsSlotsObject() noexcept = default;
    _AbsSlotsObject(const _AbsSlotsObject&) = delete;
    _AbsSlotsObject& operator=(const _AbsSlotsObject&) = delete;
    // Counts the object when it was never cleaned up (the protocol's destruction check, whose
    // flag is always constructed here): in line, as every message's parts end here.
    virtual ~_AbsSlotsObject() {
        if (!_isCleanedUp())
            _AOCommon::_CountMissingManagedCleanup();
    }

    // Through the protocol (_AOCommon::CleanUp); an object without a face, whose hook no
    // Python class can override, takes the protocol's steps in one: the flag, the C++ hook.
    virtual void CleanUp();
    [[nodiscard]] std::string ToString() { return _AOCommon::ToString(*this); }
    void ResetCleanupFlag() { _AOCommon::ResetCleanupFlag(*this); }
    [[nodiscard]] bool _isCleanedUp() const noexcept { return bCleanedUp_.load(std::memory_order_acquire); }

    // Hooks, public so that a Python face can run its class's own hook.
    [[nodiscard]] virtual bool _HasHook(_EAOHook) const noexcept { return false; }
    virtual void _CleanUp() {}
    virtual void _CleanUpByOwnerRequest() {}
    [[nodiscard]] virtual std::string _ToString() { return {}; }

    // The subject of _AOCommon.
    [[nodiscard]] std::optional<bool> _GetCleanedUpFlag() const noexcept { return _isCleanedUp(); }
    void _SetCleanedUpFlag(bool bCleanedUp_) noexcept { this->bCleanedUp_.store(bCleanedUp_, std::memory_order_release); }
    [[nodiscard]] std::optional<bool> _MarkCleanedUp() noexcept {
        return bCleanedUp_.exchange(true, std::memory_order_acq_rel);
    }
    [[nodiscard]] bool _HasHookNamed(std::string_view hookName_) const;
    [[nodiscard]] bool _HasHookOf(_EAOHook hook_) const;  // the same, for the hook named by its kind
    void _CallHook(_EAOHook hook_);
    [[nodiscard]] std::optional<std::string> _CallToStringHook();
    [[nodiscard]] static std::string _EmptyText() { return {}; }

private:
    std::atomic<bool> bCleanedUp_{false};  // any thread: a clean-up runs its hook once
};
using _AbsObject = _AbsSlotsObject;

// A framework object that only its owner releases, by the pass it was built with.
class _ProtAbsSlotsObject : public _AbsSlotsObject {
public:
    explicit _ProtAbsSlotsObject(long long ppass_, bool bBanCleanup_ = true) noexcept
        : p_(ppass_), bBC_(bBanCleanup_) {}

    void CleanUp() override { _AOProtection::CleanUp(*this); }
    void CleanUpByOwnerRequest(std::optional<long long> ppass_) { _AOProtection::CleanUpByOwnerRequest(*this, ppass_); }
    [[nodiscard]] std::optional<bool> _isCUB() const noexcept { return bBC_; }
    [[nodiscard]] std::optional<long long> _myPPass() const noexcept { return p_; }

    // The subject of _AOProtection.
    [[nodiscard]] bool _IsCleanupBanned() const noexcept { return bBC_.value_or(false); }
    [[nodiscard]] bool _HasOwnerPass() const noexcept { return p_.has_value(); }
    [[nodiscard]] bool _IsOwnerPass(std::optional<long long> ppass_) const noexcept { return ppass_ && ppass_ == p_; }
    void _DropOwnerPass() noexcept {
        p_.reset();
        bBC_.reset();
    }

private:
    std::optional<long long> p_;  // the owner's thread, as the flag
    std::optional<bool> bBC_;
};
using _ProtAbsObject = _ProtAbsSlotsObject;

}  // namespace velmor
