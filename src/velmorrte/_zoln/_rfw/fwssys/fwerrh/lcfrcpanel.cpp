/*
 * Holds the cause of a lifecycle failure as a cloned error entry beside facts about the reporting
 * thread, and answers queries from both. Questions about the error fetch the clone through
 * _feClone() and ask it, while questions about the reporter read the stored fields directly.
 * _ToString() combines the two from a single snapshot. _UpdateTaskInfo() re-labels the reporter
 * afterwards, and CleanUp() ends the view's use by dropping everything it stored.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/text_format.hpp"

#include <utility>

namespace velmor {
namespace {

// A code that is not an integer counts as not anonymous, so callers that need a number must test
// for that separately.
bool IsAnonymousCode(const _LogValue& code_) {
    const std::optional<long long> code = code_.asInteger();
    return code && _LogErrorCode::_IsAnonymousErrorCode(*code);
}

// Drops the first character of the enumerator's name; without a component the value is empty.
_LogValue CompactNameOf(std::optional<_ELcCompID> cid_) {
    return cid_ ? _LogValue(_EnumName(*cid_).substr(1)) : _LogValue();
}

}  // namespace

// A null ferr_ leaves the clone null, which makes the view invalid, yet the remaining arguments
// are stored all the same.
_LcFrcPanel::_LcFrcPanel(std::optional<_ELcCompID> cid_, const std::shared_ptr<_LogItem>& ferr_,
                         std::optional<bool> bFFE_, std::optional<bool> bRTT_, _LogValue thrdName_, _LogValue thrdID_)
    : f_{.c = ferr_ ? ferr_->Clone() : nullptr,
         .n = std::move(thrdName_),
         .bF = bFFE_,
         .bR = bRTT_,
         .id = std::move(thrdID_),
         .cid = cid_} {}

_LcFrcPanel::~_LcFrcPanel() = default;

// Copies all fields under one lock, so a text built from them cannot mix states from before and
// after a CleanUp(). The copy shares the clone rather than duplicating it.
_LcFrcPanel::_Fields _LcFrcPanel::Snapshot() const {
    std::lock_guard lock(mtx_);
    return f_;
}

// The reporter kind has three states: empty answers true here, true answers
// isReportedByCoreTask(), false answers isReportedByCoreThread(). CleanUp() resets it to empty.
bool _LcFrcPanel::isReportedByPyThread() const {
    std::lock_guard lock(mtx_);
    return !f_.bR.has_value();
}

bool _LcFrcPanel::isReportedByCoreTask() const {
    std::lock_guard lock(mtx_);
    return f_.bR.value_or(false);
}

bool _LcFrcPanel::isReportedByCoreThread() const {
    std::lock_guard lock(mtx_);
    return f_.bR.has_value() && !*f_.bR;
}

bool _LcFrcPanel::_isFFE() const {
    std::lock_guard lock(mtx_);
    return f_.bF.value_or(false);
}

// The returned pointer shares ownership, so the entry stays alive for the caller even if CleanUp()
// drops the field right after the lock is released.
std::shared_ptr<_LogItem> _LcFrcPanel::_feClone() const {
    std::lock_guard lock(mtx_);
    return f_.c;
}

_LogValue _LcFrcPanel::dtaskUID() const {
    const auto c = _feClone();
    return c ? c->dtaskUID() : _LogValue();
}

_LogValue _LcFrcPanel::dtaskName() const {
    const auto c = _feClone();
    return c ? c->dtaskName() : _LogValue();
}

_LogValue _LcFrcPanel::errorMessage() const {
    const auto c = _feClone();
    return c ? c->message() : _LogValue();
}

_LogValue _LcFrcPanel::errorCode() const {
    const auto c = _feClone();
    if (!c)
        return {};
    // The anonymous code is hidden from callers; a code that is not an integer passes through
    // unchanged.
    _LogValue code = c->errorCode();
    return IsAnonymousCode(code) ? _LogValue() : code;
}

std::optional<_EErrorImpact> _LcFrcPanel::errorImpact() const {
    const auto c = _feClone();
    return c ? c->errorImpact() : std::nullopt;
}

std::optional<_ELcCompID> _LcFrcPanel::lcCompID() const {
    std::lock_guard lock(mtx_);
    return f_.cid;
}

_LogValue _LcFrcPanel::hostThreadID() const {
    std::lock_guard lock(mtx_);
    return f_.id;
}

_LogValue _LcFrcPanel::hostThreadName() const {
    std::lock_guard lock(mtx_);
    return f_.n;
}

std::optional<std::string> _LcFrcPanel::_ToString(bool bVerbose_) const {
    const _Fields f = Snapshot();
    if (!f.c)
        return std::nullopt;
    const _LogValue uid = f.c->dtaskUID();
    // The task's id and name win; each falls back on its own to the host thread's value. With no
    // task id and host thread id 42, tid is 42, while uid stays empty in the text below.
    const _LogValue tid = uid.isNone() ? f.id : uid;
    const _LogValue tname = f.c->dtaskName().isNone() ? f.n : f.c->dtaskName();
    const _LogValue code = f.c->errorCode();
    // A dash stands in for a code that is anonymous or not an integer.
    const _LogValue codeValue = code.isInteger() && !IsAnonymousCode(code) ? code : _LogValue(_CommonDefines::_CHAR_SIGN_DASH);
    const std::string uname = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_011), tname, tid);
    std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcFrcPanel_ToString_01), uid,
                                   CompactNameOf(f.cid), codeValue, uname);
    if (bVerbose_)
        text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_012), f.c->ToString());
    else
        text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_016), f.c->shortMessage());
    return text;
}

void _LcFrcPanel::CleanUp() {
    std::shared_ptr<_LogItem> clone;
    {
        std::lock_guard lock(mtx_);
        if (!f_.c)
            return;
        // Taking the pointer out under the lock lets just one of several concurrent callers clean
        // the entry; the others find null and return.
        clone = std::exchange(f_.c, nullptr);
        f_ = _Fields{};
    }
    // Released outside the lock: the entry's clean-up may run a Python hook.
    clone->CleanUp();
}

void _LcFrcPanel::_UpdateTaskInfo(std::optional<bool> bRTT_, const std::optional<_LcFrcTaskInfo>& atsk_) {
    std::shared_ptr<_LogItem> clone;
    {
        std::lock_guard lock(mtx_);
        if (!f_.c)
            return;
        f_.bR = bRTT_;
        // The local copy keeps the entry alive for the _Adapt() call made after the lock is
        // released.
        clone = f_.c;
    }
    // Without task details only the reporter kind changes, and the clone keeps its task name and
    // id.
    if (atsk_)
        clone->_Adapt({.taskName = atsk_->dtaskName, .taskID = atsk_->dtaskUID});
}

void _LcFrcPanel::_UpdateTaskInfo(std::optional<bool> bRTT_, const _AbsCoreTask* atsk_) {
    if (atsk_ == nullptr) {
        // std::nullopt selects the other overload; passing the null pointer on would call this one
        // again.
        _UpdateTaskInfo(bRTT_, std::nullopt);
        return;
    }
    const std::optional<long long> uid = atsk_->dtaskUID();
    const std::optional<std::string> name = atsk_->dtaskName();
    _UpdateTaskInfo(bRTT_, _LcFrcTaskInfo{.dtaskName = name ? _LogValue(*name) : _LogValue(),
                                          .dtaskUID = uid ? _LogValue(*uid) : _LogValue()});
}

}  // namespace velmor
