#pragma once
// The text lookup engine: the one door through which the system gets its texts.
// Creates the store eagerly (at the framework's start) or lazily (first lookup),
// decrypts one entry per lookup, keeps the two start-up stamps. Thread-safe: a
// creation serialises on the engine's mutex; lookups take no lock of their own.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/fork_reset.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbstore.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/text_cipher.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _TextEngine {
public:
    _TextEngine(_TextDBHome& home_, const _TextCipherKeys& keys_);
    static _TextEngine& Process();

    // Where the engine's module file lies; the root search starts there.
    void _SetModuleFile(std::string path_) VELMOR_EXCLUDES(mtx_);
    // Finds the module file before its module told it: a lookup may come first, while the
    // modules that the text module loads are still loading. Returns "" when it cannot tell.
    using _ModuleFileFinder = std::string (*)();
    static void _SetModuleFileFinder(_ModuleFileFinder finder_) noexcept;

    [[nodiscard]] bool IsTextAvailable(_EFwPhraseID fwTxtID_) const;
    [[nodiscard]] _ETextDBCreateStatus GetCreateStatus() const noexcept { return home_._GetCreateStatus(); }
    // The text of the id. Without one ("" in release mode as it stood before a lazy
    // creation, else nothing): no store, no entry, or an entry that does not decrypt,
    // which is reported once per id on the standard output instead of raising.
    [[nodiscard]] std::optional<std::string> GetText(_EFwPhraseID fwTxtID_);
    // The same for an argument that is no text id (typeName_ is its type's name).
    [[nodiscard]] std::optional<std::string> GetTextOfForeign(std::string_view typeName_);
    [[nodiscard]] bool _isReleaseMode() const noexcept { return relMode_.load(std::memory_order_acquire); }
    [[nodiscard]] std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> _GetDBTimestamps() const noexcept;
    // Blocks, detached, while another thread creates or destroys; prints what the store
    // has to say after the lock is released.
    [[nodiscard]] bool _CreateDB(bool bRelMode_ = true, bool bReCreate_ = false) VELMOR_EXCLUDES(createMtx_, mtx_);
    void _DestroyDB() VELMOR_EXCLUDES(createMtx_, mtx_);
    // (root directory, installed) or nothing when the package root is not where expected.
    [[nodiscard]] std::optional<std::pair<std::string, bool>> _GetVelmorRootAbsPath() const VELMOR_EXCLUDES(mtx_);
    // Decrypts one stored entry of the id; nothing when it does not decrypt.
    [[nodiscard]] const _TextCipherKeys& _cipherKeys() const noexcept { return keys_; }
    [[nodiscard]] _ETextDecodeError _HexDecode(_EFwPhraseID fwTxtID_, std::string_view hexTxt_, std::string& out_) const;

private:
    [[nodiscard]] const _FwTextDB* _Store() const noexcept { return current_.load(std::memory_order_acquire); }
    [[nodiscard]] const _FwTextDB* _StoreCreatingIfIdle();
    [[nodiscard]] bool _CreateDBLocked(bool bRelMode_, bool bReCreate_, _TDBLines& lines_)
        VELMOR_REQUIRES(createMtx_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> _Decrypted(_EFwPhraseID fwTxtID_, const char* entry_);
    template <class Fetch>
    [[nodiscard]] std::optional<std::string> _Lookup(_EFwPhraseID decryptAs_, Fetch&& fetch_);
    void _NoteFirstFetch() noexcept;

    _TextDBHome& home_;
    const _TextCipherKeys& keys_;
    std::atomic<bool> relMode_{true};
    static constexpr std::int64_t kUnset = -1;
    std::atomic<std::int64_t> firstFetchUs_{kUnset};
    std::atomic<std::int64_t> createUs_{kUnset};
    std::atomic<bool> undecryptable_[_kFwPhraseIdCount] = {};  // ids already reported unreadable
    std::mutex createMtx_;    // serialises creation and destruction; waiters detach, nothing prints under it
    // Lookups read the store through a plain pointer, so many threads never contend
    // on a reference count; every store the engine held is kept, so none dies under a reader.
    std::atomic<const _FwTextDB*> current_{nullptr};
    mutable std::mutex mtx_ VELMOR_ACQUIRED_AFTER(createMtx_);  // bookkeeping only; guards the members below
    std::vector<std::shared_ptr<_FwTextDB>> kept_ VELMOR_GUARDED_BY(mtx_);
    std::string moduleFile_ VELMOR_GUARDED_BY(mtx_);
    _ForkResetEntry createMtxForkReset_{createMtx_};
    _ForkResetEntry mtxForkReset_{mtx_};
};

// The system's text lookups. C++ callers format what they get, so a missing text is "".
class _FwTDbCore {
public:
    [[nodiscard]] static std::string GetText(_EFwPhraseID fwTxtID_) {
        return _TextEngine::Process().GetText(fwTxtID_).value_or(std::string());
    }
};

}  // namespace velmor
