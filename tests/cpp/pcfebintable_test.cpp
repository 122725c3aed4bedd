// The foreign-error bin table over real error entries: invalid tables, one bin per
// other task in order, refusals with their reports, the pending list and clean-up.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfebintable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EErrorImpact;
using velmor::_ELogType;
using velmor::_ErrorJournal;
using velmor::_LogItem;
using velmor::_LogValue;
using velmor::_Mutex;
using velmor::_PcFEBinTable;
using R = velmor::_EErrBinOpResult;

constexpr long long kOwner = 7;

// The task decides which bin an entry goes to, while the unique ID tells apart successive entries
// of the same task.
std::shared_ptr<_ErrorJournal> Entry(long long task_, _ELogType t_, _EErrorImpact ei_, long long uid_) {
    auto e = _ErrorJournal::Create({.errLogType = t_, .errCode = 5, .taskID = task_, .shortMsg = "m"});
    e->_Adapt({.uniqueID = uid_});
    e->_SetErrorImpact(ei_);
    return velmor::test::ReleasedAtTestEnd(e);
}

std::string Code(velmor::_EFwErrorCode c_) {
    return "FTL " + std::to_string(velmor::toSInt(c_));
}

class PcFEBinTable : public testing::Test {
protected:
    void SetUp() override {
        (void)velmor::test::RunPython("pass");
        (void)table->ToString();  // creates the text database, which prints, before any capture
    }
    // Constructed with the fixture, so it is ready when SetUp asks for its text.
    std::shared_ptr<_PcFEBinTable> table = _PcFEBinTable::Create(kOwner, _Mutex::Create());
};

// Each row breaks one of two preconditions: textOwner true gives a text as owner ID with a proper
// mutex, false gives the integer owner with a null mutex.
struct BadCase {
    const char* name;
    bool textOwner;
    velmor::_EFwErrorCode report;
};
const BadCase kBadCases[] = {{"TextOwner", true, velmor::_EFwErrorCode::VFE_00511},
                             {"NoMutex", false, velmor::_EFwErrorCode::VFE_00512}};
