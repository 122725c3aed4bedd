// The error bin over real error entries: registrability with its reports, filing,
// duplicates and overwrites, the pending-resolution check, first fatal clones, the text
// and the release of what the bin holds.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcerrorbin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EErrBinOpResult;
using velmor::_EErrorImpact;
using velmor::_ELogType;
using velmor::_ErrorJournal;
using velmor::_LogItem;
using velmor::_LogValue;
using velmor::_Mutex;
using velmor::_PcErrorBin;
using R = _EErrBinOpResult;

// The text test searches for the literal "owner=7", so a new number here has to be carried over to
// that string.
constexpr long long kOwner = 7;
constexpr long long kOther = 9;

// An empty ei_ skips _SetErrorImpact, so the entry reaches the bin with no impact ever set; the
// NoImpact row depends on that. The default uid_ is 1, so tests that tell two entries apart by
// unique ID have to pass their own.
std::shared_ptr<_ErrorJournal> Entry(long long task_, _ELogType t_ = _ELogType::ERR,
                                     std::optional<_EErrorImpact> ei_ = _EErrorImpact::eByUserError, long long uid_ = 1) {
    auto e = _ErrorJournal::Create({.errLogType = t_, .errCode = 5, .taskID = task_, .shortMsg = "m"});
    e->_Adapt({.uniqueID = uid_});
    if (ei_)
        e->_SetErrorImpact(*ei_);
    return velmor::test::ReleasedAtTestEnd(e);
}

// Rebuilds the text a ReportCapture holds for a fatal report: the prefix "FTL " and the numeric
// value of the code. A change to the report format has to be followed here.
std::string Code(velmor::_EFwErrorCode c_) {
    return "FTL " + std::to_string(velmor::toSInt(c_));
}

class PcErrorBin : public testing::Test {
protected:
    // Runs after the fixture's members are constructed, so ma already exists when this Python
    // statement is executed.
    void SetUp() override { (void)velmor::test::RunPython("pass"); }
    std::shared_ptr<_Mutex> ma = _Mutex::Create();
};

// The bin's owner is kOwner in every row; entryTask is the task the entry belongs to and binTask
// the one the bin is created for. When registrable is true the report is not read, which is why
// such rows leave it as {}.
struct RegCase {
    const char* name;
    long long entryTask;
    std::optional<_EErrorImpact> impact;
    _LogValue binTask;
    bool registrable;
    velmor::_EFwErrorCode report;
};
// Two rows differ from a good foreign bin just in the bin's task: a text "x" gives VFE_00508, and
// 11 against an entry of task 9 gives VFE_00509. The last row refuses an entry that is already
// linked when the bin is created, whereas one linked after filing stays, as a later test shows.
const RegCase kRegCases[] = {
    {"OwnPending", kOwner, _EErrorImpact::eByUserError, kOwner, true, {}},
    {"OwnNotPending", kOwner, _EErrorImpact::eNoImpact, kOwner, false, velmor::_EFwErrorCode::VFE_00507},
    {"NoImpact", kOwner, std::nullopt, kOwner, false, velmor::_EFwErrorCode::VFE_00507},
    {"TextBinTask", kOther, _EErrorImpact::eByUserError, _LogValue("x"), false, velmor::_EFwErrorCode::VFE_00508},
    {"OtherBinTask", kOther, _EErrorImpact::eByUserError, 11LL, false, velmor::_EFwErrorCode::VFE_00509},
    {"ForeignPending", kOther, _EErrorImpact::eByFatalError, kOther, true, {}},
    {"ForeignByFrcLinkage", kOther, _EErrorImpact::eNIByFrcLinkage, kOther, false, velmor::_EFwErrorCode::VFE_00507},
};
class PcErrorBinRegistrable : public PcErrorBin, public testing::WithParamInterface<RegCase> {};
TEST_P(PcErrorBinRegistrable, DecidesAndReports) {
    const RegCase& c = GetParam();
    velmor::test::ReportCapture capture;
    auto bin = _PcErrorBin::Create(kOwner, c.binTask, ma, Entry(c.entryTask, _ELogType::ERR, c.impact));
    // Create hands back an object even for a refused entry; the refusal shows in an owner task ID
    // that is none.
    EXPECT_EQ(!bin->ownerTaskID().isNone(), c.registrable);
    const std::vector<std::string> expected = c.registrable ? std::vector<std::string>{} : std::vector{Code(c.report)};
    EXPECT_EQ(capture.Reports(), expected);
}
// The row name becomes part of the test name, so it has to be unique within the table and limited
// to characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, PcErrorBinRegistrable, testing::ValuesIn(kRegCases),
                         [](const testing::TestParamInfo<RegCase>& p) { return std::string(p.param.name); });

