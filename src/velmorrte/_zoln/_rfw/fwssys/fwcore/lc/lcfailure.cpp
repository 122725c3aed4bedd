// The lifecycle failure record: the process state, the records, the snapshot intake
// and the recording of set-up failures.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure_state.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <string>

namespace velmor {

// Keeps one failure record per process and decides which failure gets to be it. Set-up failures
// enter through CheckSetLcSetupFailure and runtime failures through _SetCurrentLcPhase; both build
// their record in _Construct, which publishes it only if the slot is empty. The state object holds
// that slot together with the phase history and the last snapshot, and the queries work on copies
// taken from it. A report may raise, so state changes that must not be lost are made before it.
// Clearing first empties the slot and then invalidates the record.
_LcFailureState& _LcFailureState::Process() {
    // Never destroyed: it holds a Python reference, which must not be dropped after
    // the interpreter has gone.
    static _LcFailureState* const state = new _LcFailureState();
    return *state;
}

// Copies all three under one lock, so the record, history and phase text a caller gets belong to
// the same moment.
_LcFailureState::_Copy _LcFailureState::Read() {
    std::lock_guard lock(mtx_);
    return {.rec = rec_, .hist = hist_, .phase = phase_};
}

// Takes no lock. An installed history decides alone; the record flag counts only while there is no
// history.
bool _LcFailureState::ErrorFreeNow() const noexcept {
    // A read racing a change is one made just before or after it, as under the lock.
    if (const _LcXPhaseHistory* hist = histNow_.load(std::memory_order_acquire))
        return hist->isFailureFree();
    return !recNow_.load(std::memory_order_acquire);
}

nanobind::object _LcFailureState::View() {
    std::lock_guard lock(mtx_);
    return nanobind::borrow(frc_);
}

std::shared_ptr<_LcFailure> _LcFailureState::Published() {
    std::lock_guard lock(mtx_);
    return rec_;
}

std::shared_ptr<_LcXPhaseHistory> _LcFailureState::History() {
    std::lock_guard lock(mtx_);
    return hist_;
}

// Tests and stores under one lock, which makes this the deciding step between racing
// constructions. The parameter hides the member of the same name, hence the explicit this.
bool _LcFailureState::PublishIfNone(const std::shared_ptr<_LcFailure>& rec_) {
    std::lock_guard lock(mtx_);
    if (this->rec_)
        return false;
    this->rec_ = rec_;
    recNow_.store(this->rec_ != nullptr, std::memory_order_release);
    return true;
}

// Null takes out whichever record is published. A given record is taken out only if it is still
// the published one, so a caller acting on an older read cannot remove a successor. The caller
// gets the record back and has to clear it itself, outside this lock.
std::shared_ptr<_LcFailure> _LcFailureState::Unpublish(const std::shared_ptr<_LcFailure>& rec_) {
    std::lock_guard lock(mtx_);
    if (!this->rec_ || (rec_ && this->rec_ != rec_))
        return nullptr;
    recNow_.store(false, std::memory_order_release);
    return std::exchange(this->rec_, nullptr);
}

void _LcFailureState::SetHistory(std::shared_ptr<_LcXPhaseHistory> hist_) {
    std::lock_guard lock(mtx_);
    // ErrorFreeNow follows a raw pointer without the lock, so each installed history is also kept
    // in this list; replacing the current one must not free an object that is still being read.
    // Installing the same history twice in a row adds no second entry.
    if (hist_ && (installed_.empty() || installed_.back() != hist_))
        installed_.push_back(hist_);
    // Must come before the move below, which leaves the parameter empty.
    histNow_.store(hist_.get(), std::memory_order_release);
    this->hist_ = std::move(hist_);
}

nanobind::object _LcFailureState::SetSnapshot(std::optional<std::string> phase_, nanobind::handle frc_) {
    // The new reference is taken before the lock, and both an invalid handle and None are stored
    // as null. View therefore yields an invalid object for a snapshot without a failure.
    PyObject* fresh = frc_.is_valid() && !frc_.is_none() ? frc_.inc_ref().ptr() : nullptr;
    std::lock_guard lock(mtx_);
    this->phase_ = std::move(phase_);
    return nanobind::steal(std::exchange(this->frc_, fresh));  // dropped by the caller, after the lock
}

// In the system-exit mode a report raises, so callers must not rely on code after this call being
// reached, nor hold a lock they need released in order.
void _LcReport(_EFwErrorCode errCode_, const std::string& text_) {
    vlogapi::_XLogFatalEC(errCode_, text_);
    vlogapi::_LogOEC(true, errCode_);
}

std::string _LcText(_EFwPhraseID fwTxtID_) {
    return _FwTDbCore::GetText(fwTxtID_);
}

namespace {

// A set-up failure's report text: the code as its caller named it, then the message.
std::string CodeText(const _LogCode& errCode_) {
    // A code that matches an enum member is shown by its table name; one without a member or
    // without a table entry falls back to its formatted value.
    if (const std::optional<_EFwErrorCode> member = errCode_.member()) {
        for (const _FwErrorCodeMember& entry : _fwErrorCodeMembers)
            if (entry.code == *member)
                return entry.name;
    }
    return errCode_.value().Formatted();
}

std::string MessageText(const _LcFailureMsg& msg_) {
    if (const auto* text = std::get_if<std::string>(&msg_))
        return *text;
    if (const auto* foreign = std::get_if<_LcForeignText>(&msg_))
        return foreign->textForm;
    return std::string(_CommonDefines::_STR_NONE);
}

// The message a recording hands on: none stands for the default text, a text id for its text.
_LcFailureMsg PreparedMessage(const _LcSetupFailureMsg& errMsg_) {
    if (std::holds_alternative<std::monostate>(errMsg_))
        return _LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_001);
    if (const auto* id = std::get_if<_EFwPhraseID>(&errMsg_))
        return _LcText(*id);
    if (const auto* text = std::get_if<std::string>(&errMsg_))
        return *text;
    // The three other alternatives are handled above, so only the foreign text can be left here.
    return std::get<_LcForeignText>(errMsg_);
}

}  // namespace

