#pragma once
// The callbacks of a callback-driven task: the phase ids, the wrapper of one phase
// callable (_XCallback) and the validated set of them (_XCbSlot), which its
// constructor builds completely and which changes only by clean-up. Both hold their
// state as whole values that any attached thread may read; building a set and
// checking a wrapper call Python, so they need an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

#define VELMOR_XCALLBACK_IDS(X) X(eSetup, 0) X(eRun, 1) X(eTeardown, 2) X(eProcExtMsg, 3) X(eProcIntMsg, 4)
VELMOR_ENUM_CLASS(_EXCallbackID, int, VELMOR_XCALLBACK_IDS)

// One phase callable of a callback-driven task. Valid from construction with an id
// until clean-up; an invalid wrapper answers every query with its neutral value.
class _XCallback final : public _AbsSlotsObject {
public:
    // Checks nothing: the set hands over only invocables it made.
    _XCallback(std::optional<_EXCallbackID> id_, std::shared_ptr<_FwInvocable> cbif_, bool bGeneric_);

    // The callable's result; None, calling nothing, when invalid. The callable's
    // exceptions pass as nanobind::python_error.
    [[nodiscard]] nanobind::object Call(nanobind::handle args_, nanobind::handle kwargs_) const;

    [[nodiscard]] bool isValid() const noexcept { return callbackID().has_value(); }
    // Whether the wrapper serves phase_ (false when invalid).
    [[nodiscard]] bool Serves(_EXCallbackID phase_) const noexcept { return callbackID() == phase_; }
    [[nodiscard]] bool isGeneric() const noexcept { return isValid() && bG_.load(std::memory_order_acquire); }
    [[nodiscard]] std::optional<_EXCallbackID> callbackID() const noexcept;
    [[nodiscard]] std::optional<std::string> callbackName() const;
    [[nodiscard]] nanobind::object ifsoruce() const;
    [[nodiscard]] std::optional<_EFwInvocableSpec> ifSpecType() const;
    [[nodiscard]] nanobind::object _callbackFunction() const;

    // Whether the callable takes the parameters of its phase and form; a misfit is
    // reported (UE_00227, UE_00228, VFE_00567) naming rctClassName_. False, silently,
    // when invalid.
    [[nodiscard]] bool CheckCallbackSignature(const std::string& rctClassName_) const;

    // The text form; nothing when invalid.
    [[nodiscard]] std::optional<std::string> _TextForm() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return _TextForm().value_or(std::string()); }
    // Cleans the invocable up, then forgets form, id and invocable.
    void _CleanUp() override;

private:
    [[nodiscard]] std::shared_ptr<_FwInvocable> LiveInvocable() const;

    std::atomic<int> id_;      // -1 while invalid
    std::atomic<bool> bG_;
    std::atomic<std::shared_ptr<_FwInvocable>> cbif_;  // owned: cleaned up with the wrapper
};

// What a callback-driven task hands over; Python values as the application gave them.
struct _XCbSlotArgs {
    nanobind::object rctClassName = nanobind::none();
    nanobind::object cbRun = nanobind::none();
    nanobind::object cbSetup = nanobind::none();
    nanobind::object cbTeardown = nanobind::none();
    nanobind::object cbProcExtMsg = nanobind::none();
    nanobind::object cbProcIntMsg = nanobind::none();
    nanobind::object cbPhXFInst = nanobind::none();
    bool bMsgCase = false;
    bool bBlockingExtQ = false;
    bool bGenericParam = false;
    bool bIQueueEnabled = false;
};

// The validated callback set. The constructor evaluates the arguments once, reporting
// every misuse as a user error and leaving the set invalid; it raises only what the
// application's own code raises beyond the ordinary (an interrupt while a
// phased-execution class is instantiated) and what the host raises around it.
class _XCbSlot final : public _AbsSlotsObject {
public:
    explicit _XCbSlot(const _XCbSlotArgs& args_);

    // The names of the two interface classes whose phase methods are defaults; read
    // from the text database once, on the first call.
    [[nodiscard]] static const std::array<std::string, 2>& _BaseClassNames();

    [[nodiscard]] bool isValid() const { return Snapshot() != nullptr; }
    [[nodiscard]] bool isGeneric() const;
    [[nodiscard]] int numCallbacks() const;
    // The callback of phase cid_, or null (invalid set, no such callback). An id that
    // is no member is reported as a failed internal check (VFE_00566).
    [[nodiscard]] std::shared_ptr<_XCallback> _GetCallback(_EXCallbackID cid_) const;
    [[nodiscard]] nanobind::object phasedXFInst() const;

    // The text form; nothing when invalid.
    [[nodiscard]] std::optional<std::string> _TextForm() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return _TextForm().value_or(std::string()); }
    // Cleans each callback up; the phased-execution instance is only let go.
    void _CleanUp() override;

    struct _State {
        std::vector<std::shared_ptr<_XCallback>> a;
        nanobind::object i;
    };

private:
    [[nodiscard]] std::shared_ptr<const _State> Snapshot() const { return s_.load(std::memory_order_acquire); }

    // The evaluation and its two checks (xcbslot_eval.cpp).
    void _HelperC(const _XCbSlotArgs& args_);
    [[nodiscard]] static bool _HelperA(nanobind::handle callback_);
    [[nodiscard]] static bool _HelperB(const std::string& rctCName_, const _XCbSlotArgs& args_);

    std::atomic<std::shared_ptr<const _State>> s_;  // null: invalid
};

}  // namespace velmor
