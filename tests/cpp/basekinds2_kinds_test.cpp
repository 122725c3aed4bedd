// The kinds of basekinds2 as C++ callers use them: the atomic integer from many
// threads, the serializer without a Python face, and the profile keys' fallback.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_atomic.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

TEST(AtomicInteger, IncrementsFromCppThreadsEachGetAValueOfTheirOwn) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    velmor::_AtomicInteger cell(nb::int_(10));
    std::vector<std::vector<long long>> seen(kThreads);
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i) {
        for (int k = 0; k < kPerThread; ++k) seen[i].push_back(nb::cast<long long>(cell.Increment()));
    });
    std::set<long long> distinct;
    for (const auto& values : seen) distinct.insert(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(nb::cast<long long>(cell.value()), 10 + kThreads * kPerThread);
}

TEST(SerDes, FileRoundTripWithoutAPythonFace) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmor-serdes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string file = (dir / "sub" / "dumps.pkl").string();
    {
        velmor::_SerDes serdes(nb::str(file.c_str()));
        EXPECT_TRUE(serdes.SerializeToFile(nb::int_(1), false));
        EXPECT_TRUE(serdes.SerializeToFile(nb::str("two"), true));
        EXPECT_EQ(nb::cast<int>(serdes.DeserializeFromFile(false)), 1);
        EXPECT_EQ(nb::cast<std::string>(serdes.DeserializeFromFile(false)), "two");
        EXPECT_TRUE(serdes.DeserializeFromFile(false).is_none());
        EXPECT_EQ(serdes.ToString(), "SerDes[binary=True, file=" + file + "]");
        serdes.CleanUp();
        EXPECT_TRUE(serdes.filePath().is_none());
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(velmor::_SerDes::_PPVersion(), nb::cast<int>(nb::module_::import_("pickle").attr("HIGHEST_PROTOCOL")));
}

TEST(ProfileAttrKeys, MissingTextsFallBackToThePlainKeys) {
    const velmor::_ProfileAttrKeys keys =
        velmor::_ProfileAttrKeys::Fetch([](velmor::_EFwPhraseID) { return std::string(); });
    const std::set<std::string> all{keys.args,     keys.autoStartEnclosedPyThread, keys.enclosedPyThread, keys.kwargs,
                                    keys.taskName, keys.taskRights,                keys.taskID};
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(keys.taskID, "taskID");
    EXPECT_EQ(velmor::_AbsFwProfile::_AttrKeys().taskName, "taskName");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