// ---- Records.

std::shared_ptr<_LcFailure> _LcFailure::_Create(const _Arg& lcFailure_, bool bIgnoreHist_) {
    return _Construct(lcFailure_, bIgnoreHist_, _ERace::eReport);
}

// Returns a record in every case, and a refused one is simply left invalid, so callers look at
// isValid or at the published record instead of testing for null. The checks run in order: slot
// taken, history missing, argument unusable.
std::shared_ptr<_LcFailure> _LcFailure::_Construct(const _Arg& lcFailure_, bool bIgnoreHist_, _ERace race_) {
    auto rec = std::make_shared<_LcFailure>();
    _LcFailureState& state = _LcFailureState::Process();
    // An early way out only; the slot can still be filled after this test, which is why
    // PublishIfNone decides at the end.
    if (state.Published()) {
        if (race_ == _ERace::eReport)
            _LcReport(_EFwErrorCode::VFE_00332, _LcText(_EFwPhraseID::eLogMsg_LcXPhaseHistory_TID_001));
        return rec;
    }
    if (!bIgnoreHist_ && !state.History()) {
        _LcReport(_EFwErrorCode::VFE_00333, _LcText(_EFwPhraseID::eLogMsg_LcXPhaseHistory_TID_002));
        return rec;
    }
    std::shared_ptr<_LcSetupFailure> sf;
    long long count = 0;
    if (const auto* given = std::get_if<std::shared_ptr<_LcSetupFailure>>(&lcFailure_)) {
        // Refuses a null pointer as well as a set-up failure that has been cleared already.
        if (!*given || !(*given)->isValid()) {
            _LcReport(_EFwErrorCode::VFE_00334,
                      _FormatText(_LcText(_EFwPhraseID::eLogMsg_LcXPhaseHistory_TID_003), "_LcSetupFailure"));
            return rec;
        }
        sf = *given;
    } else {
        const auto* number = std::get_if<long long>(&lcFailure_);
        // A runtime record needs at least one failure record: 1 is accepted, while 0 is refused
        // and appears as "0" in the report.
        if (number == nullptr || *number < 1) {
            const std::string shown =
                number != nullptr ? std::to_string(*number) : std::get<_LcForeignText>(lcFailure_).textForm;
            _LcReport(_EFwErrorCode::VFE_00335,
                      _FormatText(_LcText(_EFwPhraseID::eLogMsg_LcXPhaseHistory_TID_004), shown));
            return rec;
        }
        count = *number;
    }
    {
        // The fields are filled before publication, so no other thread can find a published record
        // that is still half built.
        std::lock_guard lock(rec->l_);
        rec->sf_ = std::move(sf);
        // Stays 0 for a set-up failure, which is how _IsRuntimeRecord tells the two kinds apart.
        rec->nrf_ = count;
        rec->bValid_ = true;
    }
    // The test for a published record and the publication are one step, so of two
    // constructions at the same time only one is published.
    if (state.PublishIfNone(rec))
        return rec;
    // Lost the race: the record is made invalid again, and the set-up failure handed in is cleared
    // with it.
    rec->_ClearLcFailure();
    if (race_ == _ERace::eReport)
        _LcReport(_EFwErrorCode::VFE_00332, _LcText(_EFwPhraseID::eLogMsg_LcXPhaseHistory_TID_001));
    return rec;
}

