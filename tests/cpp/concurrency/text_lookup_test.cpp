// First text lookups from many threads at once: the lookup that creates the store
// lazily races the lookups that find it being created.
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrasedef.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwPhraseID;
using velmor::_TextDBHome;
using velmor::_TextEngine;

constexpr const char* kSourceTexts[] = {
#define VELMOR_PHRASE(name, argc, text) text,
#define VELMOR_NAME_PHRASE(id_, kind_)
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrases.def"
#undef VELMOR_PHRASE
#undef VELMOR_NAME_PHRASE
};

constexpr int kThreads = 8;
// Fresh engines give the race a new chance each round; the process engine has one.
constexpr int kFreshEngineRounds = 40;

// A module file four levels below a package root named as installed, so a lazy
// creation finds its root without printing.
class ScratchModuleFile {
public:
    ScratchModuleFile()
        : dir_(std::filesystem::temp_directory_path() / ("velmor-tdb-mt-" + std::to_string(::getpid()))) {
        const auto moduleDir = dir_ / "site-packages" / "velmorrte" / "_zoln" / "_rfw" / "fwtdb";
        std::filesystem::create_directories(moduleDir);
        path_ = (moduleDir / "fwtdbcore.so").string();
    }
    ~ScratchModuleFile() { std::filesystem::remove_all(dir_); }
    ScratchModuleFile(const ScratchModuleFile&) = delete;
    ScratchModuleFile& operator=(const ScratchModuleFile&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::string path_;
};

// Every thread first looks up the same id, which makes them all race the creation,
// then an id of its own.
void ExpectFirstLookupsAgree(const std::function<std::optional<std::string>(_EFwPhraseID)>& lookup_) {
    const _EFwPhraseID shared = _EFwPhraseID::eMisc_Main;
    std::vector<std::optional<std::string>> sharedText(kThreads), ownText(kThreads);
    auto ownId = [](int i) { return static_cast<_EFwPhraseID>(1 + i * (velmor::_kFwPhraseIdCount - 2) / kThreads); };
    velmor::test::RunTogether(kThreads, [&](int i) {
        sharedText[i] = lookup_(shared);
        ownText[i] = lookup_(ownId(i));
    });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sharedText[i], kSourceTexts[static_cast<int>(shared)]);
        EXPECT_EQ(ownText[i], kSourceTexts[static_cast<int>(ownId(i))]);
    }
}

TEST(TextLookup, FirstLookupsOfTheProcessFromManyThreadsAllGetTheirText) {
    ScratchModuleFile moduleFile;
    _TextEngine::Process()._SetModuleFile(moduleFile.path());
    ASSERT_EQ(_TextEngine::Process().GetCreateStatus(), velmor::_ETextDBCreateStatus::eTDBIdle);
    ExpectFirstLookupsAgree([](_EFwPhraseID id_) { return velmor::_FwTDbCore::GetText(id_); });
}

TEST(TextLookup, FirstLookupsOfFreshEnginesFromManyThreadsAllGetTheirText) {
    ScratchModuleFile moduleFile;
    for (int round = 0; round < kFreshEngineRounds; ++round) {
        SCOPED_TRACE(round);
        _TextDBHome home(&velmor::_FwPhraseDefineTable);
        _TextEngine engine(home, _TextEngine::Process()._cipherKeys());
        engine._SetModuleFile(moduleFile.path());
        ExpectFirstLookupsAgree([&](_EFwPhraseID id_) { return engine.GetText(id_); });
        if (HasFailure())
            return;
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
