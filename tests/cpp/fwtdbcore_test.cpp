// The text database: cipher, store status machine and lookup engine.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphrasedef.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_EFwPhraseID;
using velmor::_ETextDBCreateStatus;
using velmor::_ETextDecodeError;
using velmor::_TextCipherKeys;
using velmor::_TextDBHome;
using velmor::_TextEngine;

constexpr const char* kSourceTexts[] = {
#define VELMOR_PHRASE(name, argc, text) text,
#define VELMOR_NAME_PHRASE(id_, kind_)
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrases.def"
#undef VELMOR_PHRASE
#undef VELMOR_NAME_PHRASE
};

constexpr _TextCipherKeys kTestKeys = {.key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                                       .nonceBase = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
                                       .nonceOffset = 0x1234};

// Printing goes through the interpreter while attached; detached it goes to fd 1,
// which GoogleTest can capture.
std::string PrintedBy(const std::function<void()>& action_) {
    velmor::_DetachScope detached;
    testing::internal::CaptureStdout();
    action_();
    return testing::internal::GetCapturedStdout();
}

TEST(TextCipher, NonceIsBaseThenOffsetPlusIdBigEndian) {
    const auto first = velmor::_MakeTextNonce(kTestKeys, 0);
    const auto last = velmor::_MakeTextNonce(kTestKeys, 816);
    EXPECT_EQ(first[0], 0xA0);
    EXPECT_EQ(first[7], 0xA7);
    EXPECT_EQ((std::vector<int>(first.begin() + 8, first.end())), (std::vector<int>{0, 0, 0x12, 0x34}));
    EXPECT_EQ((std::vector<int>(last.begin() + 8, last.end())), (std::vector<int>{0, 0, 0x15, 0x64}));
}

