#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

static_assert(static_cast<int>(_EUTaskXState::eUTInitialized) == static_cast<int>(_ETaskState::eInitialized) &&
                  static_cast<int>(_EUTaskXState::eUTFailed) == static_cast<int>(_ETaskState::eFailed),
              "the connection converts the first six framework states by number");

namespace {

using XS = _EUTaskXState;

constexpr int UtxsNum(XS st_) {
    return static_cast<int>(st_);
}

template <XS Member>
bool UtxsIs(XS st_) {
    return st_ == Member;
}

// The display text of each state, the detached suffix aside.
constexpr _EFwPhraseID kUtxsTexts[] = {
    _EFwPhraseID::eEUTaskXState_ToString_02,  // initialized
    _EFwPhraseID::eEUTaskXState_ToString_02,  // pending run
    _EFwPhraseID::eEUTaskXState_ToString_03,  // running
    _EFwPhraseID::eEUTaskXState_ToString_04,  // done
    _EFwPhraseID::eEUTaskXState_ToString_08,  // canceled
    _EFwPhraseID::eEUTaskXState_ToString_05,  // failed
    _EFwPhraseID::eEUTaskXState_ToString_06,  // stopping
    _EFwPhraseID::eEUTaskXState_ToString_09,  // canceling
    _EFwPhraseID::eEUTaskXState_ToString_07,  // aborting
};
static_assert(std::size(kUtxsTexts) == std::size(_EnumTable<XS>::entries));

nb::object UtmStr(const std::string& text_) {
    return nb::str(text_.c_str(), text_.size());
}

}  // namespace

bool _IsUtStarted(XS st_) {
    return UtxsNum(st_) > UtxsNum(XS::eUTInitialized);
}

bool _IsUtTerminated(XS st_) {
    return UtxsNum(st_) > UtxsNum(XS::eUTRunning) && UtxsNum(st_) < UtxsNum(XS::eUTStopping);
}

const std::array<_UTaskXStateQuery, 10> _uTaskXStateQueries = {{
    {"isUtStarted", &_IsUtStarted},
    {"isUtPendingRun", &UtxsIs<XS::eUTPendingRun>},
    {"isUtRunning", &UtxsIs<XS::eUTRunning>},
    {"isUtDone", &UtxsIs<XS::eUTDone>},
    {"isUtCanceled", &UtxsIs<XS::eUTCanceled>},
    {"isUtFailed", &UtxsIs<XS::eUTFailed>},
    {"isUtTerminated", &_IsUtTerminated},
    {"isUtStopping", &UtxsIs<XS::eUTStopping>},
    {"isUtCanceling", &UtxsIs<XS::eUTCanceling>},
    {"isUtAborting", &UtxsIs<XS::eUTAborting>},
}};

std::string _UTaskXStateText(XS st_, bool bDetached_) {
    std::string text = _FwTDbCore::GetText(kUtxsTexts[UtxsNum(st_)]);
    if (bDetached_ && !_IsUtTerminated(st_))
        text += _FwTDbCore::GetText(_EFwPhraseID::eEUTaskXState_ToString_01);
    return text;
}

// Held around a field's pointer work: the field's lock on a free-threaded build, nothing
// with the GIL, which the attached caller holds.
class _MirrorField::ValueScope {
public:
#ifdef Py_GIL_DISABLED
    explicit ValueScope(const _MirrorField& field_) noexcept : m_(field_.m_) { PyMutex_Lock(&m_); }
    ~ValueScope() { PyMutex_Unlock(&m_); }

private:
    PyMutex& m_;
#else
    explicit ValueScope(const _MirrorField&) noexcept {}
#endif
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;
};

_MirrorField::_MirrorField(nb::handle value_) {
    if (!value_.is_none())
        v_.store(nb::borrow(value_).release().ptr(), std::memory_order_relaxed);
}

_MirrorField::~_MirrorField() { Py_XDECREF(v_.load(std::memory_order_relaxed)); }

nb::object _MirrorField::Get() const {
    ValueScope scope(*this);
    PyObject* v = v_.load(std::memory_order_acquire);
    return v != nullptr ? nb::borrow(v) : nb::none();
}

void _MirrorField::Set(nb::handle value_) {
    PyObject* next = value_.is_none() ? nullptr : nb::borrow(value_).release().ptr();
    PyObject* previous = [&] {
        ValueScope scope(*this);
        return v_.exchange(next, std::memory_order_acq_rel);
    }();
    Py_XDECREF(previous);  // dropped outside the lock: its finalizer may run anything
}

void _MirrorField::SetOnce(nb::handle value_) {
    PyObject* next = nb::borrow(value_).release().ptr();
    PyObject* expected = nullptr;
    const bool bStored = [&] {
        ValueScope scope(*this);
        return v_.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
    }();
    if (!bStored)
        Py_DECREF(next);  // a second value is ignored
}

_UTaskMirror::_UTaskMirror(nb::handle aa_, nb::handle xtCfg_, nb::handle aliasName_, bool bRcTM_)
    : a_(aa_), xp_(nb::borrow(xtCfg_)), bR_(bRcTM_), an_(aliasName_), sr_(nb::cast(_ETaskSelfCheckResultID::eScrNA)) {}

std::optional<XS> _UTaskMirror::_mrUTaskXState() const noexcept {
    const int st = ust_.load(std::memory_order_acquire);
    return st == kNoState ? std::nullopt : std::optional(static_cast<XS>(st));
}

