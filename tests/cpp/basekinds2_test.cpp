// The object bases written in C++: the clean-up protocol with virtual hooks, the count
// of objects destroyed unreleased, the owner-protected base and the names' fallback.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AOCommon;
using velmor::_EAOHook;
using velmor::_EFwErrorCode;
using velmor::test::ReportCapture;

// A capture that starts once the names are fetched: the first fetch of the process
// creates the text database, which prints lines of its own.
struct NamesFetched {
    NamesFetched() { (void)_AOCommon::_Names(); }
};
class NamedCapture : private NamesFetched, public ReportCapture {};

// The line a fatal report of code_ leaves in a capture.
std::string Fatal(_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}

// Provides the hooks it is given and logs their calls.
class _Sample : public velmor::_ProtAbsSlotsObject {
public:
    _Sample(std::vector<_EAOHook> hooks_, bool bBanCleanup_ = false, long long ppass_ = 7)
        : _ProtAbsSlotsObject(ppass_, bBanCleanup_), hooks_(std::move(hooks_)) {}

    bool _HasHook(_EAOHook hook_) const noexcept override {
        return std::find(hooks_.begin(), hooks_.end(), hook_) != hooks_.end();
    }
    void _CleanUp() override {
        calls.push_back("_CleanUp");
        if (bThrow)
            throw std::runtime_error("hook");
    }
    void _CleanUpByOwnerRequest() override { calls.push_back("_CleanUpByOwnerRequest"); }
    std::string _ToString() override { return "sample"; }

    std::vector<std::string> calls;
    bool bThrow = false;

private:
    std::vector<_EAOHook> hooks_;
};

constexpr _EAOHook kAllHooks[] = {_EAOHook::eCleanUp, _EAOHook::eCleanUpByOwnerRequest, _EAOHook::eToString};

TEST(AbsSlotsObject, CleanUpRunsTheHookOnceAndResetAllowsAnother) {
    _Sample obj({std::begin(kAllHooks), std::end(kAllHooks)});
    obj.CleanUp();
    obj.CleanUp();
    EXPECT_TRUE(obj._isCleanedUp());
    obj.ResetCleanupFlag();
    obj.CleanUp();
    EXPECT_EQ(obj.calls, (std::vector<std::string>{"_CleanUp", "_CleanUp"}));
}

TEST(AbsSlotsObject, RaisingHookLeavesTheObjectCleaned) {
    _Sample obj({_EAOHook::eCleanUp});
    obj.bThrow = true;
    EXPECT_THROW(obj.CleanUp(), std::runtime_error);
    EXPECT_TRUE(obj._isCleanedUp());
    obj.CleanUp();
    EXPECT_EQ(obj.calls.size(), 1u);
}

TEST(AbsSlotsObject, DestructionCountsOnlyActiveObjects) {
    const auto before = _AOCommon::_GetTotalNumMissingManagedCleanup();
    { _Sample active({}); }
    {
        _Sample cleaned({});
        cleaned._SetCleanedUpFlag(true);
    }
    EXPECT_EQ(_AOCommon::_GetTotalNumMissingManagedCleanup(), before + 1);
}

TEST(AbsSlotsObject, ToStringAnswersTheHookOrTheEmptyTextAfterAReport) {
    NamedCapture capture;
    _Sample withHook({_EAOHook::eToString});
    _Sample without({});
    EXPECT_EQ(withHook.ToString(), "sample");
    EXPECT_EQ(without.ToString(), "");
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Fatal(_EFwErrorCode::VFE_00471)});
}

TEST(AbsSlotsObject, NamedCleanUpRefusesAnyNameButTheOwnerHook) {
    NamedCapture capture;
    _Sample byStd({std::begin(kAllHooks), std::end(kAllHooks)});
    _AOCommon::CleanUp(byStd, _AOCommon::_Names().cleanUp);
    EXPECT_TRUE(byStd._isCleanedUp());
    EXPECT_TRUE(byStd.calls.empty());
    _Sample byOwner({std::begin(kAllHooks), std::end(kAllHooks)});
    _AOCommon::CleanUp(byOwner, _AOCommon::_Names().cleanUpByOwnerRequest);
    EXPECT_EQ(byOwner.calls, (std::vector<std::string>{"_CleanUpByOwnerRequest"}));
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Fatal(_EFwErrorCode::VFE_00473)});
}

struct ProtCase {
    const char* name;
    bool bBanned;
    std::vector<_EAOHook> hooks;
    std::optional<long long> ownerPass;  // none: CleanUp() instead of the owner's request
    bool expectCleaned;
    std::vector<std::string> expectCalls;
    bool expectPassKept;
};

const ProtCase kProtCases[] = {
    {"BannedIgnoresCleanUp", true, {_EAOHook::eCleanUp}, std::nullopt, false, {}, true},
    {"UnbannedCleansUp", false, {_EAOHook::eCleanUp}, std::nullopt, true, {"_CleanUp"}, true},
    {"UnbannedWithoutHookStaysActive", false, {}, std::nullopt, false, {}, true},
    {"OwnerReleasesBanned", true, {_EAOHook::eCleanUpByOwnerRequest}, 7, true, {"_CleanUpByOwnerRequest"}, false},
    {"WrongPassChangesNothing", true, {_EAOHook::eCleanUpByOwnerRequest}, 8, false, {}, true},
};

class ProtAbsSlotsObject : public testing::TestWithParam<ProtCase> {};

TEST_P(ProtAbsSlotsObject, ReleasesAsBanAndPassAllow) {
    const ProtCase& c = GetParam();
    _Sample obj(c.hooks, c.bBanned);
    if (c.ownerPass)
        obj.CleanUpByOwnerRequest(c.ownerPass);
    else
        obj.CleanUp();
    EXPECT_EQ(obj._isCleanedUp(), c.expectCleaned);
    EXPECT_EQ(obj.calls, c.expectCalls);
    EXPECT_EQ(obj._myPPass().has_value(), c.expectPassKept);
    obj._SetCleanedUpFlag(true);  // not counted
}

INSTANTIATE_TEST_SUITE_P(Table, ProtAbsSlotsObject, testing::ValuesIn(kProtCases),
                         [](const testing::TestParamInfo<ProtCase>& p) { return std::string(p.param.name); });

TEST(ProtAbsSlotsObject, ReleasedObjectIgnoresAFurtherRequest) {
    _Sample obj({_EAOHook::eCleanUpByOwnerRequest}, true);
    obj.CleanUpByOwnerRequest(7);
    obj.ResetCleanupFlag();
    obj.CleanUpByOwnerRequest(7);
    EXPECT_EQ(obj.calls.size(), 1u);
    EXPECT_FALSE(obj._isCUB().has_value());
    obj._SetCleanedUpFlag(true);
}

TEST(AONames, MissingTextsFallBackToThePlainNames) {
    const velmor::_AONames missing = velmor::_AONames::Fetch([](velmor::_EFwPhraseID) { return std::string(); });
    EXPECT_EQ(missing.cleanedUp, "_bCleanedUp");
    EXPECT_EQ(missing.cleanUpByOwnerRequest, "_CleanUpByOwnerRequest");
    EXPECT_EQ(missing.cleanUp, "_CleanUp");
    EXPECT_EQ(missing.toString, "_ToString");
    const velmor::_AONames given = velmor::_AONames::Fetch([](velmor::_EFwPhraseID) { return std::string("x"); });
    EXPECT_EQ(given.cleanUp, "x");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
