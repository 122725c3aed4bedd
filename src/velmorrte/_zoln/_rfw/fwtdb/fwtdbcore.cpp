#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include "fwtdb_cipher_keys.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <chrono>
#include <filesystem>

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The package root's name and, in a source tree, its parent's name; kept as hex of
// their UTF-8 bytes so they do not read as plain strings in the binary.
constexpr std::string_view kRootDirNameHex = "76656c6d6f72727465";  // velmorrte
constexpr std::string_view kSourceParentNameHex = "7079";           // py: the build tree
constexpr int kRootLevelsUp = 4;

std::string FromHex(std::string_view hex_) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex_.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(std::string(hex_.substr(i, 2)), nullptr, 16)));
    return text;
}

std::int64_t NowUs() noexcept {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> Stamp(const std::atomic<std::int64_t>& stamp_) noexcept {
    const std::int64_t us = stamp_.load(std::memory_order_acquire);
    return us < 0 ? std::nullopt : std::optional(us);
}

constexpr std::string_view kUnreadable[] = {"", "bad hexadecimal digits", "authentication failed", "not UTF-8"};

std::atomic<_TextEngine::_ModuleFileFinder> moduleFileFinder{nullptr};

}  // namespace

_TextEngine::_TextEngine(_TextDBHome& home_, const _TextCipherKeys& keys_) : home_(home_), keys_(keys_) {}

_TextEngine& _TextEngine::Process() {
    static _TextEngine* engine = new _TextEngine(_TextDBHome::Process(), kTextCipherKeys);  // never dies: texts are fetched until the end
    return *engine;
}

void _TextEngine::_SetModuleFile(std::string path_) {
    std::lock_guard lock(mtx_);
    moduleFile_ = std::move(path_);
}

void _TextEngine::_SetModuleFileFinder(_ModuleFileFinder finder_) noexcept {
    moduleFileFinder.store(finder_, std::memory_order_release);
}

bool _TextEngine::IsTextAvailable(_EFwPhraseID fwTxtID_) const {
    const _FwTextDB* db = _Store();
    return db != nullptr && db->_IsFwTextAvailable(fwTxtID_);
}

void _TextEngine::_NoteFirstFetch() noexcept {
    std::int64_t unset = kUnset;
    if (firstFetchUs_.load(std::memory_order_relaxed) == kUnset)
        firstFetchUs_.compare_exchange_strong(unset, NowUs(), std::memory_order_acq_rel);
}

const _FwTextDB* _TextEngine::_StoreCreatingIfIdle() {
    if (GetCreateStatus() == _ETextDBCreateStatus::eTDBIdle) {
        const auto root = _GetVelmorRootAbsPath();
        // Release mode of a lazy creation: installed package on; source tree or unknown root off.
        if (!_CreateDB(root.has_value() && root->second))
            return nullptr;
    }
    if (GetCreateStatus() != _ETextDBCreateStatus::eTDBCreated)
        return nullptr;
    if (const _FwTextDB* db = _Store())
        return db;
    // The home says created before its creator publishes the store: wait for the creator.
    const auto settled = _LockDetached(createMtx_);
    return _Store();
}

template <class Fetch>
std::optional<std::string> _TextEngine::_Lookup(_EFwPhraseID decryptAs_, Fetch&& fetch_) {
    _NoteFirstFetch();
    const std::optional<std::string> none = _isReleaseMode() ? std::optional<std::string>("") : std::nullopt;
    const _FwTextDB* db = _StoreCreatingIfIdle();
    if (db == nullptr)
        return none;
    const char* entry = fetch_(*db);
    if (entry == nullptr)
        return none;
    std::optional<std::string> text = _Decrypted(decryptAs_, entry);
    return text.has_value() ? text : none;
}

std::optional<std::string> _TextEngine::GetText(_EFwPhraseID fwTxtID_) {
    return _Lookup(fwTxtID_, [&](const _FwTextDB& db) { return db._GetFwText(fwTxtID_); });
}

