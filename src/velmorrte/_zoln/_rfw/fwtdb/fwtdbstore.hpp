#pragma once
// The text store: the one in-memory copy of the enciphered text table, kept per
// home (the process has one home; tests make their own). It never decrypts and
// never raises: refusals show in results, the status and "[FwTDB] " lines.
// Thread-safe: creation and destruction serialise on the home's mutex; lookups
// read lists that do not change while the store lives.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

#define VELMOR_TEXT_DB_CREATE_STATUSES(X) X(eTDBIdle, 0) X(eTDBCreated, 1) X(eTDBFailed, 2) X(eTDBDestroyed, 3)
VELMOR_ENUM_CLASS(_ETextDBCreateStatus, int, VELMOR_TEXT_DB_CREATE_STATUSES)

// Prints msg_ and a line feed on the standard output (sys.stdout while attached).
void _TDBPrint(std::string_view msg_);

// Lines decided under a lock and printed, each through _TDBPrint, once it is released:
// printing calls into Python, which may come back for a text or a creation.
using _TDBLines = std::vector<std::string_view>;
void _TDBPrint(const _TDBLines& lines_);

// The enciphered table by id value; null for an id without an entry.
using _PhraseTableProvider = std::span<const char* const> (*)();

class _TextDBHome;

class _FwTextDB {
public:
    [[nodiscard]] bool _isValid() const noexcept { return valid_.load(std::memory_order_acquire); }
    // The stored entries (null: no entry), or nothing once invalid.
    [[nodiscard]] std::optional<std::vector<const char*>> _fwTextList() const;
    [[nodiscard]] int _dbSize() const noexcept { return _isValid() ? size_ : 0; }
    [[nodiscard]] bool _isReleaseMode() const noexcept { return relMode_; }

    [[nodiscard]] bool _IsFwTextAvailable(_EFwPhraseID fwTxtID_) const noexcept;
    // The stored entry, or null (invalid store, no entry: then the missing-text line).
    [[nodiscard]] const char* _GetFwText(_EFwPhraseID fwTxtID_) const;
    // For an argument that is no text id: prints the invalid-object line; in release
    // mode answers the entry of eInvalidText, else null.
    [[nodiscard]] const char* _GetFwTextOfForeign(std::string_view typeName_) const;
    void _Destroy(bool onFailure_ = false);

private:
    friend class _TextDBHome;
    _FwTextDB(_TextDBHome& home_, bool relMode_, std::span<const char* const> table_);

    _TextDBHome& home_;
    const bool relMode_;
    std::vector<const char*> texts_;   // by id value; kept until the store dies, so readers never race a destroy
    std::vector<int> missing_;         // id values without an entry, ascending
    int size_ = 0;
    std::atomic<bool> valid_{false};
};

// The class-level state of the store: status, singleton and table provider.
class _TextDBHome {
public:
    explicit _TextDBHome(_PhraseTableProvider provider_);
    static _TextDBHome& Process();

    [[nodiscard]] _ETextDBCreateStatus _GetCreateStatus() const noexcept { return status_.load(std::memory_order_acquire); }
    // Constructs a store under the guards: the new singleton, or an invalid store when
    // the guards refuse or the table lacks the entry of eInvalidText. Adds the lines to
    // print to lines_; the form without them prints them itself.
    [[nodiscard]] std::shared_ptr<_FwTextDB> _Construct(bool bRelMode_, bool bReCreate_, _TDBLines& lines_)
        VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_FwTextDB> _Construct(bool bRelMode_ = true, bool bReCreate_ = false)
        VELMOR_EXCLUDES(mtx_);
    // Constructs a store under the guards and returns the singleton (null when refused or
    // failed). Lines as for _Construct.
    [[nodiscard]] std::shared_ptr<_FwTextDB> _CreateDB(bool bRelMode_, bool bReCreate_, _TDBLines& lines_)
        VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_FwTextDB> _CreateDB(bool bRelMode_ = true, bool bReCreate_ = false)
        VELMOR_EXCLUDES(mtx_);
    void _DestroyDB() VELMOR_EXCLUDES(mtx_);

private:
    friend class _FwTextDB;
    void _Release(_FwTextDB& db_, bool onFailure_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _Refused(bool bReCreate_) VELMOR_REQUIRES(mtx_);
    [[nodiscard]] std::shared_ptr<_FwTextDB> _ConstructLocked(bool bRelMode_, bool bReCreate_, _TDBLines& lines_)
        VELMOR_REQUIRES(mtx_);

    const _PhraseTableProvider provider_;
    std::mutex mtx_;  // serialises creation and destruction
    std::atomic<_ETextDBCreateStatus> status_{_ETextDBCreateStatus::eTDBIdle};  // written under mtx_
    std::shared_ptr<_FwTextDB> singleton_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
