/*
 * Checks, stores and hands out the identity of a task or enclosed thread. _Construct validates
 * host arguments and _CopyFrom reads another emblem, and both end in Store, which fills every
 * field. The type and the masks are atomics, while the name and the ids sit behind fmtx_. The type
 * doubles as the validity mark: Store writes it last, _CleanUp clears it first, and the getters
 * answer none while it is unset. Replaced id values are released outside the lock, because they
 * may hold host objects.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <format>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

bool IsInt(nb::handle obj_) {
    return _BaseKit::_IsInstance(obj_, reinterpret_cast<PyObject*>(&PyLong_Type), true);
}

// A handle left unset in the arguments counts as None.
bool IsNone(nb::handle obj_) {
    return !obj_.is_valid() || obj_.is_none();
}

// The bits of an integer value, as the host's two's complement gives them.
std::uint64_t BitsOf(nb::handle value_) {
    // Keeps the low 64 bits instead of raising on overflow: 2^64 + 5 gives 5. A value of -1 gives
    // all ones, which is also the error return, so the pending error decides which of the two it
    // was.
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(value_.ptr());
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        throw nb::python_error();
    return bits;
}

std::uint64_t Bit(_ETaskEmblemMiscInfo flag_) {
    return static_cast<std::uint64_t>(flag_);
}

// Sets the fields aside under the lock and drops them after it: host values may go.
struct _IdentityFields {
    std::optional<std::string> n;
    _LogValue tid, uid, nid, c;
};

}  // namespace

// Checks how the flags fit together, once the argument types have passed. An enclosed thread is
// judged by its native id alone and returns early, so the queue rule further down does not apply
// to it.
bool _TaskEmblem::PassesChain(const _TaskEmblemArgs& a_, _ETaskType type_) {
    if (a_.bEnclHThrd) {
        if (!IsNone(a_.threadNID))
            return IsInt(a_.threadNID);
        // A missing native id is accepted just where the platform has none to give; elsewhere it
        // is refused with VFE_00252.
        if (!_TaskKit::IsNativeThreadIdSupported())
            return true;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00252);
        return false;
    }
    // The startup and automatic flags qualify an enclosed thread and make no sense without one.
    if (a_.bEnclSThrd || a_.bAEnclHThrd) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00253);
        return false;
    }
    if ((a_.bXQ || a_.bIQ) && !IsCoreTask(type_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00254);
        return false;
    }
    return true;
}

void _TaskEmblem::_Construct(const _TaskEmblemArgs& a_) {
    // The type checks come first, in the chain's order; each reports its own refusal.
    const bool typesPass = IsInt(a_.taskID) && _BaseKit::_IsIdentifier(a_.taskName, true) &&
                           _BaseKit::_IsInstance(a_.taskType, _PyEnumClass<_ETaskType>::Get(), true) &&
                           _BaseKit::_IsInstance(a_.trMask, _PyEnumClass<_ETaskRightFlag>::Get(), true);
    if (!typesPass) {
        CleanUp();
        return;
    }
    const auto type = static_cast<_ETaskType>(nb::cast<long long>(a_.taskType));
    if (!PassesChain(a_, type)) {
        CleanUp();
        return;
    }
    // For example, an enclosed startup thread with an external queue gets 1 | 4 | 16 = 21, which
    // the text form shows as 0x15.
    std::uint64_t bm = Bit(_EMiscInfo::ebfNone);
    if (a_.bEnclHThrd) {
        bm |= Bit(_EMiscInfo::ebfEnclPyThrd);
        if (a_.bEnclSThrd)
            bm |= Bit(_EMiscInfo::ebfEnclStartupThrd);
        if (a_.bAEnclHThrd)
            bm |= Bit(_EMiscInfo::ebfAutoEnclPyThrd);
    }
    if (a_.bXQ)
        bm |= Bit(_EMiscInfo::ebfExtQueueSupport);
    if (a_.bIQ)
        bm |= Bit(_EMiscInfo::ebfIntQueueSupport);
    // Other types ignore the callback-driven flag without a report.
    if (a_.bRcTask && (IsXTaskTask(type) || IsXTaskThread(type)))
        bm |= Bit(_EMiscInfo::ebfRcTask);
    // The host values are converted while the arguments are built, before Store takes the lock. A
    // conversion that raises therefore leaves the fields as they were.
    Store(type, bm, BitsOf(a_.trMask), _PyText(a_.taskName), _LogValueOf(a_.taskID),
          _LogValueOf(a_.threadUID), _LogValueOf(a_.threadNID), _LogValueOf(a_.fwsID));
}

void _TaskEmblem::_CopyFrom(const _TaskEmblem* src_) {
    if (src_ == nullptr) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00250);
        return;
    }
    // Each getter locks the source for itself and is done before Store locks this emblem, so the
    // two locks are never held together. The source may be cleaned up between two reads, and a
    // required field found missing here is treated as an invalid source.
    const std::optional<_ETaskType> type = src_->taskType();
    const std::optional<std::uint64_t> bm = src_->miscInfoMask();
    const std::optional<std::uint64_t> rm = src_->rightsMask();
    std::optional<std::string> name = src_->dtaskName();
    if (!type || !bm || !rm || !name || src_->dtaskUID().isNone()) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00251);
        return;
    }
    Store(*type, *bm, *rm, std::move(*name), src_->dtaskUID(), src_->threadUID(), src_->threadNID(), src_->fwSID());
}

std::shared_ptr<_TaskEmblem> _TaskEmblem::_Clone() const {
    // Tested first so that cloning an invalid emblem quietly gives null, without the report
    // _CopyFrom would make.
    if (dtaskUID().isNone())
        return nullptr;
    auto copy = std::make_shared<_TaskEmblem>();
    copy->_CopyFrom(this);
    // The source can be cleaned up by another thread after the first test, so the copy is tested
    // too and an empty one is not handed out.
    if (copy->dtaskUID().isNone())
        return nullptr;
    return copy;
}

void _TaskEmblem::Store(_ETaskType type_, std::uint64_t bm_, std::uint64_t rm_, std::string name_, _LogValue tid_,
                        _LogValue uid_, _LogValue nid_, _LogValue fws_) {
    {
        std::lock_guard lock(fmtx_);
        n_ = std::move(name_);
        // Swapping moves the old ids into the by-value parameters. They are destroyed when Store
        // returns, after the inner block has released the lock.
        std::swap(tid_, this->tid_);
        std::swap(uid_, this->uid_);
        std::swap(nid_, this->nid_);
        std::swap(fws_, c_);
        const long long* tid = this->tid_.integer();
        // Lock-free mirror of the task id. An id that gives no integer is stored as kNoUID, which
        // sends dtaskUID to the locked field.
        tidv_.store(tid != nullptr ? *tid : kNoUID, std::memory_order_release);
    }
    this->bm_.store(static_cast<std::int64_t>(bm_), std::memory_order_release);
    this->rm_.store(static_cast<std::int64_t>(rm_), std::memory_order_release);
    // Written last: a reader whose acquire load sees this type also sees the masks and ids stored
    // before it.
    t_.store(static_cast<std::int64_t>(type_), std::memory_order_release);
}

void _TaskEmblem::_UpdateRuntimeIDs(nb::handle threadUID_, nb::handle threadNID_) {
    if (!isValid())
        return;
    // A non-integer id is refused after its report: the ids stay integers.
    const auto update = [this](nb::handle id_, _LogValue _TaskEmblem::*field_) {
        if (IsNone(id_) || !IsInt(id_))
            return;
        _LogValue value = _LogValueOf(id_);
        std::lock_guard lock(fmtx_);
        std::swap(value, this->*field_);
    };  // the replaced value goes after the lock
    update(threadUID_, &_TaskEmblem::uid_);
    update(threadNID_, &_TaskEmblem::nid_);
}

bool _TaskEmblem::HasRight(bool (*pred_)(std::uint64_t)) const noexcept {
    if (!isValid())
        return false;
    // The emblem may be cleaned up after the validity test. The mask is then none and the answer
    // false.
    const std::optional<std::uint64_t> rm = rightsMask();
    return rm && pred_(*rm);
}

// The identity fields answer none on an invalid emblem, whatever they still hold.
#define VELMOR_EMBLEM_FIELD_(Type, name, field)      \
    Type _TaskEmblem::name() const {                 \
        if (!isValid())                              \
            return {};                               \
        std::lock_guard lock(fmtx_);                 \
        return field;                                \
    }
// The value is copied while the lock is held, so the caller's copy stays good after a later update
// or clean-up.
VELMOR_EMBLEM_FIELD_(_LogValue, fwSID, c_)
VELMOR_EMBLEM_FIELD_(std::optional<std::string>, dtaskName, n_)
VELMOR_EMBLEM_FIELD_(_LogValue, threadUID, uid_)
VELMOR_EMBLEM_FIELD_(_LogValue, threadNID, nid_)
#undef VELMOR_EMBLEM_FIELD_

_LogValue _TaskEmblem::dtaskUID() const {
    if (!isValid())
        return {};
    // An integer id such as 42 is answered without the lock. An id equal to kNoUID itself looks
    // unset here but still comes out right from the locked field.
    if (const long long tid = tidv_.load(std::memory_order_acquire); tid != kNoUID)
        return tid;
    std::lock_guard lock(fmtx_);
    return tid_;
}

std::optional<std::string> _TaskEmblem::_ToText(bool bCompact_, bool bExcludeUID_) const {
    const std::optional<_ETaskType> type = taskType();
    const std::optional<std::uint64_t> bm = miscInfoMask();
    const std::optional<std::uint64_t> rm = rightsMask();
    const std::optional<std::string> name = dtaskName();
    // All parts are read before any text is built, so an emblem cleaned up in between gives none
    // rather than a half-filled line.
    if (!type || !bm || !rm || !name)
        return std::nullopt;
    std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eTaskEmblem_ToString_01), *name,
                                   static_cast<int>(*type), std::format("{:#x}", *bm), std::format("{:#x}", *rm));
    if (bCompact_)
        return text;
    const std::string part = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_018);
    const _LogValue nid = threadNID();
    text += nid.isNone() ? _FormatText(part, std::string(_CommonDefines::_CHAR_SIGN_DASH)) : _FormatText(part, nid);
    if (bExcludeUID_)
        return text;
    return text + _FormatText(part, threadUID());
}

void _TaskEmblem::_CleanUp() {
    // Cleared first, so that new readers find the emblem invalid before its other fields go.
    // Running the clean-up again on an empty emblem changes nothing.
    t_.store(kNone, std::memory_order_release);
    bm_.store(kNone, std::memory_order_release);
    rm_.store(kNone, std::memory_order_release);
    tidv_.store(kNoUID, std::memory_order_release);
    // Must stay declared before the lock: locals are destroyed in reverse order, so the mutex is
    // released first and the old values go after it.
    _IdentityFields dropped;
    std::lock_guard lock(fmtx_);
    std::swap(dropped.n, n_);
    std::swap(dropped.tid, tid_);
    std::swap(dropped.uid, uid_);
    std::swap(dropped.nid, nid_);
    std::swap(dropped.c, c_);
}

}  // namespace velmor