std::optional<std::string> _TextEngine::GetTextOfForeign(std::string_view typeName_) {
    return _Lookup(_EFwPhraseID::eInvalidText, [&](const _FwTextDB& db) { return db._GetFwTextOfForeign(typeName_); });
}

std::optional<std::string> _TextEngine::_Decrypted(_EFwPhraseID fwTxtID_, const char* entry_) {
    std::string text;
    const _ETextDecodeError error = _HexDecode(fwTxtID_, entry_, text);
    if (error == _ETextDecodeError::eNone)
        return text;
    // One bad entry must not break every caller that logs: say so once, answer as missing.
    if (!undecryptable_[static_cast<int>(fwTxtID_)].exchange(true))
        _TDBPrint(std::string("[FwTDB] Unreadable text for id: ") + std::string(_FwPhraseIdCompactName(fwTxtID_)) + " (" +
                  std::string(kUnreadable[static_cast<int>(error)]) + ")\n");
    return std::nullopt;
}

_ETextDecodeError _TextEngine::_HexDecode(_EFwPhraseID fwTxtID_, std::string_view hexTxt_, std::string& out_) const {
    return _DecryptText(keys_, static_cast<int>(fwTxtID_), hexTxt_, out_);
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> _TextEngine::_GetDBTimestamps() const noexcept {
    return {Stamp(firstFetchUs_), Stamp(createUs_)};
}

bool _TextEngine::_CreateDB(bool bRelMode_, bool bReCreate_) {
    _TDBLines lines;
    bool created = false;
    {
        const auto creating = _LockDetached(createMtx_);
        created = _CreateDBLocked(bRelMode_, bReCreate_, lines);
    }
    _TDBPrint(lines);
    return created;
}

bool _TextEngine::_CreateDBLocked(bool bRelMode_, bool bReCreate_, _TDBLines& lines_) {
    switch (GetCreateStatus()) {
        case _ETextDBCreateStatus::eTDBCreated:
            return true;
        case _ETextDBCreateStatus::eTDBFailed:
            return false;
        case _ETextDBCreateStatus::eTDBDestroyed:
            if (!bReCreate_)
                return false;
            break;
        case _ETextDBCreateStatus::eTDBIdle:
            break;
    }
    relMode_.store(bRelMode_, std::memory_order_release);
    auto db = home_._CreateDB(bRelMode_, bReCreate_, lines_);
    const bool created = db != nullptr;
    current_.store(db.get(), std::memory_order_release);
    if (created) {
        std::lock_guard lock(mtx_);
        kept_.push_back(std::move(db));
    }
    createUs_.store(NowUs(), std::memory_order_release);
    return created;
}

void _TextEngine::_DestroyDB() {
    const auto destroying = _LockDetached(createMtx_);
    if (current_.exchange(nullptr, std::memory_order_acq_rel) != nullptr)  // let go before the store is destroyed
        home_._DestroyDB();
}

std::optional<std::pair<std::string, bool>> _TextEngine::_GetVelmorRootAbsPath() const {
    std::string moduleFile;
    {
        std::lock_guard lock(mtx_);
        moduleFile = moduleFile_;
    }
    if (const _ModuleFileFinder find = moduleFileFinder.load(std::memory_order_acquire); moduleFile.empty() && find)
        moduleFile = find();
    fs::path root = fs::path(moduleFile).lexically_normal();
    for (int i = 0; i < kRootLevelsUp; ++i)
        root = root.parent_path();
    std::error_code ec;
    if (moduleFile.empty() || !fs::exists(root, ec)) {
        _TDBPrint("Non-existing vmo root path: " + root.string() + "\n");
        return std::nullopt;
    }
    const std::string expected = FromHex(kRootDirNameHex);
    if (root.filename() != expected) {
        _TDBPrint("Unexpected path while trying to identify vmo root path: " + root.string() + "  vs. " + expected + "\n");
        return std::nullopt;
    }
    const bool installed = root.parent_path().filename() != FromHex(kSourceParentNameHex);
    return std::pair(root.string(), installed);
}

}  // namespace velmor
