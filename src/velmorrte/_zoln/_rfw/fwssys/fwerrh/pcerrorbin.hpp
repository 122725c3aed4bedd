#pragma once
// _PcErrorBin: one task's current error entry, with clones of its first fatal entry,
// as an error handler keeps it for its own task or, in a foreign-error bin table, for
// another task. The bin serialises on its creator's re-entrant mutex (the handler's for
// its own bin, the table's for foreign bins), which its creators hold around every
// call; its own fields are copied and stored under a field lock that is never held
// while the creator's mutex is taken or an entry is called.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _Mutex;

#define VELMOR_ERR_BIN_OP_RESULTS(X)                                                              \
    X(eErrBinOpResultOverwriteError, -4) X(eErrBinOpResultDuplicateInsertion, -3)                 \
    X(eErrBinOpResultInvalidObject, -2) X(eErrBinOpResultImplError, -1) X(eErrBinOpResultSuccess, 0) \
    X(eErrBinOpResultEntryAdded, 1)
VELMOR_ENUM_CLASS(_EErrBinOpResult, int, VELMOR_ERR_BIN_OP_RESULTS)

[[nodiscard]] constexpr bool IsErrBinOpResultSuccess(_EErrBinOpResult r_) {
    return r_ > _EErrBinOpResult::eErrBinOpResultImplError;
}
[[nodiscard]] constexpr bool IsErrBinOpResultFailed(_EErrBinOpResult r_) { return !IsErrBinOpResultSuccess(r_); }
[[nodiscard]] constexpr bool IsErrBinOpResultDuplicateInsertionError(_EErrBinOpResult r_) {
    return r_ == _EErrBinOpResult::eErrBinOpResultDuplicateInsertion;
}

class _PcErrorBin : public _AbsSlotsObject {
public:
    // A valid bin holding errorEntry_, or a bin cleaned up at once when the entry is
    // not registrable (reported).
    [[nodiscard]] static std::shared_ptr<_PcErrorBin> Create(_LogValue ownerTID_, _LogValue binTID_,
                                                             std::shared_ptr<_Mutex> ma_,
                                                             std::shared_ptr<_LogItem> errorEntry_);
    _PcErrorBin() = default;

    [[nodiscard]] bool isForeignBin() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _LogValue ownerTaskID() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _LogValue binTaskID() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] std::shared_ptr<_LogItem> firstFatalError() const;
    // Drops a resolved or invalid entry first; null for a cleaned-up bin.
    [[nodiscard]] std::shared_ptr<_LogItem> currentError();
    [[nodiscard]] _EErrBinOpResult SetCurrentError(const std::shared_ptr<_LogItem>& errorEntry_, bool bForce_ = false);
    void ClearCurError();

    // Whether ee_ may be filed in a bin of ownerTID_ for binTID_ (the entry's own task
    // when none); each refusal is reported (VFE_00507 to VFE_00510).
    [[nodiscard]] static bool _IsRegistrableEE(const _LogValue& ownerTID_, const std::shared_ptr<_LogItem>& ee_,
                                               const _LogValue& binTID_ = {});

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    // Empty for a cleaned-up bin.
    [[nodiscard]] std::string _ToString() override;

private:
    struct _Fields {
        std::shared_ptr<_LogItem> b;  // the current entry, owned
        _LogValue bt;
        _LogValue ht;
        std::shared_ptr<_Mutex> ma;
        std::shared_ptr<_LogItem> f;  // clone of the first fatal entry, owned
        std::shared_ptr<_LogItem> p;  // clone of the creating fatal entry, owned
    };
    [[nodiscard]] _Fields Snapshot() const VELMOR_EXCLUDES(fmtx_);
    // Runs with the creator's mutex held: drops an invalid entry, releases a resolved one.
    void CheckOnPendingResolution() VELMOR_EXCLUDES(fmtx_);
    // Releases an entry the bin drops: a foreign one by force, an own one plainly.
    void Release(const std::shared_ptr<_LogItem>& entry_) const;

    mutable std::mutex fmtx_;  // guards the fields; held only to copy or store them
    _Fields f_ VELMOR_GUARDED_BY(fmtx_);
};

// Holds the creator's mutex for a scope, when it is still valid.
class _BinLock {
public:
    explicit _BinLock(std::shared_ptr<_Mutex> ma_);
    ~_BinLock();
    _BinLock(const _BinLock&) = delete;
    _BinLock& operator=(const _BinLock&) = delete;

private:
    std::shared_ptr<_Mutex> ma_;
};

}  // namespace velmor
