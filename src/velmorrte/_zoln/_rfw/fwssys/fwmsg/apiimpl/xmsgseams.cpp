/*
 * Routes the message director's outward calls through replaceable function pointers. Each call
 * loads its pointer once and runs the function found there; when it is null, the API director's
 * access point answers, or for the hand-over and the payload factories a neutral value. The
 * setters store with release and the calls load with acquire, so a pointer is seen together with
 * what was written before it was set.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {
namespace {

// The first four stand in for the access point, the last three for the hand-over and the payload
// factories. Null means unset.
std::atomic<bool (*)()> seamIsFwApiDirected{nullptr};
std::atomic<bool (*)()> seamIsLcErrorFree{nullptr};
std::atomic<nb::object (*)()> seamGetCurXTask{nullptr};
std::atomic<nb::object (*)(nb::handle)> seamGetXTask{nullptr};
std::atomic<_XMsgAppTaskSend> seamAppTaskSend{nullptr};
std::atomic<nb::object (*)(nb::handle)> seamMakePayload{nullptr};
std::atomic<std::shared_ptr<_FwCargo> (*)(nb::handle)> seamMakeUnfacedPayload{nullptr};

}  // namespace

void _SetXMsgApiPoint(const _XMsgApiPoint& ap_) noexcept {
    seamIsFwApiDirected.store(ap_.isFwApiDirected, std::memory_order_release);
    seamIsLcErrorFree.store(ap_.isLcErrorFree, std::memory_order_release);
    seamGetCurXTask.store(ap_.getCurXTask, std::memory_order_release);
    seamGetXTask.store(ap_.getXTask, std::memory_order_release);
    // True as soon as one member is set. With getXTask alone replaced, _XMsgAPPlainManager already
    // gives null, so the request makes its look-ups through the calls below, where the double is
    // found.
    detail::xmsgApPointDoubled.store(ap_.isFwApiDirected != nullptr || ap_.isLcErrorFree != nullptr ||
                                         ap_.getCurXTask != nullptr || ap_.getXTask != nullptr,
                                     std::memory_order_release);
}

// Replaces all three hooks: a member left null clears the one set before. The two narrower setters
// below leave the others in place.
void _SetXMsgHooks(const _XMsgHooks& hooks_) noexcept {
    seamAppTaskSend.store(hooks_.appTaskSendXMsg, std::memory_order_release);
    seamMakePayload.store(hooks_.makePayload, std::memory_order_release);
    seamMakeUnfacedPayload.store(hooks_.makeUnfacedPayload, std::memory_order_release);
}

void _SetXMsgAppTaskSendHook(_XMsgAppTaskSend appTaskSendXMsg_) noexcept {
    seamAppTaskSend.store(appTaskSendXMsg_, std::memory_order_release);
}

void _SetXMsgPayloadHook(nb::object (*makePayload_)(nb::handle),
                         std::shared_ptr<_FwCargo> (*makeUnfacedPayload_)(nb::handle)) noexcept {
    seamMakePayload.store(makePayload_, std::memory_order_release);
    // Stored even when the argument is left out, so setting makePayload_ alone clears an earlier
    // unfaced factory.
    seamMakeUnfacedPayload.store(makeUnfacedPayload_, std::memory_order_release);
}

bool _XMsgAPIsFwApiDirected() {
    const auto fn = seamIsFwApiDirected.load(std::memory_order_acquire);
    // The test and the call use the same loaded fn, so a setter running in between cannot turn it
    // null.
    return fn != nullptr ? fn() : _FwApiDirectorAP::_APIsFwApiDirected();
}

bool _XMsgAPIsLcErrorFree(_FwApiReading* reading_) {
    const auto fn = seamIsLcErrorFree.load(std::memory_order_acquire);
    return fn != nullptr ? fn() : _FwApiDirectorAP::_APIsLcErrorFreeNow(reading_);
}

nb::object _XMsgAPGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_, _FwApiReading* reading_) {
    const auto fn = seamGetCurXTask.load(std::memory_order_acquire);
    // A double leaves emblem_ and reading_ untouched, so an emblem the caller passed in empty
    // stays empty.
    return fn != nullptr ? fn() : _FwApiDirectorAP::_APGetCurXTask(emblem_, reading_);
}

nb::object _XMsgAPGetXTask(nb::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_, _FwApiReading* reading_) {
    const auto fn = seamGetXTask.load(std::memory_order_acquire);
    return fn != nullptr ? fn(xtUID_) : _FwApiDirectorAP::_APGetXTask(xtUID_, emblem_, reading_);
}

const _XtView* _XMsgAPSenderView(_XMsgSenderFound& found_, _FwApiReading* reading_) {
    // A double for the current task must not be bypassed by the C++ view. Null sends the caller to
    // _XMsgAPGetCurXTask, which asks that double.
    if (seamGetCurXTask.load(std::memory_order_acquire) != nullptr)
        return nullptr;
    return _FwApiDirectorAP::_APSenderView(found_, reading_);
}

nb::object _XMsgAppTaskSendXMsg(nb::handle tx_, const _MsgInTransit& xmsg_, const _XMsgSenderTaken& sender_) {
    const auto fn = seamAppTaskSend.load(std::memory_order_acquire);
    return fn != nullptr ? fn(tx_, xmsg_, sender_) : nb::none();
}

nb::object _XMsgMakePayload(nb::handle cont_) {
    const auto fn = seamMakePayload.load(std::memory_order_acquire);
    // Declared ahead of the return so that it stands while fn runs Python code.
    const _OwedWakesBeforePython python;  // the payload class's construction
    return fn != nullptr ? fn(cont_) : nb::none();
}

std::shared_ptr<_FwCargo> _XMsgMakeUnfacedPayload(nb::handle cont_) {
    const auto fn = seamMakeUnfacedPayload.load(std::memory_order_acquire);
    // Null leads the send request to _XMsgMakePayload for the payload object instead.
    return fn != nullptr ? fn(cont_) : nullptr;
}

}  // namespace velmor
