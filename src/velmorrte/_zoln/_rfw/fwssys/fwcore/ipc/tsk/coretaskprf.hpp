#pragma once
// _CoreTaskProfile: the validated, freezable attribute set from which a runnable-driven
// framework task is made: runnable, task name and rights, start delay, enclosed host
// thread, resources (the runnable's message queues) and arguments. Constructed,
// validated and frozen on the creating thread, read afterwards; every function needs
// an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"

#include <memory>
#include <string>

namespace velmor {

// The task profile's own attribute keys (texts of the text database, each its plain
// key when the text is missing), fetched once.
struct _CoreTaskProfileKeys {
    std::string timer;
    std::string runnable;
    std::string extQueue;
    std::string intQueue;
    std::string timerProfile;
    std::string resourcesMask;
    std::string externalQueueSize;
    std::string delayedStartTimeSpan;
    std::string onSizeBlockingXQueue;
    std::string timerResource;
};

// The constructor's parameters; a null handle or None counts as not given.
struct _CoreTaskProfileArgs {
    nanobind::handle rbl{};
    nanobind::handle taskName{};
    nanobind::handle rmask{};  // the resources mask; rights come through tpAttrs only
    nanobind::handle delayedStartMS{};
    nanobind::handle enclHThrd{};
    nanobind::handle bASEnclHThrd{};
    nanobind::handle args{};
    nanobind::handle kwargs{};
    nanobind::handle tpAttrs{};
};

class _CoreTaskProfile : public _AbsFwProfile {
public:
    [[nodiscard]] static const _CoreTaskProfileKeys& _TaskKeys();

    // A new profile with its Python face, constructed from args_; callers test isValid.
    [[nodiscard]] static nanobind::object _Create(const _CoreTaskProfileArgs& args_);
    // The construction, on the instance self_ that carries this object. Failures are
    // reported and leave the profile not valid; bad-use reports may raise.
    void _Construct(nanobind::handle self_, const _CoreTaskProfileArgs& args_);

    // ---- Queries: None (False, 0) while the profile is not valid.
    [[nodiscard]] bool isEnclosingPyThread() const;
    [[nodiscard]] bool isEnclosingStartupThread() const;
    [[nodiscard]] nanobind::object isAutoStartEnclHThrdEnabled() const;
    [[nodiscard]] bool isExternalQueueEnabled() const { return !externalQueue().is_none(); }
    [[nodiscard]] bool isInternalQueueEnabled() const { return !internalQueue().is_none(); }
    [[nodiscard]] bool isExternalQueueOnSizeBlocking() const;
    [[nodiscard]] nanobind::object dtaskUID() const;
    [[nodiscard]] nanobind::object dtaskName() const;
    [[nodiscard]] nanobind::object taskRightsMask() const;
    [[nodiscard]] nanobind::object runnable() const;
    [[nodiscard]] nanobind::object resourcesMask() const;
    [[nodiscard]] nanobind::object delayedStartTimeSpanMS() const;  // 0 for none
    [[nodiscard]] nanobind::object enclosedPyThread() const;
    [[nodiscard]] nanobind::object args() const;
    [[nodiscard]] nanobind::object kwargs() const;
    [[nodiscard]] nanobind::object timerResource() const;
    [[nodiscard]] nanobind::object timerProfile() const;
    [[nodiscard]] nanobind::object internalQueue() const;
    [[nodiscard]] nanobind::object externalQueue() const;
    [[nodiscard]] nanobind::object externalQueueSize() const;
    // None without a runnable, else whether it drives an application task.
    [[nodiscard]] nanobind::object _isDrivingXTaskTaskProfile() const;

    // Fixes the task id and name of a valid profile and freezes it; false after the
    // report when it is frozen already, not valid, has no runnable or gets no name.
    [[nodiscard]] bool Freeze(nanobind::handle tskID_, nanobind::handle tskName_);

    // ---- The attribute handlers; each answers whether the profile is valid after it.
    // Only a profile in eNone takes a runnable. A refused call leaves a frozen
    // profile frozen.
    [[nodiscard]] bool SetRunnable(nanobind::handle rbl_, nanobind::handle taskName_, nanobind::handle trMask_,
                                   nanobind::handle delayedStartMS_);
    // A null or None thread is refused as a thread of the wrong class.
    [[nodiscard]] bool SetEnclosedPyThread(nanobind::handle enclHThrd_, nanobind::handle rbl_, nanobind::handle taskName_,
                                           nanobind::handle trMask_, nanobind::handle bASEnclHThrd_);
    [[nodiscard]] bool SetResources(nanobind::handle rmask_, nanobind::handle timerResource_);
    [[nodiscard]] bool SetArgs(nanobind::handle args_);
    [[nodiscard]] bool SetKwargs(nanobind::handle kwargs_);

    // The validation run of the constructor (self_: the carrying instance).
    void _Validate(nanobind::handle self_, nanobind::handle dictAttrs_);
    // Whether rbl_ may be taken: a fresh profile, arguments of the right types, a typed
    // runnable, and for an application task agreement with its configuration about the
    // enclosed thread and no start delay. bThreadGiven_: the caller encloses a thread,
    // so none is refused like one of the wrong class.
    [[nodiscard]] bool _ValidateRunnable(nanobind::handle rbl_, nanobind::handle delayedStartMS_,
                                         nanobind::handle enclHThrd_, bool bThreadGiven_ = false);
    // Creates and stores the queues the runnable needs, with the external queue's
    // capacity and blocking rule; false (and eInvalid after a check) when it fails.
    [[nodiscard]] bool _SetResources(nanobind::handle rbl_, nanobind::handle rmask_, nanobind::handle timerResource_);

    // The driving task ended: its external queue takes no more messages, and each one
    // still in it, accepted for the task and so lost, is named by a warning. The queue
    // stays held until the clean-up.
    void _EndExternalQueue();
    void _CleanUp() override;  // arguments emptied, queues released, then the base's
    [[nodiscard]] std::string _ToString() override { return "_CoreTaskProfile"; }

private:
    [[nodiscard]] nanobind::object Attr(const std::string& key_) const;
    [[nodiscard]] nanobind::object Self() const;
    // The common tail of the two runnable handlers after their runnable check.
    [[nodiscard]] bool AcceptDriver(nanobind::handle rbl_, nanobind::handle taskName_, nanobind::handle trMask_,
                                    nanobind::handle enclHThrd_, nanobind::handle delayedStartMS_,
                                    nanobind::handle bASEnclHThrd_);
};

// The task profile a Python instance carries, or null.
[[nodiscard]] std::shared_ptr<_CoreTaskProfile> _CoreTaskProfileOf(nanobind::handle prf_) noexcept;
// The Python class; imports coretaskprf first when needed.
[[nodiscard]] nanobind::handle _CoreTaskProfileClass();
// Binds the class that the module coretaskprf created.
void _SetCoreTaskProfileClass(nanobind::handle cls_);

}  // namespace velmor