bool _LcFailure::isValid() const {
    std::lock_guard lock(l_);
    return bValid_;
}

bool _LcFailure::_isLcSetupFailure() const {
    std::lock_guard lock(l_);
    return bValid_ && sf_ != nullptr;
}

// A count of 3 makes a runtime record; a set-up failure holds 0, and a cleared record has no count
// and is read as 0.
bool _LcFailure::_IsRuntimeRecord() const {
    std::lock_guard lock(l_);
    return bValid_ && nrf_.value_or(0) > 0;
}

std::shared_ptr<_LcSetupFailure> _LcFailure::_setupFailure() const {
    std::lock_guard lock(l_);
    return bValid_ ? sf_ : nullptr;
}

void _LcFailure::_SetCount(long long numFRC_) {
    std::lock_guard lock(l_);
    if (bValid_)
        nrf_ = numFRC_;
}

// Detaches the set-up failure under the record's lock and clears it after releasing that lock. A
// second call finds the record invalid and does nothing.
void _LcFailure::_ClearLcFailure() {
    std::shared_ptr<_LcSetupFailure> sf;
    {
        std::lock_guard lock(l_);
        if (!bValid_)
            return;
        sf = std::exchange(sf_, nullptr);
        bValid_ = false;
        nrf_.reset();
    }
    if (sf)
        sf->_ClearLcFailure();
}

// ---- Process-wide queries.

bool _LcFailure::IsLcErrorFree() {
    return _LcFailureState::Process().ErrorFreeNow();
}

// Not the plain opposite of IsLcErrorFree: without a history this is false, even when a record is
// published and IsLcErrorFree is false too.
bool _LcFailure::IsLcNotErrorFree() {
    const std::shared_ptr<_LcXPhaseHistory> hist = _LcFailureState::Process().History();
    return hist && !hist->isFailureFree();
}

bool _LcFailure::IsConfigPhasePassed() {
    const std::shared_ptr<_LcXPhaseHistory> hist = _LcFailureState::Process().History();
    return hist && hist->hasPassedConfigPhase();
}

bool _LcFailure::IsSetupPhasePassed() {
    const std::shared_ptr<_LcXPhaseHistory> hist = _LcFailureState::Process().History();
    return hist && hist->hasPassedSetupPhase();
}

