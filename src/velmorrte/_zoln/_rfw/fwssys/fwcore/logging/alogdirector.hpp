#pragma once
// The log manager as the logging interface reaches it: the interface of the one log
// director and the slot that publishes it. The slot is empty until the log manager
// publishes itself and again after its clean-up; any thread may read it, and only
// the log manager writes it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

// One report handed to the log director, beside its log type.
struct _AddLogRequest {
    _LogValue msg = {};
    _LogCode errCode = {};
    _LogValue sysOpXcp = {};       // the native exception of a system-exception report
    _LogValue xcpTraceback = {};   // its traceback text
    _LogValue unhVmoBaseXcp = {};  // an unhandled wrapped native exception
    std::optional<_ELogApiOperationOption> logApiOpOption = std::nullopt;  // nothing counts as eDontCare
};

// Every operation of the base does nothing and answers nothing, so a log director
// overrides what it offers.
class _AbsLogDirector {
public:
    _AbsLogDirector() = default;
    virtual ~_AbsLogDirector() = default;
    _AbsLogDirector(const _AbsLogDirector&) = delete;
    _AbsLogDirector& operator=(const _AbsLogDirector&) = delete;

    // The published log director, or null; never creates one.
    [[nodiscard]] static std::shared_ptr<_AbsLogDirector> GetInstance() noexcept;

    [[nodiscard]] virtual std::optional<std::string> ToString() { return std::nullopt; }
    virtual void CleanUp() {}
    // Logs one report for the task of the calling thread. The answer is nothing, the
    // created entry (create-only options) or the log exception of a fatal entry, which
    // the caller raises; values of the host come as foreign values.
    virtual _LogValue _AddLog(_ELogType logType_, const _AddLogRequest& request_);
    virtual _LogValue _GetCurrentXTaskError() { return {}; }
    virtual _LogValue _GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_);
    [[nodiscard]] virtual bool _ClearCurrentXTaskError() { return false; }
    // False while the director is not valid, else the release mode of its configuration.
    [[nodiscard]] virtual bool _isReleaseModeEnabled() const { return false; }
    virtual void _PrintSummary(bool bLcCall_ = false);

protected:
    // The log manager publishes itself as the last step of its construction: only into
    // an empty slot; false when another one is published.
    [[nodiscard]] static bool _PublishInstance(std::shared_ptr<_AbsLogDirector> director_) noexcept;
    // Empties the slot when it holds director_ (identity); false when it held another.
    static bool _WithdrawInstance(const _AbsLogDirector* director_) noexcept;
};

}  // namespace velmor