bool _UTaskMirror::MrStateIs(bool (*pred_)(XS)) const noexcept {
    const std::optional<XS> st = _mrUTaskXState();
    return st && pred_(*st);
}

bool _UTaskMirror::mrIsConnected() const {
    const nb::object conn = c_.Get();
    return !conn.is_none() && _AtConnIsUTConnected(conn);
}

nb::object _UTaskMirror::mrUTaskName() const {
    nb::object name = n_.Get();
    return name.is_none() ? an_.Get() : name;
}

nb::object _UTaskMirror::_mrUTaskXStateAsStr() const {
    const nb::object conn = c_.Get();
    if (!conn.is_none() && _PyTruth(conn.attr("_isUTConnected")))
        return conn.attr("_utXStateToString");
    const std::optional<XS> st = _mrUTaskXState();
    if (!st)
        return UtmStr(std::string(_CommonDefines::_STR_NONE));
    return UtmStr(_UTaskXStateText(*st, true));
}

nb::object _UTaskMirror::_mrTaskCompUID() const {
    nb::object known = cuid_.Get();
    const std::shared_ptr<const CompParts> parts = known.is_none() ? cp_.load(std::memory_order_acquire) : nullptr;
    if (!parts)
        return known;
    // The runtime's class adds nothing to the tuple's construction: made by the tuple's
    // own, without a call of the class's Python constructor. Of two first readers, the
    // first stored stays.
    const nb::object args = nb::make_tuple(nb::make_tuple(parts->taskID, parts->index));
    cuid_.SetOnce(_PyChecked(PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(parts->cls.ptr()), args.ptr(), nullptr)));
    return cuid_.Get();
}

void _UTaskMirror::SetMrTaskCompUID(nb::handle info_) {
    if (!PyTuple_Check(info_.ptr()))
        return;
    (void)_mrTaskCompUID();  // parts kept count as stored
    cuid_.SetOnce(info_);
}

void _UTaskMirror::SetMrTaskCompUIDOf(nb::handle cls_, nb::handle taskID_, nb::handle index_) {
    if (!cuid_.Get().is_none())
        return;
    std::shared_ptr<const CompParts> none;
    (void)cp_.compare_exchange_strong(
        none, std::make_shared<const CompParts>(CompParts{nb::borrow(cls_), nb::borrow(taskID_), nb::borrow(index_)}));
}

void _UTaskMirror::_MrUpdateConn(nb::handle cc_, nb::handle aa_, nb::handle bSyncTask_) {
    a_.Set(aa_);
    c_.Set(cc_);
    bS_.Set(bSyncTask_);
}

void _UTaskMirror::_MrUpdateTaskID(nb::handle tuid_, nb::handle tname_) {
    n_.Set(tname_);
    uid_.Set(tuid_);
}

void _UTaskMirror::_MrUpdateTaskPhase(std::optional<XS> xtState_, bool bDetach_) {
    ust_.store(xtState_ ? UtxsNum(*xtState_) : kNoState, std::memory_order_release);
    if (!bDetach_)
        return;
    a_.Set(nb::none());
    c_.Set(nb::none());
}

nb::object _UTaskMirror::_MrGetUData(bool bDeser_) const {
    const std::shared_ptr<const UData> data = ud_.load();
    if (!data)
        return nb::none();
    if (bDeser_ && data->bPickled)
        return _SerDes::DeserializeData(data->value, true);
    return data->value;
}

void _UTaskMirror::_MrSetUData(nb::handle tskData_, bool bSer_) {
    std::shared_ptr<const UData> next;
    if (bSer_ && !PyBytes_Check(tskData_.ptr())) {
        nb::object dump = _SerDes::SerializeObject(tskData_, true, true);
        if (dump.is_none())
            return;  // reported by the serialiser; the previous data stays
        next = std::make_shared<const UData>(UData{std::move(dump), true});
    } else {
        next = std::make_shared<const UData>(UData{nb::borrow(tskData_), false});
    }
    next = ud_.exchange(std::move(next));  // the previous data is dropped here
}

nb::object _UTaskMirror::ToText() const {
    const nb::object fmt = UtmStr(_FwTDbCore::GetText(_EFwPhraseID::eAppTaskConn_XTaskMirror_ToString_01));
    return fmt.attr("format")(mrUTaskName(), _mrUTaskXStateAsStr());
}

int _UTaskMirror::_PyTraverse(visitproc visit_, void* arg_) const { return _PyVisitAll(visit_, arg_, {xp_}); }

void _UTaskMirror::_PyClear() noexcept { nb::object cfg = std::exchange(xp_, nb::none()); }

namespace {
_PyProcessRef utmClass;
}  // namespace

nb::handle _UTaskMirrorClass() { return utmClass.GetOrImport(modpath::apptaskdefs); }

void _SetUTaskMirrorClass(nb::handle cls_) { (void)utmClass.BindOnce(cls_); }

void _InitUTaskMirror(nb::handle self_, nb::handle aa_, nb::handle xtCfg_, nb::handle aliasName_, bool bRcTM_) {
    _AttachCpp(self_, std::make_shared<_UTaskMirror>(aa_, xtCfg_, aliasName_, bRcTM_));
}

nb::object _NewUTaskMirror(nb::handle cls_, nb::handle aa_, nb::handle xtCfg_, nb::handle aliasName_) {
    nb::object mirror = _PyNewForHookInit(cls_);
    if (!mirror.is_valid())
        return cls_(aa_, xtCfg_, aliasName_);
    _InitUTaskMirror(mirror, aa_, xtCfg_, aliasName_, false);
    return mirror;
}

}  // namespace velmor