std::optional<_LcFailureFacts> _LcFailure::_GetLcFailure() {
    namespace nb = nanobind;
    const _LcFailureState::_Copy now = _LcFailureState::Process().Read();
    if (!now.rec)
        return std::nullopt;
    _LcFailureFacts facts{.lcf = now.phase.value_or(std::string(_CommonDefines::_STR_NONE)),
                          .msg = nb::none(), .ec = nb::none()};
    // A set-up failure answers from its own fields. If it is cleared between these reads, the
    // missing part stays None.
    if (const std::shared_ptr<_LcSetupFailure> sf = now.rec->_setupFailure()) {
        if (const std::optional<std::string> msg = sf->errorMessage())
            facts.msg = nb::str(msg->c_str(), msg->size());
        if (const std::optional<long long> code = sf->errorCode())
            facts.ec = nb::int_(*code);
        return facts;
    }
    // Python attributes are read on an owned reference with no lock held, because the lookup can
    // run arbitrary Python code.
    if (const nb::object view = _LcFailureState::Process().View(); view.is_valid()) {  // a runtime record has one
        facts.msg = view.attr("errorMessage");
        facts.ec = view.attr("errorCode");
    }
    return facts;
}

nanobind::object _LcFailure::_GetCurrentLcFRC() {
    nanobind::object frc = _LcFailureState::Process().View();
    return frc.is_valid() ? frc : nanobind::none();
}

std::optional<std::string> _LcFailure::_GetCurrentLcPhase() {
    return _LcFailureState::Process().Read().phase;
}

std::shared_ptr<_LcXPhaseHistory> _LcFailure::_GetLcXPhaseHistory() {
    return _LcFailureState::Process().History();
}

// ---- Process-wide operations.

void _LcFailure::_SetLcXPhaseHistory(std::shared_ptr<_LcXPhaseHistory> eExecStateHistory_) {
    if (eExecStateHistory_)
        _LcFailureState::Process().SetHistory(std::move(eExecStateHistory_));
}

void _LcFailure::_ClearInstance() {
    // Unpublished first, so new readers no longer find the record by the time it turns invalid.
    if (const std::shared_ptr<_LcFailure> rec = _LcFailureState::Process().Unpublish(nullptr))
        rec->_ClearLcFailure();
}

namespace {
std::atomic<bool> bFWLLSM{false};  // the result report's silent mode
}  // namespace

void _LcFailure::_DepInjection(_EDepInjCmd dinjCmd_, bool bSM_) {
    if (IsInject(dinjCmd_))
        bFWLLSM.store(bSM_, std::memory_order_release);
}

bool _LcFailure::_isSilentMode() noexcept {
    return bFWLLSM.load(std::memory_order_acquire);
}

void _LcFailure::_SetCurrentLcPhase(std::optional<std::string> curLcPhase_, nanobind::handle lcFRC_,
                                    long long numFRC_) {
    // The snapshot is stored before the record changes, so a reader that finds a new runtime
    // record also finds a view to take its message and code from.
    _LcFailureState& state = _LcFailureState::Process();
    (void)state.SetSnapshot(std::move(curLcPhase_), lcFRC_);  // the previous view is dropped here, unlocked
    if (!lcFRC_.is_valid() || lcFRC_.is_none())
        return;
    if (const std::shared_ptr<_LcFailure> rec = state.Published()) {
        // A set-up failure keeps the slot: the runtime failure is reported, but the published
        // record stays as it is.
        if (!rec->_IsRuntimeRecord()) {
            _LcReport(_EFwErrorCode::VFE_00977, _LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_007));
            return;
        }
        // With a runtime record published, a view with count 3 updates it to 3, while a view with
        // count 0 drops it below.
        if (numFRC_ >= 1) {
            rec->_SetCount(numFRC_);
            return;
        }
        if (const std::shared_ptr<_LcFailure> dropped = state.Unpublish(rec))
            dropped->_ClearLcFailure();
        return;
    }
    // The history learns of the runtime failure before the record is built. _Construct is told not
    // to ignore the history, so without one it refuses the record and reports that.
    if (const std::shared_ptr<_LcXPhaseHistory> hist = state.History())
        hist->_AddExecutionState(_ELcXPhase::eLcRuntimeFailure);
    (void)_Construct(numFRC_, false, _ERace::eReport);
    // Looks at the slot and not at the returned record, so a runtime record published by another
    // thread meanwhile counts as success.
    const std::shared_ptr<_LcFailure> now = state.Published();
    if (!now || !now->_IsRuntimeRecord())
        _LcReport(_EFwErrorCode::VFE_00978, _LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_010));
}