// The entry is of type FTL but carries the default impact eByUserError, and the bin still has a
// first fatal error: a fatal impact is not required for it.
TEST_F(PcErrorBin, OwnFatalEntryIsCurrentWithSeparateClones) {
    auto e = Entry(kOwner, _ELogType::FTL);
    auto bin = _PcErrorBin::Create(kOwner, kOwner, ma, e);
    EXPECT_FALSE(bin->isForeignBin());
    EXPECT_EQ(bin->currentError(), e);
    ASSERT_TRUE(bin->firstFatalError());
    // The first fatal error is a clone, so it is a different object from the filed entry and a
    // pointer comparison with e has to fail.
    EXPECT_NE(bin->firstFatalError(), std::static_pointer_cast<_LogItem>(e));
    EXPECT_TRUE(bin->firstFatalError()->isClone());
}

TEST_F(PcErrorBin, DuplicateOverwriteAndForce) {
    auto first = Entry(kOwner, _ELogType::ERR, _EErrorImpact::eByUserError, 1);
    auto bin = _PcErrorBin::Create(kOwner, kOwner, ma, first);
    // Forcing does not help a duplicate: the entry already held is answered as a duplicate even
    // with true as the second argument.
    EXPECT_EQ(bin->SetCurrentError(first, true), R::eErrBinOpResultDuplicateInsertion);
    auto second = Entry(kOwner, _ELogType::FTL, _EErrorImpact::eByFatalError, 2);
    // Without force the bin keeps what it has: second is refused and first remains current. The
    // forced call below then replaces first and releases it.
    EXPECT_EQ(bin->SetCurrentError(second), R::eErrBinOpResultOverwriteError);
    EXPECT_EQ(bin->currentError(), first);
    EXPECT_EQ(bin->SetCurrentError(second, true), R::eErrBinOpResultEntryAdded);
    EXPECT_TRUE(first->isInvalid());
    EXPECT_EQ(bin->currentError(), second);
    ASSERT_TRUE(bin->firstFatalError());
    // Compared by unique ID because the bin holds a clone. The first entry was of type ERR, so the
    // fatal clone can come from the second one, with ID 2.
    EXPECT_EQ(bin->firstFatalError()->uniqueID(), _LogValue(2));
}

TEST_F(PcErrorBin, ResolvedEntryIsReleasedAndLinkedOneStays) {
    auto own = Entry(kOwner);
    auto bin = _PcErrorBin::Create(kOwner, kOwner, ma, own);
    // With eNoImpact the entry is no longer pending, so the bin answers null afterwards and the
    // entry ends up invalid without any explicit clean-up.
    own->_UpdateErrorImpact(_EErrorImpact::eNoImpact);
    EXPECT_EQ(bin->currentError(), nullptr);
    EXPECT_TRUE(own->isInvalid());

    auto foreign = Entry(kOther, _ELogType::ERR, _EErrorImpact::eByFatalError);
    auto fbin = _PcErrorBin::Create(kOwner, kOther, ma, foreign);
    EXPECT_TRUE(fbin->isForeignBin());
    // Linkage is treated differently from resolution: the foreign bin goes on answering the entry,
    // and even ClearCurError leaves it in place.
    foreign->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
    EXPECT_EQ(fbin->currentError(), foreign);
    fbin->ClearCurError();
    EXPECT_EQ(fbin->currentError(), foreign);
}

TEST_F(PcErrorBin, EntryInvalidatedElsewhereIsDroppedWithoutRelease) {
    auto e = Entry(kOwner);
    auto bin = _PcErrorBin::Create(kOwner, kOwner, ma, e);
    // The entry is cleaned up behind the bin's back; the next read has to notice the invalid entry
    // and answer null.
    e->CleanUp();
    EXPECT_EQ(bin->currentError(), nullptr);
}

TEST_F(PcErrorBin, TextAndCleanUp) {
    auto e = Entry(kOther, _ELogType::FTL, _EErrorImpact::eByFatalError);
    auto bin = _PcErrorBin::Create(kOwner, kOther, ma, e);
    const std::string text = bin->ToString();
    EXPECT_NE(text.find("owner=7"), std::string::npos) << text;
    EXPECT_NE(text.find("xr=-"), std::string::npos) << text;
    // Fetched before the clean-up because the test needs its own handle to see that the clone is
    // released together with the entry.
    auto first = bin->firstFatalError();
    bin->CleanUp();
    EXPECT_TRUE(e->isInvalid());
    EXPECT_TRUE(first->isInvalid());
    EXPECT_TRUE(bin->ownerTaskID().isNone());
    // The entry would suit this bin's task, so the refusal comes from the bin having been cleaned
    // up.
    EXPECT_EQ(bin->SetCurrentError(Entry(kOther)), R::eErrBinOpResultInvalidObject);
    EXPECT_EQ(bin->currentError(), nullptr);
}

TEST(PcErrorBinResult, SuccessAndFailure) {
    EXPECT_TRUE(velmor::IsErrBinOpResultSuccess(R::eErrBinOpResultSuccess));
    EXPECT_TRUE(velmor::IsErrBinOpResultSuccess(R::eErrBinOpResultEntryAdded));
    // A duplicate counts as a failure at this level, although the fault handler's _AddError
    // answers true for one.
    for (R r : {R::eErrBinOpResultOverwriteError, R::eErrBinOpResultDuplicateInsertion, R::eErrBinOpResultInvalidObject,
                R::eErrBinOpResultImplError})
        EXPECT_TRUE(velmor::IsErrBinOpResultFailed(r));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
