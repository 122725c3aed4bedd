#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbstore.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwphrasedef.hpp"
#include "velmorrte/support/stdout_writer.hpp"

#include <algorithm>
#include <string>

namespace velmor {
namespace {

constexpr std::string_view kSingletonLine = "[FwTDB] Violation against singleton of text DB.\n";
constexpr std::string_view kNoRetryLine = "[FwTDB] Violation against no-retry of failed attempts to create text DB.\n";
constexpr std::string_view kNoRecreateLine = "[FwTDB] Violation against no-recreation after destroy text DB.\n";
constexpr std::string_view kFatalLine = "[FwTDB] Unexpected fatal error while trying to create text DB.\n";
constexpr std::string_view kFailedLine = "[FwTDB] Failed to create text DB.\n";

constexpr int kInvalidTextValue = static_cast<int>(_EFwPhraseID::eInvalidText);

}  // namespace

void _TDBPrint(std::string_view msg_) { _WriteStdout(std::string(msg_) + "\n"); }

void _TDBPrint(const _TDBLines& lines_) {
    for (std::string_view line : lines_)
        _TDBPrint(line);
}

_FwTextDB::_FwTextDB(_TextDBHome& home_, bool relMode_, std::span<const char* const> table_)
    : home_(home_), relMode_(relMode_), texts_(table_.begin(), table_.end()), size_(static_cast<int>(table_.size())) {
    for (int v = static_cast<int>(table_.size()); v < _kFwPhraseIdCount; ++v)
        missing_.push_back(v);
}

std::optional<std::vector<const char*>> _FwTextDB::_fwTextList() const {
    if (!_isValid())
        return std::nullopt;
    return texts_;
}

bool _FwTextDB::_IsFwTextAvailable(_EFwPhraseID fwTxtID_) const noexcept {
    return _isValid() && !std::binary_search(missing_.begin(), missing_.end(), static_cast<int>(fwTxtID_));
}

const char* _FwTextDB::_GetFwText(_EFwPhraseID fwTxtID_) const {
    if (!_isValid())
        return nullptr;
    if (_IsFwTextAvailable(fwTxtID_))
        return texts_[static_cast<std::size_t>(fwTxtID_)];
    _TDBPrint(std::string("[FwTDB] Missing text for passed in id: ") + std::string(_FwPhraseIdCompactName(fwTxtID_)) + "\n");
    return nullptr;
}

const char* _FwTextDB::_GetFwTextOfForeign(std::string_view typeName_) const {
    if (!_isValid())
        return nullptr;
    _TDBPrint(std::string("[FwTDB] Invalid fw text id object: ").append(typeName_) + "\n");
    return relMode_ ? texts_[kInvalidTextValue] : nullptr;
}

void _FwTextDB::_Destroy(bool onFailure_) { home_._Release(*this, onFailure_); }

_TextDBHome::_TextDBHome(_PhraseTableProvider provider_) : provider_(provider_) {}

_TextDBHome& _TextDBHome::Process() {
    static _TextDBHome* home = new _TextDBHome(&_FwPhraseDefineTable);  // lives as long as its stores' users
    return *home;
}

bool _TextDBHome::_Refused(bool bReCreate_) {
    switch (_GetCreateStatus()) {
        case _ETextDBCreateStatus::eTDBCreated:
            return true;
        case _ETextDBCreateStatus::eTDBFailed:
            return true;
        case _ETextDBCreateStatus::eTDBDestroyed:
            return !bReCreate_;
        case _ETextDBCreateStatus::eTDBIdle:
            return false;
    }
    return true;
}

std::shared_ptr<_FwTextDB> _TextDBHome::_ConstructLocked(bool bRelMode_, bool bReCreate_, _TDBLines& lines_) {
    const _ETextDBCreateStatus before = _GetCreateStatus();
    if (_Refused(bReCreate_)) {
        lines_.push_back(before == _ETextDBCreateStatus::eTDBCreated  ? kSingletonLine
                         : before == _ETextDBCreateStatus::eTDBFailed ? kNoRetryLine
                                                                      : kNoRecreateLine);
        return std::shared_ptr<_FwTextDB>(new _FwTextDB(*this, bRelMode_, {}));  // invalid: holds no table
    }
    const std::span<const char* const> table = provider_();
    auto db = std::shared_ptr<_FwTextDB>(new _FwTextDB(*this, bRelMode_, table));
    if (table.empty() || table[kInvalidTextValue] == nullptr) {
        status_.store(_ETextDBCreateStatus::eTDBFailed, std::memory_order_release);
        lines_.push_back(kFatalLine);
        return db;
    }
    db->valid_.store(true, std::memory_order_release);
    status_.store(_ETextDBCreateStatus::eTDBCreated, std::memory_order_release);
    singleton_ = db;
    return db;
}

std::shared_ptr<_FwTextDB> _TextDBHome::_Construct(bool bRelMode_, bool bReCreate_, _TDBLines& lines_) {
    std::lock_guard lock(mtx_);
    return _ConstructLocked(bRelMode_, bReCreate_, lines_);
}

std::shared_ptr<_FwTextDB> _TextDBHome::_Construct(bool bRelMode_, bool bReCreate_) {
    _TDBLines lines;
    std::shared_ptr<_FwTextDB> db = _Construct(bRelMode_, bReCreate_, lines);
    _TDBPrint(lines);
    return db;
}

std::shared_ptr<_FwTextDB> _TextDBHome::_CreateDB(bool bRelMode_, bool bReCreate_, _TDBLines& lines_) {
    std::lock_guard lock(mtx_);
    (void)_ConstructLocked(bRelMode_, bReCreate_, lines_);  // dropped unless it became the singleton
    if (_GetCreateStatus() != _ETextDBCreateStatus::eTDBCreated)
        lines_.push_back(kFailedLine);
    return singleton_;
}

std::shared_ptr<_FwTextDB> _TextDBHome::_CreateDB(bool bRelMode_, bool bReCreate_) {
    _TDBLines lines;
    std::shared_ptr<_FwTextDB> db = _CreateDB(bRelMode_, bReCreate_, lines);
    _TDBPrint(lines);
    return db;
}

void _TextDBHome::_DestroyDB() {
    std::shared_ptr<_FwTextDB> db;
    {
        std::lock_guard lock(mtx_);
        db = singleton_;
    }
    if (db != nullptr)
        db->_Destroy();
}

void _TextDBHome::_Release(_FwTextDB& db_, bool onFailure_) {
    std::lock_guard lock(mtx_);
    if (!db_.valid_.exchange(false, std::memory_order_acq_rel))
        return;  // released before, or never valid
    if (singleton_.get() == &db_)
        singleton_.reset();
    if (!onFailure_)
        status_.store(_ETextDBCreateStatus::eTDBDestroyed, std::memory_order_release);
}

}  // namespace velmor