void _LcFailure::_ForcedUpdate(const std::shared_ptr<_LcFailure>& rec_, const _LogCode& errCode_,
                               const _LcFailureMsg& errMsg_) {
    if (!rec_->isValid())
        return;
    const std::shared_ptr<_LcSetupFailure> sf = rec_->_setupFailure();
    if (!sf) {
        _LcReport(_EFwErrorCode::VFE_00343, _LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_011));
        return;
    }
    // Validated before any lock is taken; what validation refused is kept in the result and
    // reported at the end.
    const _LcValidatedFailure v = _ValidateLcSetupFailure(errCode_, errMsg_);
    {
        std::lock_guard lock(rec_->l_);  // the record's lock, then the set-up failure's
        // The record may have been cleared since its set-up failure was read, so both are tested
        // again under its lock and a cleared record is not written to.
        if (rec_->bValid_ && rec_->sf_ == sf)
            sf->_Store(v);
    }
    _ReportLcValidation(v);
}

void _LcFailure::CheckSetLcSetupFailure(const _LogCode& errCode_, const _LcSetupFailureMsg& errMsg_, bool bForce_) {
    _LcFailureState& state = _LcFailureState::Process();
    const _LcFailureMsg msg = PreparedMessage(errMsg_);
    if (const std::shared_ptr<_LcFailure> rec = state.Published()) {
        // Only a forced call changes a set-up failure that is already published, and it updates it
        // in place, so the record and its holders stay the same.
        if (rec->_isLcSetupFailure()) {
            if (bForce_)
                _ForcedUpdate(rec, errCode_, msg);
            return;  // the first set-up failure wins
        }
        // A runtime record is published, so the set-up failure is not recorded, only reported,
        // with its code in front of the message if it has one.
        std::string shown = MessageText(msg);
        if (!errCode_.isNone())
            shown = _FormatText(_LcText(_EFwPhraseID::eMisc_Shared_FmtStr_009), CodeText(errCode_), shown);
        _LcReport(_EFwErrorCode::VFE_00337, _FormatText(_LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_003), shown));
        return;
    }
    // Every state change comes before the reports: in the system-exit mode a report raises.
    const std::shared_ptr<_LcXPhaseHistory> hist = state.History();
    bool bLatePhase = false;
    if (hist) {
        // Asked before the failure state is added below, so the answer reflects the history as it
        // was. A forced call is never treated as late.
        bLatePhase = !bForce_ && hist->IsLcExecutionStateSet(_ELcXPhase::eSetupPassed);
        hist->_AddExecutionState(_ELcXPhase::eLcSetupFailure);
    }
    // Validated here so that the refused parts stay in v until _ReportLcValidation, and the set-up
    // failure is built from values that already passed.
    const _LcValidatedFailure v = _ValidateLcSetupFailure(errCode_, msg);
    auto sf = std::make_shared<_LcSetupFailure>(_LogCode(v.code), _LcFailureMsg(v.msg));
    (void)_Construct(sf, hist == nullptr, _ERace::eQuiet);
    const std::shared_ptr<_LcFailure> now = state.Published();
    // A set-up failure published by a racing first call leaves nothing to report.
    const bool bPublished = now && now->_isLcSetupFailure();
    // Reporting starts here, with the record and history already settled, so a raising report
    // loses only the reports after it.
    if (bLatePhase)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00338);
    _ReportLcValidation(v);
    if (!bPublished)
        _LcReport(_EFwErrorCode::VFE_00339, _LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_005));
}

}  // namespace velmor