TEST(TextCipher, DecryptsWhatWasEnciphered) {
    struct Case { const char* name; std::string text; };
    const Case cases[] = {{"Plain", "Task {0} started."}, {"Empty", ""}, {"Unicode", "\xe2\x80\x93 \xc3\xa9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hex = velmor::_EncryptText(kTestKeys, 42, c.text);
        std::string out;
        ASSERT_EQ(velmor::_DecryptText(kTestKeys, 42, hex, out), _ETextDecodeError::eNone);
        EXPECT_EQ(out, c.text);
        for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        ASSERT_EQ(velmor::_DecryptText(kTestKeys, 42, hex, out), _ETextDecodeError::eNone);
        EXPECT_EQ(out, c.text);
    }
    EXPECT_EQ(velmor::_EncryptText(kTestKeys, 0, "").size(), 32u);  // the tag alone
}

TEST(TextCipher, RefusesWhatDoesNotDecrypt) {
    const std::string hex = velmor::_EncryptText(kTestKeys, 7, "some text");
    std::string flipped = hex;
    flipped[3] = flipped[3] == '0' ? '1' : '0';
    struct Case { const char* name; int id; std::string hex; _ETextDecodeError expected; };
    const Case cases[] = {
        {"OtherId", 8, hex, _ETextDecodeError::eBadTag},
        {"DigitChanged", 7, flipped, _ETextDecodeError::eBadTag},
        {"NotHex", 7, "zz" + hex, _ETextDecodeError::eBadHex},
        {"OddDigits", 7, hex + "0", _ETextDecodeError::eBadHex},
        {"ShorterThanTag", 7, hex.substr(0, 10), _ETextDecodeError::eBadTag},
        {"NotUtf8", 7, velmor::_EncryptText(kTestKeys, 7, "\xff\xfe"), _ETextDecodeError::eBadUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(velmor::_DecryptText(kTestKeys, c.id, c.hex, out), c.expected);
    }
}

TEST(TextDatabase, EveryBuiltEntryGivesBackItsSourceText) {
    const auto table = velmor::_FwPhraseDefineTable();
    ASSERT_EQ(table.size(), std::size(kSourceTexts));
    ASSERT_EQ(static_cast<int>(table.size()), velmor::_kFwPhraseIdCount);
    for (std::size_t v = 0; v < table.size(); ++v) {
        std::string out;
        ASSERT_EQ(_TextEngine::Process()._HexDecode(static_cast<_EFwPhraseID>(v), table[v], out), _ETextDecodeError::eNone) << v;
        EXPECT_EQ(out, kSourceTexts[v]) << v;
    }
}

// Tables the store can be built from, enciphered with the process keys.
std::vector<const char*>& OwnedTable(std::vector<std::string>& storage_, std::vector<const char*>& table_, std::size_t size_,
                                     bool withInvalidText_) {
    if (table_.empty()) {
        for (std::size_t v = 0; v < size_; ++v)
            storage_.push_back(velmor::_EncryptText(_TextEngine::Process()._cipherKeys(), static_cast<int>(v), kSourceTexts[v]));
        for (const std::string& entry : storage_) table_.push_back(entry.c_str());
        if (!withInvalidText_) table_[0] = nullptr;
    }
    return table_;
}
std::span<const char* const> FullTable() {
    static std::vector<std::string> storage;
    static std::vector<const char*> table;
    return OwnedTable(storage, table, std::size(kSourceTexts), true);
}
std::span<const char* const> TableWithoutLastId() {
    static std::vector<std::string> storage;
    static std::vector<const char*> table;
    return OwnedTable(storage, table, std::size(kSourceTexts) - 1, true);
}
std::span<const char* const> TableWithoutInvalidText() {
    static std::vector<std::string> storage;
    static std::vector<const char*> table;
    return OwnedTable(storage, table, std::size(kSourceTexts), false);
}

constexpr const char* kSingleton = "[FwTDB] Violation against singleton of text DB.\n\n";
constexpr const char* kNoRetry = "[FwTDB] Violation against no-retry of failed attempts to create text DB.\n\n";
constexpr const char* kNoRecreate = "[FwTDB] Violation against no-recreation after destroy text DB.\n\n";
constexpr const char* kFatal = "[FwTDB] Unexpected fatal error while trying to create text DB.\n\n";
constexpr const char* kFailed = "[FwTDB] Failed to create text DB.\n\n";

enum class _Op { eCreate, eReCreate, eDestroy };
struct StoreCase {
    const char* name;
    velmor::_PhraseTableProvider provider;
    std::vector<_Op> before;   // brings the home into the status under test
    _Op op;
    std::string printed;
    bool storeReturned;
    _ETextDBCreateStatus after;
};

class TextStoreStatus : public testing::TestWithParam<StoreCase> {};

TEST_P(TextStoreStatus, PrintsReturnsAndMovesAsTheGuardsSay) {
    const StoreCase& c = GetParam();
    _TextDBHome home(c.provider);
    auto run = [&](_Op op) {
        return op == _Op::eDestroy ? (home._DestroyDB(), nullptr) : home._CreateDB(true, op == _Op::eReCreate);
    };
    (void)PrintedBy([&] { for (_Op op : c.before) (void)run(op); });
    std::shared_ptr<velmor::_FwTextDB> store;
    EXPECT_EQ(PrintedBy([&] { store = run(c.op); }), c.printed);
    EXPECT_EQ(store != nullptr, c.storeReturned);
    EXPECT_EQ(home._GetCreateStatus(), c.after);
}

using enum _Op;
const StoreCase kStoreCases[] = {
    {"IdleCreates", &FullTable, {}, eCreate, "", true, _ETextDBCreateStatus::eTDBCreated},
    {"CreatedKeepsSingleton", &FullTable, {eCreate}, eReCreate, kSingleton, true, _ETextDBCreateStatus::eTDBCreated},
    {"MissingInvalidTextFails", &TableWithoutInvalidText, {}, eCreate, std::string(kFatal) + kFailed, false,
     _ETextDBCreateStatus::eTDBFailed},
    {"FailedNeverRetries", &TableWithoutInvalidText, {eCreate}, eReCreate, std::string(kNoRetry) + kFailed, false,
     _ETextDBCreateStatus::eTDBFailed},
    {"DestroyedRefusesPlainCreate", &FullTable, {eCreate, eDestroy}, eCreate, std::string(kNoRecreate) + kFailed, false,
     _ETextDBCreateStatus::eTDBDestroyed},
    {"DestroyedRecreatesOnRequest", &FullTable, {eCreate, eDestroy}, eReCreate, "", true, _ETextDBCreateStatus::eTDBCreated},
    {"DestroyBeforeCreationDoesNothing", &FullTable, {}, eDestroy, "", false, _ETextDBCreateStatus::eTDBIdle},
    {"DestroyAfterFailureKeepsFailed", &TableWithoutInvalidText, {eCreate}, eDestroy, "", false,
     _ETextDBCreateStatus::eTDBFailed},
};
INSTANTIATE_TEST_SUITE_P(Table, TextStoreStatus, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& p) { return std::string(p.param.name); });

TEST(TextStore, ConstructionGivesTheNewSingletonOrAnInvalidStore) {
    _TextDBHome home(&FullTable);
    std::shared_ptr<velmor::_FwTextDB> created;
    std::shared_ptr<velmor::_FwTextDB> refused;
    EXPECT_EQ(PrintedBy([&] { created = home._Construct(); }), "");
    EXPECT_EQ(PrintedBy([&] { refused = home._Construct(false, true); }), kSingleton);  // the failed line is _CreateDB's
    ASSERT_TRUE(created && refused);
    EXPECT_TRUE(created->_isValid());
    EXPECT_EQ(created->_dbSize(), velmor::_kFwPhraseIdCount);
    EXPECT_FALSE(refused->_isValid());
    EXPECT_EQ(refused->_dbSize(), 0);
    EXPECT_FALSE(refused->_fwTextList().has_value());
    EXPECT_EQ(PrintedBy([&] { EXPECT_EQ(home._CreateDB(), created); }), kSingleton);
    EXPECT_EQ(home._GetCreateStatus(), _ETextDBCreateStatus::eTDBCreated);
}

TEST(TextStore, ShortTableMissesItsLastIds) {
    _TextDBHome home(&TableWithoutLastId);
    const auto store = home._CreateDB();
    ASSERT_NE(store, nullptr);
    const auto last = static_cast<_EFwPhraseID>(velmor::_kFwPhraseIdCount - 1);
    EXPECT_EQ(store->_dbSize(), velmor::_kFwPhraseIdCount - 1);
    EXPECT_FALSE(store->_IsFwTextAvailable(last));
    EXPECT_TRUE(store->_IsFwTextAvailable(_EFwPhraseID::eInvalidText));
    const char* entry = nullptr;
    EXPECT_EQ(PrintedBy([&] { entry = store->_GetFwText(last); }),
              std::string("[FwTDB] Missing text for passed in id: ") + std::string(velmor::_FwPhraseIdCompactName(last)) + "\n\n");
    EXPECT_EQ(entry, nullptr);
}

TEST(TextStore, HeldStoreIsInvalidAfterDestroy) {
    _TextDBHome home(&FullTable);
    const auto store = home._CreateDB();
    home._DestroyDB();
    EXPECT_FALSE(store->_fwTextList().has_value());
    EXPECT_EQ(store->_dbSize(), 0);
    EXPECT_FALSE(store->_IsFwTextAvailable(_EFwPhraseID::eInvalidText));
    EXPECT_EQ(store->_GetFwText(_EFwPhraseID::eInvalidText), nullptr);
}

TEST(TextStore, ForeignIdGivesInvalidTextOnlyInReleaseMode) {
    for (const bool relMode : {true, false}) {
        SCOPED_TRACE(relMode);
        _TextDBHome home(&FullTable);
        const auto store = home._CreateDB(relMode);
        const char* entry = nullptr;
        EXPECT_EQ(PrintedBy([&] { entry = store->_GetFwTextOfForeign("int"); }), "[FwTDB] Invalid fw text id object: int\n\n");
        EXPECT_EQ(entry, relMode ? FullTable()[0] : nullptr);
    }
}

// An engine over its own home, whose module file lies four levels below rootName_.
class TextEngineTest : public testing::Test {
protected:
    void Build(velmor::_PhraseTableProvider provider_, const std::string& rootName_, const std::string& parentName_) {
        dir_ = std::filesystem::temp_directory_path() / ("velmor-tdb-" + std::to_string(::getpid()) + "-" + parentName_);
        const auto moduleDir = dir_ / parentName_ / rootName_ / "_zoln" / "_rfw" / "fwtdb";
        std::filesystem::create_directories(moduleDir);
        home_ = std::make_unique<_TextDBHome>(provider_);
        engine_ = std::make_unique<_TextEngine>(*home_, _TextEngine::Process()._cipherKeys());
        engine_->_SetModuleFile((moduleDir / "fwtdbcore.so").string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::unique_ptr<_TextDBHome> home_;
    std::unique_ptr<_TextEngine> engine_;
};

TEST_F(TextEngineTest, FirstLookupCreatesLazilyWithTheInstallFlagAsReleaseMode) {
    Build(&FullTable, "velmorrte", "site-packages");
    EXPECT_EQ(engine_->_GetDBTimestamps(), std::pair(std::optional<std::int64_t>(), std::optional<std::int64_t>()));
    EXPECT_FALSE(engine_->IsTextAvailable(_EFwPhraseID::eMisc_Main));
    EXPECT_EQ(engine_->GetCreateStatus(), _ETextDBCreateStatus::eTDBIdle);
    EXPECT_EQ(engine_->GetText(_EFwPhraseID::eMisc_Main), kSourceTexts[static_cast<int>(_EFwPhraseID::eMisc_Main)]);
    const auto [firstFetch, created] = engine_->_GetDBTimestamps();
    ASSERT_TRUE(firstFetch && created);
    EXPECT_LE(*firstFetch, *created);
    EXPECT_TRUE(engine_->_isReleaseMode());  // installed: another parent than the build tree's
    EXPECT_TRUE(engine_->_CreateDB(false));  // already created: nothing changes
    EXPECT_TRUE(engine_->_isReleaseMode());
}

TEST_F(TextEngineTest, DestroyedDatabaseAnswersTheDefaultUntilRecreatedOnRequest) {
    Build(&FullTable, "velmorrte", "py");
    ASSERT_TRUE(engine_->_CreateDB(true));
    const auto firstCreate = engine_->_GetDBTimestamps().second;
    engine_->_DestroyDB();
    EXPECT_EQ(engine_->GetText(_EFwPhraseID::eMisc_Main), "");
    EXPECT_EQ(engine_->GetCreateStatus(), _ETextDBCreateStatus::eTDBDestroyed);
    EXPECT_FALSE(engine_->_CreateDB(true));
    const auto firstFetch = engine_->_GetDBTimestamps().first;
    EXPECT_TRUE(engine_->_CreateDB(true, true));
    EXPECT_EQ(engine_->_GetDBTimestamps().first, firstFetch);
    EXPECT_GE(engine_->_GetDBTimestamps().second, firstCreate);
    EXPECT_EQ(engine_->GetText(_EFwPhraseID::eMisc_Main), kSourceTexts[static_cast<int>(_EFwPhraseID::eMisc_Main)]);
}

TEST_F(TextEngineTest, FailedCreationAnswersTheDefaultForGood) {
    Build(&TableWithoutInvalidText, "velmorrte", "py");
    (void)PrintedBy([&] { EXPECT_EQ(engine_->GetText(_EFwPhraseID::eMisc_Main), ""); });
    EXPECT_EQ(engine_->GetCreateStatus(), _ETextDBCreateStatus::eTDBFailed);
    EXPECT_FALSE(engine_->_CreateDB(true, true));
    EXPECT_EQ(engine_->GetText(_EFwPhraseID::eMisc_Main), std::nullopt);  // the lazy creation turned release mode off
}

TEST_F(TextEngineTest, UnexpectedRootTurnsReleaseModeOff) {
    Build(&TableWithoutLastId, "elsewhere", "py");
    const auto last = static_cast<_EFwPhraseID>(velmor::_kFwPhraseIdCount - 1);
    std::optional<std::string> text;
    const std::string printed = PrintedBy([&] { text = engine_->GetText(last); });
    EXPECT_EQ(printed.rfind("Unexpected path while trying to identify vmo root path: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("  vs. velmorrte\n"), std::string::npos) << printed;
    EXPECT_EQ(text, "");              // the default was fixed before the creation
    (void)PrintedBy([&] { text = engine_->GetText(last); });
    EXPECT_EQ(text, std::nullopt);    // and is None from then on
}

// What a failed creation prints reaches sys.stdout once the creation lock is free again:
// a stream that calls back into the engine, or a slow one, must not hold up every creator.
TEST_F(TextEngineTest, FailedCreationPrintsAfterReleasingItsLock) {
    Build(&TableWithoutInvalidText, "velmorrte", "py");
    constexpr auto kLockWait = std::chrono::seconds(5);  // a free lock is taken at once
    std::vector<std::future<bool>> probes;  // outlive the writes: a probe held up ends only after them
    std::vector<bool> lockFree;
    const nb::object write = nb::cpp_function([&](nb::handle) {
        // The probe runs no Python: on a failed database the engine answers at once.
        probes.push_back(std::async(std::launch::async, [this] { return engine_->_CreateDB(true); }));
        lockFree.push_back(probes.back().wait_for(kLockWait) == std::future_status::ready);
    });
    const nb::object stream = nb::module_::import_("types").attr("SimpleNamespace")(
        nb::arg("write") = write, nb::arg("flush") = nb::cpp_function([] {}));
    const nb::module_ sys = nb::module_::import_("sys");
    const nb::object saved = sys.attr("stdout");
    sys.attr("stdout") = stream;
    const std::optional<std::string> text = engine_->GetText(_EFwPhraseID::eMisc_Main);
    sys.attr("stdout") = saved;
    for (std::future<bool>& probe : probes)
        EXPECT_FALSE(probe.get());  // failed for good
    EXPECT_EQ(text, "");
    EXPECT_EQ(lockFree, std::vector<bool>(2, true));  // the unexpected-fatal-error line, then the failed line
}

std::span<const char* const> TableWithTamperedMain() {
    static std::vector<std::string> storage;
    static std::vector<const char*> table;
    if (table.empty()) {
        table.assign(FullTable().begin(), FullTable().end());
        storage.emplace_back(table[static_cast<int>(_EFwPhraseID::eMisc_Main)]);
        storage.back()[0] = storage.back()[0] == '0' ? '1' : '0';
        table[static_cast<int>(_EFwPhraseID::eMisc_Main)] = storage.back().c_str();
    }
    return table;
}

TEST_F(TextEngineTest, UnreadableEntryIsReportedOnceAndAnsweredAsMissing) {
    Build(&TableWithTamperedMain, "velmorrte", "site-packages");
    std::optional<std::string> text;
    EXPECT_EQ(PrintedBy([&] { text = engine_->GetText(_EFwPhraseID::eMisc_Main); }),
              "[FwTDB] Unreadable text for id: Misc_Main (authentication failed)\n\n");
    EXPECT_EQ(text, "");
    EXPECT_EQ(PrintedBy([&] { text = engine_->GetText(_EFwPhraseID::eMisc_Main); }), "");
    EXPECT_EQ(text, "");
    EXPECT_EQ(engine_->GetText(_EFwPhraseID::eInvalidText), kSourceTexts[0]);  // the rest reads on
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