class PcFEBinTableInvalid : public PcFEBinTable, public testing::WithParamInterface<BadCase> {};
TEST_P(PcFEBinTableInvalid, AnswersNeutrally) {
    const BadCase& c = GetParam();
    auto entry = Entry(9, _ELogType::FTL, _EErrorImpact::eByFatalError, 1);
    velmor::test::ReportCapture capture;
    // Create returns an object in both cases, so the calls below can go through it; the failure
    // shows in an owner ID that is none.
    auto bad = c.textOwner ? _PcFEBinTable::Create("x", _Mutex::Create()) : _PcFEBinTable::Create(kOwner, nullptr);
    EXPECT_TRUE(bad->ownerTaskID().isNone());
    EXPECT_TRUE(bad->isEmpty());
    EXPECT_FALSE(bad->GetAllPending().has_value());
    EXPECT_EQ(bad->AddForeginErrorEntry(entry), R::eErrBinOpResultInvalidObject);
    // Two lines in this order: the reason from Create, then VFE_00514 from the refused filing. The
    // reading calls in between add none.
    EXPECT_EQ(capture.Reports(), (std::vector{Code(c.report), Code(velmor::_EFwErrorCode::VFE_00514)}));
}
INSTANTIATE_TEST_SUITE_P(Table, PcFEBinTableInvalid, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST_F(PcFEBinTable, OneBinPerTaskAndTheOwnTaskRefused) {
    // A table with nothing pending answers with no list rather than an empty one, so callers have
    // to test has_value() before using it.
    EXPECT_FALSE(table->GetAllPending().has_value());
    auto fatal = Entry(9, _ELogType::FTL, _EErrorImpact::eByFatalError, 1);
    auto user = Entry(11, _ELogType::ERR, _EErrorImpact::eByUserError, 2);
    EXPECT_EQ(table->AddForeginErrorEntry(fatal), R::eErrBinOpResultEntryAdded);
    EXPECT_EQ(table->AddForeginErrorEntry(user), R::eErrBinOpResultEntryAdded);
    EXPECT_EQ(table->feeBinTableSize(), 2u);
    velmor::test::ReportCapture capture;
    // A duplicate is reported too, with VFE_00514 alone. The own task's entry adds its specific
    // VFE_00513 ahead of that, which makes three lines for the two calls.
    EXPECT_EQ(table->AddForeginErrorEntry(fatal), R::eErrBinOpResultDuplicateInsertion);
    EXPECT_EQ(table->AddForeginErrorEntry(Entry(kOwner, _ELogType::ERR, _EErrorImpact::eByUserError, 3)),
              R::eErrBinOpResultImplError);
    EXPECT_EQ(capture.Reports(), (std::vector{Code(velmor::_EFwErrorCode::VFE_00514),
                                              Code(velmor::_EFwErrorCode::VFE_00513),
                                              Code(velmor::_EFwErrorCode::VFE_00514)}));
    const auto pending = table->GetAllPending();
    ASSERT_TRUE(pending.has_value());
    // Without an argument the list is limited to fatal errors, so the user error of task 11 is
    // missing although its bin exists.
    EXPECT_EQ(*pending, (std::vector<std::shared_ptr<_LogItem>>{fatal}));
    // Reading does not use the entries up: a second call gives the same list.
    EXPECT_EQ(table->GetAllPending(), pending);
}

TEST_F(PcFEBinTable, LinkedEntryListedOnlyWhenNotFatalOnly) {
    auto linked = Entry(9, _ELogType::ERR, _EErrorImpact::eByUserError, 1);
    ASSERT_EQ(table->AddForeginErrorEntry(linked), R::eErrBinOpResultEntryAdded);
    // After linking, the entry is absent from the default list but still held, as the call with
    // false shows.
    linked->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
    EXPECT_FALSE(table->GetAllPending().has_value());
    ASSERT_TRUE(table->GetAllPending(false).has_value());
}

TEST_F(PcFEBinTable, ResolvedBinsAreDroppedAndReplacedAtTheEnd) {
    auto a = Entry(9, _ELogType::FTL, _EErrorImpact::eByFatalError, 1);
    auto b = Entry(11, _ELogType::FTL, _EErrorImpact::eByFatalError, 2);
    ASSERT_EQ(table->AddForeginErrorEntry(a), R::eErrBinOpResultEntryAdded);
    ASSERT_EQ(table->AddForeginErrorEntry(b), R::eErrBinOpResultEntryAdded);
    a->_UpdateErrorImpact(_EErrorImpact::eNoImpact);
    auto again = Entry(9, _ELogType::FTL, _EErrorImpact::eByFatalError, 3);
    // The bin of task 9 is not refilled in place. Its entry 1 is resolved, so the bin is dropped
    // and entry 3 gets a new one behind task 11, which gives the order 2, 3 below instead of 3, 2.
    EXPECT_EQ(table->AddForeginErrorEntry(again), R::eErrBinOpResultEntryAdded);
    EXPECT_TRUE(a->isInvalid());
    EXPECT_EQ(*table->GetAllPending(), (std::vector<std::shared_ptr<_LogItem>>{b, again}));
    b->_UpdateErrorImpact(_EErrorImpact::eNoImpact);
    again->_UpdateErrorImpact(_EErrorImpact::eNoImpact);
    EXPECT_FALSE(table->GetAllPending().has_value());
    // Checked after GetAllPending, which answers no list once both entries are resolved; by then
    // the bins are gone as well.
    EXPECT_EQ(table->feeBinTableSize(), 0u);
}

TEST_F(PcFEBinTable, CleanUpReleasesEveryBin) {
    auto a = Entry(9, _ELogType::FTL, _EErrorImpact::eByFatalError, 1);
    ASSERT_EQ(table->AddForeginErrorEntry(a), R::eErrBinOpResultEntryAdded);
    EXPECT_NE(table->ToString().find("size=1"), std::string::npos);
    // Reaches through the table to its bins and their entries: a becomes invalid though the test
    // never cleans it up itself. The table's text, which had "size=1" before, is empty from now
    // on.
    table->CleanUp();
    EXPECT_TRUE(a->isInvalid());
    EXPECT_TRUE(table->ownerTaskID().isNone());
    EXPECT_EQ(table->ToString(), "");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
