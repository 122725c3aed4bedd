#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

namespace velmor {
namespace {

constexpr int kSysOpXcpType = static_cast<int>(_ELogType::FTL_SOX);

bool IsBlank(const std::string& text_) {
    return std::all_of(text_.begin(), text_.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

std::vector<std::string> Words(const std::string& text_) {
    std::istringstream in(text_);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The stack text: cut after the outermost block naming a marker word, unless that is
// the outermost or the innermost block; blank blocks dropped, no trailing white space.
std::string StackText(const std::vector<std::string>& blocks_) {
    const std::vector<std::string> markers = Words(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_ErrorJournal_TID_005));
    const std::size_t n = blocks_.size();
    std::size_t i = n;
    for (std::size_t k = 0; k < n && i == n; ++k) {
        if (std::any_of(markers.begin(), markers.end(), [&](const std::string& w) { return blocks_[k].find(w) != std::string::npos; }))
            i = k;
    }
    const bool cut = i > 0 && i + 1 < n;
    const std::size_t kept = cut ? i + 1 : n;
    std::string text;
    for (std::size_t k = 0; k < kept; ++k) {
        if (!IsBlank(blocks_[k]))
            text += blocks_[k];
    }
    text.erase(std::find_if(text.rbegin(), text.rend(), [](unsigned char ch) { return std::isspace(ch) == 0; }).base(),
               text.end());
    if (cut)
        text += _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_ErrorJournal_TID_006);
    return text;
}

void SetUpRefused(_FatalLog& entry_, _EFwErrorCode code_) {
    vlogapi::_LogOEC(true, code_);
    entry_._SetUpEJ({.doSkipSetup = true});
}

}  // namespace

std::atomic<const _FatalLogHost*> _FatalLog::host_{nullptr};

std::shared_ptr<_FatalLog> _FatalLog::Create(const _FatalLogArgs& args_) {
    auto entry = std::make_shared<_FatalLog>();
    entry->_SetUpFL(args_);
    return entry;
}

std::optional<std::string> _FatalLog::TakeCallstack() {
    const _FatalLogHost* host = Host();
    if (host == nullptr || host->stackBlocks == nullptr)
        return std::nullopt;
    return StackText(host->stackBlocks());
}

void _FatalLog::_SetUpFL(const _FatalLogArgs& args_) {
    const auto& cloneby = args_.ej.cloneby;
    std::shared_ptr<const _FatalLog> source;
    if (const auto* item = std::get_if<std::shared_ptr<const _LogItem>>(&cloneby))
        source = std::dynamic_pointer_cast<const _FatalLog>(*item);
    if (!std::holds_alternative<std::monostate>(cloneby) && (!source || source->isInvalid()))
        return SetUpRefused(*this, _EFwErrorCode::VFE_00431);
    if (!source) {
        const _ELogType checked = args_.ej.errLogType.value_or(_ELogType::FTL);
        if (AbsValue(checked) == kSysOpXcpType && args_.vmoBaseXcp.isNone())
            return SetUpRefused(*this, _EFwErrorCode::VFE_00432);
    }
    _SetUpEJ(args_.ej);
    if (isInvalid())
        return;
    if (source) {
        _LogValue sourceXcp = source->_causedBySystemException();
        const _FatalLogHost* host = Host();
        _LogValue xcp = !sourceXcp.isNone() && host != nullptr && host->cloneXcp != nullptr ? host->cloneXcp(sourceXcp)
                                                                                           : _LogValue();
        std::optional<std::string> cs = source->callstack();
        std::lock_guard lock(lmtx_);
        bP_ = true;
        cs_ = std::move(cs);
        bx_ = std::move(xcp);
        return;
    }
    std::optional<std::string> cs = TakeCallstack();
    const bool keepsXcp = AbsValue(*logType()) == kSysOpXcpType;
    std::lock_guard lock(lmtx_);
    bP_ = true;
    cs_ = std::move(cs);
    if (keepsXcp)
        bx_ = args_.vmoBaseXcp;
}

std::optional<std::string> _FatalLog::callstack() const {
    std::lock_guard lock(lmtx_);
    return cs_;
}

_LogValue _FatalLog::LogXcp() const {
    _LogValue ref;
    {
        std::lock_guard lock(lmtx_);
        ref = lx_;
    }
    const _FatalLogHost* host = Host();
    if (ref.isNone() || host == nullptr || host->deref == nullptr)
        return {};
    return host->deref(ref);
}

_LogValue _FatalLog::_nestedLogXcp() const {
    const _LogValue lx = LogXcp();
    const _FatalLogHost* host = Host();
    if (lx.isNone() || host->nestedLogXcp == nullptr)
        return {};
    return host->nestedLogXcp(lx);
}

_LogValue _FatalLog::_logAnomalyEnclosedBy() const {
    return LogXcp();
}

_LogValue _FatalLog::_causedBySystemException() const {
    std::lock_guard lock(lmtx_);
    return bx_;
}

std::optional<bool> _FatalLog::_cleanUpPermission() const {
    std::lock_guard lock(lmtx_);
    return bP_;
}

void _FatalLog::_CleanUp() {
    if (isInvalid())
        return;
    if (_cleanUpPermission() != true) {
        ResetCleanupFlag();
        return;
    }
    const std::optional<_EErrorImpact> ei = errorImpact();
    if (_isShared() && ei != _EErrorImpact::eNIBySharedCleanup) {
        ResetCleanupFlag();
        if (ei)
            _UpdateErrorImpact(_EErrorImpact::eNIBySharedCleanup);
        return;
    }
    _ErrorJournal::_CleanUp();
    _LogValue xcp;
    _LogValue lx;
    {
        std::lock_guard lock(lmtx_);
        bP_.reset();
        xcp = std::exchange(bx_, {});
        cs_.reset();
        lx = std::exchange(lx_, {});
    }
    const _FatalLogHost* host = Host();
    if (!xcp.isNone() && host != nullptr && host->cleanUpXcp != nullptr)
        host->cleanUpXcp(xcp);
}

void _FatalLog::_SetCleanUpPermission(bool bCleanupPermitted_) {
    std::lock_guard lock(lmtx_);
    bP_ = bCleanupPermitted_;
}

void _FatalLog::_ForceCleanUp() {
    if (isInvalid())
        return;
    const _GiveOnExit held(_LockInstance());
    if (const auto ei = errorImpact(); ei && *ei != _EErrorImpact::eNIBySharedCleanup)
        _UpdateErrorImpact(_EErrorImpact::eNIBySharedCleanup);
    _SetCleanUpPermission(true);
    CleanUp();
}

std::shared_ptr<_FatalLog> _FatalLog::_CloneFL(bool bCalledByLogXcp_) {
    const auto lt = logType();
    if (!lt)
        return nullptr;
    if (!bCalledByLogXcp_) {
        const _LogValue lx = LogXcp();
        const _FatalLogHost* host = Host();
        if (!lx.isNone() && host->enclosedEntry != nullptr && host->enclosedEntry(lx))
            return host->cloneLogXcpEntry != nullptr ? host->cloneLogXcpEntry(lx) : nullptr;
    }
    auto clone = Create({.ej = {.errLogType = lt, .cloneby = std::shared_ptr<const _LogItem>(shared_from_this())}});
    if (clone->isInvalid()) {
        clone->CleanUp();
        return nullptr;
    }
    clone->_MakeClone(errorImpact(), _taskInstance());
    return clone;
}

bool _FatalLog::_IsEqual(const _LogItem* rhs_) const {
    const auto* rhs = dynamic_cast<const _FatalLog*>(rhs_);
    if (rhs == nullptr)
        return false;
    if (rhs == this)
        return true;
    // An entry not yet stamped by the log director carries the invalid unique id,
    // which identifies nothing.
    const _LogValue uid = uniqueID();
    return !uid.isNone() && uid != _LogValue(_LogUtil::GetInvalidUniqueID()) && uid == rhs->uniqueID();
}

void _FatalLog::_SetLogAnomaly(const _LogValue& logXcp_) {
    const _FatalLogHost* host = Host();
    _HoldLogAnomaly(logXcp_.isNone() || host == nullptr || host->refOf == nullptr ? _LogValue() : host->refOf(logXcp_));
}

void _FatalLog::_HoldLogAnomaly(const _LogValue& logXcp_) {
    _LogValue old;  // dropped after the lock: it may be the last hold on a log exception
    {
        std::lock_guard lock(lmtx_);
        old = std::exchange(lx_, logXcp_);
    }
}

}  // namespace velmor
