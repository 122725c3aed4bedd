#pragma once
// _CoreTaskError: the error holder of one task: its current error entry, the entry's
// classification, the clear, and the notification that makes an entry current and
// hands it to the task's error callback. _TaskErrorExtended also forwards errors of
// other tasks to the callback. Any thread may call. The queries, the clear and the
// own-error notification (callback included) run under the task-data _Mutex given to
// the holder; lock order: that mutex, then an entry's impact lock. The entry is one
// atomic pointer; the fields the clean-up drops (mutex, emblem, callback) are read
// through copied shared pointers, so a racing clean-up frees nothing under a reader.
// The callback is a host callable: an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _ErrorJournal;
class _FwInvocable;
class _Mutex;
class _TaskEmblem;

class _CoreTaskError : public _AbsSlotsObject {
public:
    // A holder that is not live; _Construct makes it one.
    _CoreTaskError() noexcept = default;

    // ma_ and taskEmblem_ null: refused silently (the caller's type checks reported).
    // teCBIF_: none when no callback was given; a null pointer when what was given is
    // no invocable. Refused, reported through vlogapi: the foreign-error-listener right
    // without a callback (VFE_00255), a callback that is no valid invocable (VFE_00256).
    // A refused holder is cleaned up at once.
    void _Construct(std::shared_ptr<_Mutex> ma_, std::shared_ptr<_TaskEmblem> taskEmblem_,
                    std::optional<std::shared_ptr<_FwInvocable>> teCBIF_);

    // ---- Queries. The locked ones take the mutex (blocking, detached) and first drop a
    // current entry that lost its impact; a holder that is not live answers neutrally.
    // Without an entry the holder is free, the mutex not taken: every delivery asks it, and
    // a filing under way reads as one that comes just after.
    [[nodiscard]] bool isErrorFree() { return !bEntry_.load() || EntryJudgedFree(); }
    [[nodiscard]] bool isUserError();
    [[nodiscard]] bool isFatalError() { return IsFatalError(false); }
    [[nodiscard]] bool isNoImpactFatalErrorByFrcLinkage() { return IsFatalError(true); }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> taskEmblem() const { return tb_.load(); }
    [[nodiscard]] _LogValue dtaskUID() const;
    [[nodiscard]] std::optional<std::string> dtaskName() const;
    [[nodiscard]] _LogValue currentErrorUniqueID();
    [[nodiscard]] _LogValue currentErrorShortMessage();
    [[nodiscard]] _LogValue currentErrorCode();
    [[nodiscard]] std::shared_ptr<_ErrorJournal> _currentErrorEntry();
    [[nodiscard]] std::shared_ptr<_Mutex> _apiMutex() const { return ma_.load(); }

    // Clears a non-fatal current error (cleaning the entry up): true, also when there is
    // none. A fatal current error stays, after a warning: false. False when not live.
    [[nodiscard]] bool ClearError();

    // ---- Notification. Each answers the callback's result, unconverted, or False.
    // The entry becomes the task's current error when this task's own error passes the
    // pre-check; a refusal is reported through vlogapi. null: no error entry.
    [[nodiscard]] virtual nanobind::object _OnErrorNotification(const std::shared_ptr<_ErrorJournal>& errLog_);
    [[nodiscard]] bool _PreCheckNotification(const std::shared_ptr<_ErrorJournal>& errLog_, bool bOwnError_ = true);
    // Calls the callback with the entry's face. An exception of the callback is reported
    // through the plain logging and answered False; an interrupt or interpreter exit
    // passes on as nanobind::python_error.
    [[nodiscard]] nanobind::object _CallOnTaskErrorIF(const std::shared_ptr<_ErrorJournal>& errLog_,
                                                      bool bForeignError_ = false);

    // The text form; none when not live.
    [[nodiscard]] std::optional<std::string> _ToText();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Cleans the callback up and drops a current error (a fatal one uncleaned).
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    [[nodiscard]] bool IsFatalError(bool bCheckNoImpactByFrcLinkage_);
    [[nodiscard]] bool ClearErrorImpl(bool bOnCleanup_);
    // Drops a current entry whose impact is gone, or lower than a user error and not
    // from a linkage; the entry is not cleaned up.
    void CheckResetCurError();
    // isErrorFree() of a holder with an entry.
    [[nodiscard]] bool EntryJudgedFree();
    [[nodiscard]] std::string MsgPrefix() const;

    std::atomic<std::shared_ptr<_Mutex>> ma_;        // shared with the owner task; re-entrant
    std::atomic<std::shared_ptr<_TaskEmblem>> tb_;   // not owned
    std::atomic<std::shared_ptr<_FwInvocable>> cbi_; // owned: cleaned up with the holder
    std::atomic<std::shared_ptr<_ErrorJournal>> cee_;  // written under ma_, but by the clean-up
    // Whether cee_ may hold an entry: set before an entry is stored, cleared after a write
    // that leaves none, with cee_'s writes; the error-free question of every delivery reads
    // this word, not the shared pointer, whose read locks its control word.
    std::atomic<bool> bEntry_{false};
};

class _TaskErrorExtended final : public _CoreTaskError {
public:
    // Errors of other tasks go to the callback alone, without the mutex; the task's own
    // errors take the path of the base.
    [[nodiscard]] nanobind::object _OnErrorNotification(const std::shared_ptr<_ErrorJournal>& errLog_) override;
};

}  // namespace velmor
