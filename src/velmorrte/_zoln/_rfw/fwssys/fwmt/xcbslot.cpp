#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xcbslot.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

constexpr int kXcbNoId = -1;

// What a phase's callable must take: the least positional count (negative: none
// required) and whether parameters beyond it are left unchecked.
struct XcbParamRule {
    long long minPlain;
    long long minGeneric;
    bool bIgnoreTail;
};

XcbParamRule XcbParamRuleOf(_EXCallbackID id_) {
    if (id_ == _EXCallbackID::eTeardown)
        return {0, 1, false};
    if (static_cast<int>(id_) < static_cast<int>(_EXCallbackID::eTeardown))
        return {-1, 1, true};
    return {1, 2, false};
}

bool XcbIsMember(_EXCallbackID id_) {
    return !_EnumName(id_).empty();
}

}  // namespace

_XCallback::_XCallback(std::optional<_EXCallbackID> id_, std::shared_ptr<_FwInvocable> cbif_, bool bGeneric_)
    : id_(id_ ? static_cast<int>(*id_) : kXcbNoId), bG_(bGeneric_), cbif_(std::move(cbif_)) {}

std::optional<_EXCallbackID> _XCallback::callbackID() const noexcept {
    const int id = id_.load(std::memory_order_acquire);
    return id == kXcbNoId ? std::nullopt : std::optional(static_cast<_EXCallbackID>(id));
}

std::shared_ptr<_FwInvocable> _XCallback::LiveInvocable() const {
    return isValid() ? cbif_.load() : nullptr;
}

nb::object _XCallback::Call(nb::handle args_, nb::handle kwargs_) const {
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    return cbif ? cbif->Call(args_, kwargs_) : nb::none();
}

std::optional<std::string> _XCallback::callbackName() const {
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    return cbif ? std::optional(cbif->callbackName()) : std::nullopt;
}

nb::object _XCallback::ifsoruce() const {
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    return cbif ? cbif->ifsoruce() : nb::none();
}

std::optional<_EFwInvocableSpec> _XCallback::ifSpecType() const {
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    return cbif ? std::optional(cbif->ifSpecType()) : std::nullopt;
}

nb::object _XCallback::_callbackFunction() const {
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    return cbif ? cbif->_callbackFunction() : nb::none();
}

bool _XCallback::CheckCallbackSignature(const std::string& rctClassName_) const {
    const std::optional<_EXCallbackID> id = callbackID();
    const std::shared_ptr<_FwInvocable> cbif = LiveInvocable();
    if (!id || !cbif)
        return false;
    const nb::object fn = cbif->_callbackFunction();
    if (PyCallable_Check(fn.ptr()) != 1) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00567);
        return false;
    }
    if (cbif->ifSpecType() == _EFwInvocableSpec::eUnsupported) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00227, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XCbSlot_TID_012),
                                                                  rctClassName_, cbif->callbackName()));
        return false;
    }
    const bool bGeneric = isGeneric();
    const XcbParamRule rule = XcbParamRuleOf(*id);
    const long long minCount = bGeneric ? rule.minGeneric : rule.minPlain;
    if (_CallableSignature::CheckSignatureParamsCount(fn, minCount, rule.bIgnoreTail, false))
        return true;
    const std::string& name = cbif->callbackName();
    std::string msg = minCount < 1
                          ? _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XCbSlot_TID_015), rctClassName_, name, name)
                          : _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XCbSlot_TID_013), rctClassName_, name,
                                        minCount, name);
    if (bGeneric)
        msg += _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XCbSlot_TID_014);
    logapi::_XLogErrorEC(_EFwErrorCode::UE_00228, msg);
    return false;
}

std::optional<std::string> _XCallback::_TextForm() const {
    const std::optional<_EXCallbackID> id = callbackID();
    const std::optional<std::string> name = callbackName();
    if (!id || !name)
        return std::nullopt;
    const std::string marker = isGeneric() ? _FwTDbCore::GetText(_EFwPhraseID::eXCbSlot_XCallback_ToString_001) : std::string();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eXCbSlot_XCallback_ToString_002), marker, _CompactName(*id), *name);
}

void _XCallback::_CleanUp() {
    // The form and id go before the invocable, so no reader sees a valid wrapper without it.
    bG_.store(false, std::memory_order_release);
    id_.store(kXcbNoId, std::memory_order_release);
    if (const std::shared_ptr<_FwInvocable> cbif = cbif_.exchange(nullptr))
        cbif->CleanUp();
}

const std::array<std::string, 2>& _XCbSlot::_BaseClassNames() {
    static const std::array<std::string, 2> names = {_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XRCTAgent_PhXF_IF_CLASS),
                                                     _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XRCTAgent_PhXF_REF_IF_CLASS)};
    return names;
}

_XCbSlot::_XCbSlot(const _XCbSlotArgs& args_) {
    _HelperC(args_);
}

bool _XCbSlot::isGeneric() const {
    const std::shared_ptr<const _State> s = Snapshot();
    return s && !s->a.empty() && s->a.front()->isGeneric();
}

int _XCbSlot::numCallbacks() const {
    const std::shared_ptr<const _State> s = Snapshot();
    return s ? static_cast<int>(s->a.size()) : 0;
}

std::shared_ptr<_XCallback> _XCbSlot::_GetCallback(_EXCallbackID cid_) const {
    const std::shared_ptr<const _State> s = Snapshot();
    if (!s)
        return nullptr;
    if (!XcbIsMember(cid_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00566);
        return nullptr;
    }
    for (const std::shared_ptr<_XCallback>& cb : s->a)
        if (cb->callbackID() == cid_)
            return cb;
    return nullptr;
}

nb::object _XCbSlot::phasedXFInst() const {
    const std::shared_ptr<const _State> s = Snapshot();
    return s ? s->i : nb::none();
}

std::optional<std::string> _XCbSlot::_TextForm() const {
    const std::shared_ptr<const _State> s = Snapshot();
    if (!s)
        return std::nullopt;
    std::string texts;
    for (const std::shared_ptr<_XCallback>& cb : s->a)
        texts += cb->ToString();
    const bool bGeneric = !s->a.empty() && s->a.front()->isGeneric();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eXCbSlot_ToString_001), bGeneric ? "True" : "False",
                       static_cast<long long>(s->a.size()), texts);
}

void _XCbSlot::_CleanUp() {
    if (const std::shared_ptr<const _State> s = s_.exchange(nullptr, std::memory_order_acq_rel))
        for (const std::shared_ptr<_XCallback>& cb : s->a)
            cb->CleanUp();
}

}  // namespace velmor
