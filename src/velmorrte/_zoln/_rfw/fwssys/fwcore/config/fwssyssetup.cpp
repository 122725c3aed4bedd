/*
 * Holds the configurations of the framework's subsystems: a supervisor owns a table with the
 * logging and IPC configurations, built from the same start-up rules and start-up setup. Each
 * set-up first goes through _SetupBase, which accepts or rejects the inputs, and then adds its own
 * state; a rejected object is released and has no subsystem id. The supervisor claims a
 * process-wide record before it creates the others under its own owner pass, and its release uses
 * that pass to release them. Shared members are read and swapped under mtx_, while releases of
 * other objects run after the lock is dropped.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>

namespace velmor {

// ---- _FwSSysConfigBase

bool _FwSSysConfigBase::_SetupBase(std::optional<_ESubSysID> eSSysID_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                   std::shared_ptr<_FwStartupSetup> startupCfg_) {
    // The order matters: each pointer is tested before it is called through, so a null input ends
    // the test and counts as a rejection.
    const bool accepted = eSSysID_ && suPolicy_ && suPolicy_->isValid() && startupCfg_ && startupCfg_->_isValid();
    if (!accepted) {
        // The pass is read while it is still held; once this release is done, a caller can no
        // longer get it from _myPPass().
        CleanUpByOwnerRequest(_myPPass());
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00056);
        return false;
    }
    std::lock_guard lock(mtx_);
    sc_ = std::move(startupCfg_);
    sp_ = std::move(suPolicy_);
    // Set under the same lock as the two references, so an object with an id also has its rules
    // and its setup until the release.
    sid_ = eSSysID_;
    return true;
}

bool _FwSSysConfigBase::isValid() const {
    std::lock_guard lock(mtx_);
    return sid_.has_value();
}

std::optional<_ESubSysID> _FwSSysConfigBase::subsystemID() const {
    std::lock_guard lock(mtx_);
    return sid_;
}

std::shared_ptr<_FwStartupRules> _FwSSysConfigBase::fwStartupRules() const {
    std::lock_guard lock(mtx_);
    return sp_;
}

// Returns a counted reference, so a caller can go on using the setup after a concurrent release
// has emptied sc_. Null before an accepted set-up and after the release.
std::shared_ptr<_FwStartupSetup> _FwSSysConfigBase::fwStartupSetup() const {
    std::lock_guard lock(mtx_);
    return sc_;
}

// The three members are cleared in one locked step, so isValid() turns false together with the
// loss of the references.
void _FwSSysConfigBase::_CleanUpByOwnerRequest() {
    std::shared_ptr<_FwStartupSetup> setup;
    std::shared_ptr<_FwStartupRules> rules;
    {
        std::lock_guard lock(mtx_);
        setup = std::move(sc_);
        rules = std::move(sp_);
        sid_.reset();
    }
}  // the references go after the lock: the last one may end an object

std::string _FwSSysConfigBase::_BaseText(std::string_view className_) {
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_006), className_);
}

std::string _FwSSysConfigBase::_ToString() {
    return isValid() ? _BaseText(_ClassName()) : std::string();
}

// ---- _LogHeaderFormat

_LogHeaderFormat::_LogHeaderFormat(long long ppass_, bool bFW_, bool bRelMode_) noexcept : _ProtAbsSlotsObject(ppass_) {
    using enum _ELogHeaderPart;
    const bool d = !bRelMode_;  // outside release mode the defaults show more
    const auto set = [this](_ELogHeaderPart part_, bool value_) { f_[static_cast<std::size_t>(part_)] = value_; };
    for (const _ELogHeaderPart part : {eCallstack, eRaisedByInfo, eTaskName, eTimestamp})
        set(part, true);
    set(eTaskID, false);
    set(eUniqueID, d);
    // These parts are on only in the framework format outside release mode. With bFW_ and
    // bRelMode_ both false, d is true and the unique ID is on, but these six stay off; in release
    // mode both formats start with just the call stack, raised-by info, task name and timestamp.
    for (const _ELogHeaderPart part : {eErrorImpact, eFileName, eLineNo, eFuncName, eTaskExecutionPhase, eExecUnitNum})
        set(part, bFW_ && d);
}

std::shared_ptr<_LogHeaderFormat> _LogHeaderFormat::CreateLogHeaderFormat(long long ppass_, bool bFW_, bool bRelMode_) {
    return std::make_shared<_LogHeaderFormat>(ppass_, bFW_, bRelMode_);
}

// None is distinct from false: it is what the part holds after the release.
std::optional<bool> _LogHeaderFormat::flag(_ELogHeaderPart part_) const {
    std::lock_guard lock(mtx_);
    return f_[static_cast<std::size_t>(part_)];
}

_LogHeaderFormat::Flags _LogHeaderFormat::flags() const {
    std::lock_guard lock(mtx_);
    return f_;
}

// The unique-ID part stands for the whole object: the constructor sets it to true or false,
// _Update cannot empty it, and the release does.
bool _LogHeaderFormat::_isValid() const {
    return flag(_ELogHeaderPart::eUniqueID).has_value();
}

// Lays the given parts over the current ones; an empty entry leaves its part as it is. update_ is
// a copy, so it can be completed here without touching the caller's array.
void _LogHeaderFormat::_Update(Flags update_) {
    auto& raisedBy = update_[static_cast<std::size_t>(_ELogHeaderPart::eRaisedByInfo)];
    const auto& callstack = update_[static_cast<std::size_t>(_ELogHeaderPart::eCallstack)];
    // The raised-by info follows the call stack unless it was given itself: an update that holds
    // only a call stack of false turns both off.
    if (!raisedBy && callstack)
        raisedBy = callstack;
    std::lock_guard lock(mtx_);
    for (std::size_t i = 0; i < kLogHeaderPartCount; ++i) {
        if (update_[i])
            f_[i] = update_[i];
    }
}

void _LogHeaderFormat::_CleanUpByOwnerRequest() {
    std::lock_guard lock(mtx_);
    f_.fill(std::nullopt);
}

// ---- _SSConfigLogging

std::shared_ptr<_SSConfigLogging> _SSConfigLogging::Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                           std::shared_ptr<_FwStartupSetup> startupCfg_) {
    // The object comes back even when _Setup failed; a caller recognises that by a subsystemID()
    // of none, as _FillTable does.
    auto config = std::make_shared<_SSConfigLogging>(ppass_);
    (void)config->_Setup(std::move(suPolicy_), std::move(startupCfg_));
    return config;
}

bool _SSConfigLogging::_Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_) {
    // startupCfg_ is passed as a copy, unlike suPolicy_, because it is read again below.
    if (!_SetupBase(_ESubSysID::eLogging, std::move(suPolicy_), startupCfg_))
        return false;
    const bool bRelMode = startupCfg_->_isReleaseModeEnabled();
    // Starts with every part empty, so only the call stack, the timestamp and, through _Update,
    // the raised-by info can override the defaults of the two formats.
    _LogHeaderFormat::Flags update{};
    update[static_cast<std::size_t>(_ELogHeaderPart::eCallstack)] = startupCfg_->_isLogCallstackEnabled();
    update[static_cast<std::size_t>(_ELogHeaderPart::eTimestamp)] = startupCfg_->_isLogTimestampEnabled();
    const long long pass = *_myPPass();  // held: the base accepted the inputs
    // Both formats are built and adjusted as locals and then stored together under the lock. They
    // get this object's pass, which the release hook later uses to release them.
    auto fwFormat = _LogHeaderFormat::CreateLogHeaderFormat(pass, true, bRelMode);
    fwFormat->_Update(update);
    auto userFormat = _LogHeaderFormat::CreateLogHeaderFormat(pass, false, bRelMode);
    userFormat->_Update(update);
    std::lock_guard lock(mtx_);
    hf_ = std::move(fwFormat);
    hfu_ = std::move(userFormat);
    return true;
}

// Asks the setup through a local reference, with mtx_ already free again; false once this object
// is released.
bool _SSConfigLogging::isVmoExceptionReleaseModeEnabled() const {
    const auto setup = fwStartupSetup();
    return setup && setup->_isReleaseModeEnabled();
}

bool _SSConfigLogging::isLogHighlightingEnabled() const {
    const auto setup = fwStartupSetup();
    return setup && setup->_isLogHighlightingEnabled();
}

// None has two sources: this object holds no setup, or the setup itself gives no level.
std::optional<_ELogLevel> _SSConfigLogging::fwLogLevel() const {
    const auto setup = fwStartupSetup();
    return setup ? setup->_fwLogLevel() : std::nullopt;
}

std::optional<_ELogLevel> _SSConfigLogging::userLogLevel() const {
    const auto setup = fwStartupSetup();
    return setup ? setup->_userLogLevel() : std::nullopt;
}

std::shared_ptr<_LogHeaderFormat> _SSConfigLogging::fwLogHeaderFormat() const {
    std::lock_guard lock(mtx_);
    return hf_;
}

std::shared_ptr<_LogHeaderFormat> _SSConfigLogging::userLogHeaderFormat() const {
    std::lock_guard lock(mtx_);
    return hfu_;
}

// Takes the formats out under the lock and releases them outside it, so no other object's release
// runs under mtx_. The base part goes last, which leaves the subsystem id readable until the
// formats are released.
void _SSConfigLogging::_CleanUpByOwnerRequest() {
    std::shared_ptr<_LogHeaderFormat> fwFormat;
    std::shared_ptr<_LogHeaderFormat> userFormat;
    {
        std::lock_guard lock(mtx_);
        fwFormat = std::move(hf_);
        userFormat = std::move(hfu_);
    }
    const std::optional<long long> pass = _myPPass();  // still held while the hook runs
    if (userFormat)
        userFormat->CleanUpByOwnerRequest(pass);
    if (fwFormat)
        fwFormat->CleanUpByOwnerRequest(pass);
    _FwSSysConfigBase::_CleanUpByOwnerRequest();
}

// ---- _SSConfigIPC

std::shared_ptr<_SSConfigIPC> _SSConfigIPC::Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                   std::shared_ptr<_FwStartupSetup> startupCfg_) {
    auto config = std::make_shared<_SSConfigIPC>(ppass_);
    (void)config->_Setup(std::move(suPolicy_), std::move(startupCfg_));
    return config;
}

bool _SSConfigIPC::_Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_) {
    // Read before _SetupBase, because a rejection there already releases this object.
    const std::optional<long long> pass = _myPPass();
    if (_SetupBase(_ESubSysID::eIPC, std::move(suPolicy_), std::move(startupCfg_)))
        return true;
    CleanUpByOwnerRequest(pass);  // after a rejection the pass is gone already: nothing happens
    return false;
}

bool _SSConfigIPC::isSilentFwLogLevel() const {
    const auto setup = fwStartupSetup();
    return setup && setup->_isSilentFwLogLevel();
}

// None once released, as with the three time spans below.
std::optional<bool> _SSConfigIPC::isLockResourceGuardEnabled() const {
    std::lock_guard lock(mtx_);
    return bmv1_;
}

std::optional<int> _SSConfigIPC::lcMonCyclicRunPauseTimespanMS() const {
    std::lock_guard lock(mtx_);
    return imv1_;
}

std::optional<int> _SSConfigIPC::lcWardenRunCycleLoopTimespanMS() const {
    std::lock_guard lock(mtx_);
    return imv2_;
}

std::optional<int> _SSConfigIPC::fwApiDirectorOnDisconnectTimespanMS() const {
    std::lock_guard lock(mtx_);
    return imv3_;
}

void _SSConfigIPC::_CleanUpByOwnerRequest() {
    {
        std::lock_guard lock(mtx_);
        bmv1_.reset();
        imv1_.reset();
        imv2_.reset();
        imv3_.reset();
    }
    // Called after the block above has freed the lock, because the base hook locks mtx_ itself.
    _FwSSysConfigBase::_CleanUpByOwnerRequest();
}

// ---- _SSConfigSupervisor

namespace {

// The recorded single instance: set by a successful construction, cleared by its release.
std::atomic<_SSConfigSupervisor*> supervisorSingleton{nullptr};

}  // namespace

_SSConfigSupervisor::~_SSConfigSupervisor() {
    // A failed exchange overwrites its first argument, so it needs a local copy of this. When
    // another supervisor is recorded, the record stays as it is.
    _SSConfigSupervisor* self = this;
    (void)supervisorSingleton.compare_exchange_strong(self, nullptr);  // destroyed unreleased: no dangling record
}

// Null until a supervisor has claimed the record and again after its release. The claim precedes
// the filling of the table, so the object returned may still be adding configurations; the pointer
// itself holds no reference.
_SSConfigSupervisor* _SSConfigSupervisor::_Singleton() noexcept {
    return supervisorSingleton.load(std::memory_order_acquire);
}

std::shared_ptr<_SSConfigSupervisor> _SSConfigSupervisor::Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                                 std::shared_ptr<_FwStartupSetup> startupCfg_) {
    auto config = std::make_shared<_SSConfigSupervisor>(ppass_);
    (void)config->_Setup(std::move(suPolicy_), std::move(startupCfg_));
    return config;
}

bool _SSConfigSupervisor::_Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_) {
    if (!_SetupBase(_ESubSysID::eSupervisor, suPolicy_, startupCfg_))
        return false;
    // Claimed before the table is filled, so two racing constructions never both pass;
    // a failed fill gives the claim back through the release.
    _SSConfigSupervisor* expected = nullptr;
    // Succeeds only while no supervisor is recorded. The loser's release compares the record with
    // its own address, finds the other object there and leaves that claim alone.
    if (!supervisorSingleton.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
        CleanUpByOwnerRequest(_myPPass());
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00934);
        return false;
    }
    return _FillTable(suPolicy_, startupCfg_);
}

// Creates a configuration for each core member other than the supervisor, under this object's
// pass. Either the table ends up complete, or the whole supervisor is released and VFE_00935
// reported.
bool _SSConfigSupervisor::_FillTable(const std::shared_ptr<_FwStartupRules>& suPolicy_,
                                     const std::shared_ptr<_FwStartupSetup>& startupCfg_) {
    const long long pass = *_myPPass();  // held: the base accepted the inputs
    for (const _EnumEntry& entry : _EnumTable<_ESubSysID>::entries) {
        const auto id = static_cast<_ESubSysID>(entry.value);
        if (_IsTLSubsystem(id) || !_IsCoreMember(id) || _IsSupervisor(id))
            continue;
        std::shared_ptr<_FwSSysConfigBase> config;
        if (_IsLogging(id))
            config = _SSConfigLogging::Create(pass, suPolicy_, startupCfg_);
        else if (_IsIPC(id))
            config = _SSConfigIPC::Create(pass, suPolicy_, startupCfg_);
        const std::optional<_ESubSysID> configID = config ? config->subsystemID() : std::nullopt;
        // Covers two cases: a core member that is neither logging nor IPC leaves config null, and
        // a failed set-up leaves a configuration without an id. The loop stops and the count below
        // decides.
        if (!configID) {
            if (config)
                config->CleanUpByOwnerRequest(pass);
            break;
        }
        std::lock_guard lock(mtx_);
        ac_->emplace_back(static_cast<int>(*configID), std::move(config));
    }
    // The supervisor is itself a core member but has no record in its own table: with three core
    // members, two records make it complete.
    if (numSubsystems() == _GetCoreMembersCount() - 1)
        return true;
    // The release hook also releases the configurations already added and gives back the claim on
    // the single-instance record.
    CleanUpByOwnerRequest(pass);
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00935);
    return false;
}

int _SSConfigSupervisor::numSubsystems() const {
    // Asked before the lock is taken, since subsystemID() locks mtx_ itself. A released supervisor
    // counts as 0.
    if (!subsystemID())
        return 0;
    std::lock_guard lock(mtx_);
    return ac_ ? static_cast<int>(ac_->size()) : 0;
}

// Null means that the supervisor is released, that no id was given (the one case reported, as
// VFE_00936) or that the table has no record for the id. The result is copied under the lock and
// so outlives a concurrent release of the table.
std::shared_ptr<_FwSSysConfigBase> _SSConfigSupervisor::GetSubSystemConfig(std::optional<_ESubSysID> eSSysID_) {
    if (!subsystemID())
        return nullptr;
    if (!eSSysID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00936);
        return nullptr;
    }
    // The supervisor is not in its own table and answers for itself. shared_from_this() needs an
    // object already owned by a shared_ptr, which Create provides.
    if (_IsSupervisor(*eSSysID_))
        return shared_from_this();
    std::lock_guard lock(mtx_);
    if (!ac_)
        return nullptr;
    for (const auto& [key, config] : *ac_) {
        if (key == static_cast<int>(*eSSysID_))
            return config;
    }
    return nullptr;
}

// The cast passes a null on, so the result is null once the supervisor is released.
std::shared_ptr<_SSConfigLogging> _SSConfigSupervisor::subsystemConfigLogging() {
    return std::dynamic_pointer_cast<_SSConfigLogging>(GetSubSystemConfig(_ESubSysID::eLogging));
}

std::shared_ptr<_SSConfigIPC> _SSConfigSupervisor::subsystemConfigIPC() {
    return std::dynamic_pointer_cast<_SSConfigIPC>(GetSubSystemConfig(_ESubSysID::eIPC));
}

void _SSConfigSupervisor::_CleanUpByOwnerRequest() {
    // Done first, so that _Singleton() no longer returns this object while its configurations are
    // being released.
    _SSConfigSupervisor* self = this;
    (void)supervisorSingleton.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    std::optional<Table> table;
    {
        std::lock_guard lock(mtx_);
        // A plain move would leave ac_ engaged with a moved-from table; the exchange makes it
        // none, which is the state the other methods test for.
        table = std::exchange(ac_, std::nullopt);
    }
    const std::optional<long long> pass = _myPPass();  // still held while the hook runs
    if (table) {
        // These were created with the supervisor's pass, so the same pass releases them. It runs
        // without the lock, on a table no other thread can reach any more.
        for (auto& [key, config] : *table) {
            if (config)
                config->CleanUpByOwnerRequest(pass);
        }
    }
    _FwSSysConfigBase::_CleanUpByOwnerRequest();
}

// Empty once released. With the class name X and two configurations the text is "X:  #SSConfig=2".
std::string _SSConfigSupervisor::_ToStringAs(std::string_view className_) {
    if (!subsystemID())
        return {};
    return std::format("{}:  #SSConfig={}", className_, numSubsystems());
}

std::string _SSConfigSupervisor::_ToString() {
    return _ToStringAs(_ClassName());
}

}  // namespace velmor
