#pragma once
// _PcFEBinTable: the foreign-error bins of a task that listens to the errors of other
// tasks, one bin per task in insertion order. The map is read and written under the
// table's mutex, which its creator made and which every bin shares; its owner id and
// mutex are copied under a field lock that is never held while that mutex is taken.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcerrorbin.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _PcFEBinTable : public _AbsSlotsObject {
public:
    // Invalid (cleaned up, reported VFE_00511 or VFE_00512) unless ownerTID_ is an
    // integer and ma_ a mutex.
    [[nodiscard]] static std::shared_ptr<_PcFEBinTable> Create(_LogValue ownerTID_, std::shared_ptr<_Mutex> ma_);
    _PcFEBinTable() = default;

    [[nodiscard]] bool isEmpty() const { return feeBinTableSize() == 0; }
    [[nodiscard]] _LogValue ownerTaskID() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] std::size_t feeBinTableSize() const;
    // Files an entry of another task; a failure is reported (VFE_00513, VFE_00514).
    [[nodiscard]] _EErrBinOpResult AddForeginErrorEntry(const std::shared_ptr<_LogItem>& fee_, bool bForce_ = false);
    // The bins' current entries (fatal ones, and with bFatalErrorsOnly_ false also those
    // linked to a failure cause), in table order; nothing when there are none.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<_LogItem>>> GetAllPending(bool bFatalErrorsOnly_ = true);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    // Empty for an invalid table.
    [[nodiscard]] std::string _ToString() override;

private:
    using _Bins = std::vector<std::pair<_LogValue, std::shared_ptr<_PcErrorBin>>>;
    [[nodiscard]] std::pair<_LogValue, std::shared_ptr<_Mutex>> Head() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _EErrBinOpResult File(const std::shared_ptr<_LogItem>& fee_, bool bForce_);
    [[nodiscard]] _EErrBinOpResult FileLocked(const _LogValue& owner_, const std::shared_ptr<_Mutex>& ma_,
                                              const std::shared_ptr<_LogItem>& fee_, bool bForce_);

    mutable std::mutex fmtx_;  // guards the fields; held only to copy or store them
    _LogValue ht_ VELMOR_GUARDED_BY(fmtx_);
    std::shared_ptr<_Mutex> ma_ VELMOR_GUARDED_BY(fmtx_);  // the creator's: never released here
    std::optional<_Bins> t_ VELMOR_GUARDED_BY(fmtx_);      // the bins, owned; changed under ma_ too
};

}  // namespace velmor
