#pragma once
// The API guides of runnables and application tasks: which hooks an object provides,
// found once by name. A guide's Python references (the object, the callables found, the
// masks, the last command) live in its Python instance's declared fields, where the
// host's collector sees them, so a runnable and its guide that nobody cleans up are
// still collected. The C++ side of a runnable's guide keeps plain bits only: the hooks
// found and which of them are the runnable's own C++ hooks, which a C++ executor calls
// without entering Python. Built on the constructing thread; afterwards any thread may
// read the bits (atomics). Needs an attached thread where a function takes Python objects.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace velmor {

class _ARblApiGuide : public _AbsSlotsObject {
public:
    // The tags of the hooks found; none for an invalid or cleaned-up guide.
    [[nodiscard]] std::optional<std::int64_t> apiMask() const noexcept { return Bits(m_); }
    [[nodiscard]] std::optional<std::int64_t> exclApiMask() const noexcept { return Bits(xm_); }
    // False while the guide is invalid or cleaned up.
    [[nodiscard]] bool _IsProvidingApiFunction(_ERblApiFuncTag tag_) const noexcept {
        const std::optional<std::int64_t> m = apiMask();
        return m && (*m & static_cast<std::int64_t>(tag_)) != 0;
    }
    // Whether the slot of tag_ holds the runnable's own C++ hook (a hook body of its
    // class bound to the runnable): its executor calls the C++ runnable directly.
    [[nodiscard]] bool _IsCppHook(_ERblApiFuncTag tag_) const noexcept {
        return _IsProvidingApiFunction(tag_) && (cpp_.load(std::memory_order_acquire) & static_cast<std::int64_t>(tag_)) != 0;
    }

    // Records a valid scan's outcome (the guide's constructor only).
    void _SetScan(std::int64_t apiMask_, std::optional<std::int64_t> exclApiMask_, std::int64_t cppHooks_) noexcept;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Drops the bits and, through the face when there is one, every Python field, so the
    // runnable and its guide no longer refer to each other. Needs an attached thread.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    static constexpr std::int64_t kNone = -1;
    [[nodiscard]] static std::optional<std::int64_t> Bits(const std::atomic<std::int64_t>& v_) noexcept {
        const std::int64_t v = v_.load(std::memory_order_acquire);
        return v == kNone ? std::nullopt : std::optional<std::int64_t>(v);
    }

    std::atomic<std::int64_t> m_{kNone};
    std::atomic<std::int64_t> xm_{kNone};
    std::atomic<std::int64_t> cpp_{0};
};

// The Python guide of a runnable (an instance of _ARblApiGuide), built as its class
// builds it: rblXM_ is None or an _ERblApiFuncTag value. The C++ side is carried by it.
[[nodiscard]] nanobind::object _NewRblApiGuide(nanobind::handle rbl_, nanobind::handle rblXM_);
[[nodiscard]] std::shared_ptr<_ARblApiGuide> _RblApiGuideOf(nanobind::handle guide_) noexcept;
// Records xcmd_ unconverted as the runnable guide's returned command, as its
// _SetGetReturnedExecCmd(xcmd_, False) does: in C++ while guide_ is a runnable guide
// whose class keeps that method, else through the method.
void _RblGuideRecordExecCmd(nanobind::handle guide_, nanobind::handle xcmd_);
// Where guide_'s class, as it is now, has that record keep the command in C++: the offset of
// the member holding it; 0 when the record takes the method's way. For a caller that judges
// the class once per version and compares the member's word in place.
[[nodiscard]] Py_ssize_t _RblGuideCmdWordOf(nanobind::handle guide_);

// The set-up of the two guide classes of taskkit.
void _BindApiGuides(nanobind::module_& m_);

}  // namespace velmor
