// The failure view over an entry that clones itself: validity, reporter kinds, the
// values read from the clone, both texts, task adoption and the one release of the clone.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EErrorImpact;
using velmor::_ELcCompID;
using velmor::_ELogType;
using velmor::_LcFrcPanel;
using velmor::_LogItem;
using velmor::_LogValue;

// An error entry reduced to what the view reads: a code, an impact, a clone.
class _TestEntry : public _LogItem {
public:
    // Held as given, so a test can pass a number, the anonymous code or an empty value and see how
    // the view treats each.
    _LogValue code;
    std::optional<_EErrorImpact> impact;
    // Makes _Clone() return null while the entry itself stays valid, which is how the tests get an
    // invalid view.
    bool refuseClone = false;
    // Every entry, clones included, has its own counter, so a release of the clone can be told
    // from one of its source.
    std::shared_ptr<std::atomic<int>> cleanUps = std::make_shared<std::atomic<int>>(0);

    // Builds a valid fatal entry whose short message is "broken". Code and impact are this class's
    // own fields, so they are set by hand after _SetUp(). Empty values for the task name and ID
    // stand for an entry logged without a task.
    static std::shared_ptr<_TestEntry> Make(_LogValue code_, _LogValue taskName_, _LogValue taskID_) {
        auto e = std::make_shared<_TestEntry>();
        e->_SetUp({.logType = _ELogType::FTL, .taskName = taskName_, .taskID = taskID_, .shortMsg = "broken"});
        e->code = std::move(code_);
        e->impact = _EErrorImpact::eByFatalError;
        return velmor::test::ReleasedAtTestEnd(e);
    }

    _LogValue errorCode() const override { return code; }
    std::optional<_EErrorImpact> errorImpact() const override { return impact; }
    // Gives null for a refusing or invalid entry. Otherwise the base part is set up from the
    // source through cloneby, while code and impact must be copied here because the base class
    // does not know them.
    std::shared_ptr<_LogItem> _Clone() override {
        if (refuseClone || isInvalid())
            return nullptr;
        auto c = std::make_shared<_TestEntry>();
        // shared_from_this() needs an entry already owned by a shared_ptr, as those from Make()
        // are; one placed on the stack would throw here.
        c->_SetUp({.logType = logType(), .cloneby = std::shared_ptr<const _LogItem>(shared_from_this())});
        c->code = code;
        c->impact = impact;
        c->cleanUps = std::make_shared<std::atomic<int>>(0);
        return c;
    }
    void _CleanUp() override {
        cleanUps->fetch_add(1);
        _LogItem::_CleanUp();
    }
};

// A task whose UID and name differ from those in the entries, so that a view showing 77 or
// "Worker" can only have taken them from it.
class _Task : public velmor::_AbsCoreTask {
public:
    std::optional<long long> dtaskUID() const override { return 77; }
    std::optional<std::string> dtaskName() const override { return "Worker"; }
};

class LcFrcPanel : public testing::Test {
protected:
    void SetUp() override { (void)velmor::test::RunPython("pass"); }

    // The flag picks the reporter kind: true for a core task, false for a core thread, empty for a
    // plain host thread. The host thread's name and ID are fixed literals, so the tests can tell
    // them from values read out of the entry.
    static std::shared_ptr<_LcFrcPanel> View(const std::shared_ptr<_LogItem>& e_, std::optional<bool> bRTT_ = true) {
        return std::make_shared<_LcFrcPanel>(_ELcCompID::eFwHub, e_, false, bRTT_, "HostThread", 4242);
    }
};

// Expected texts are built from the same phrase table as the view's, so a reworded phrase does not
// break the tests.
std::string Text(velmor::_EFwPhraseID id_) {
    return velmor::_FwTDbCore::GetText(id_);
}

TEST_F(LcFrcPanel, ReadsTheErrorFromItsOwnClone) {
    auto entry = _TestEntry::Make(-32800, "Task1", 11);
    auto view = View(entry);
    ASSERT_TRUE(view->isValid());
    // Compares addresses: the view must hold another object than the entry, though the values read
    // below agree with those given to Make().
    EXPECT_NE(view->_feClone(), entry);
    EXPECT_EQ(view->dtaskUID(), _LogValue(11));
    EXPECT_EQ(view->dtaskName(), _LogValue("Task1"));
    EXPECT_EQ(view->errorMessage(), _LogValue("broken"));
    EXPECT_EQ(view->errorCode(), _LogValue(-32800));
    EXPECT_EQ(view->errorImpact(), _EErrorImpact::eByFatalError);
    EXPECT_EQ(view->lcCompID(), _ELcCompID::eFwHub);
    EXPECT_EQ(view->hostThreadID(), _LogValue(4242));
    EXPECT_EQ(view->hostThreadName(), _LogValue("HostThread"));
}

// In every row exactly one of the three expected answers is true.
struct ReporterCase {
    const char* name;
    std::optional<bool> bRTT;
    bool pyThread, coreTask, coreThread;
};
constexpr ReporterCase kReporterCases[] = {{"PlainHostThread", std::nullopt, true, false, false},
                                           {"CoreTask", true, false, true, false},
                                           {"CoreThread", false, false, false, true}};
class LcFrcPanelReporter : public LcFrcPanel, public testing::WithParamInterface<ReporterCase> {};
TEST_P(LcFrcPanelReporter, KindFollowsTheFlag) {
    const ReporterCase& c = GetParam();
    auto view = View(_TestEntry::Make(5, "T", 1), c.bRTT);
    EXPECT_EQ(view->isReportedByPyThread(), c.pyThread);
    EXPECT_EQ(view->isReportedByCoreTask(), c.coreTask);
    EXPECT_EQ(view->isReportedByCoreThread(), c.coreThread);
}
INSTANTIATE_TEST_SUITE_P(Table, LcFrcPanelReporter, testing::ValuesIn(kReporterCases),
                         [](const testing::TestParamInfo<ReporterCase>& p) { return std::string(p.param.name); });

TEST_F(LcFrcPanel, TextsShareTheHeadAndDifferInTheTail) {
    auto entry = _TestEntry::Make(-32800, "Task1", 11);
    auto view = View(entry);
    // For "Task1" and 11 the unique name is formatted first and then becomes the last argument of
    // the head, after the UID, the component and the code.
    const std::string uname = velmor::_FormatText(Text(velmor::_EFwPhraseID::eMisc_Shared_FmtStr_011), "Task1", 11);
    const std::string head = velmor::_FormatText(Text(velmor::_EFwPhraseID::eLcFrcPanel_ToString_01), 11,
                                                 std::string("FwHub"), -32800, uname);
    EXPECT_EQ(view->asCompactString(),
              head + velmor::_FormatText(Text(velmor::_EFwPhraseID::eMisc_Shared_FmtStr_016), "broken"));
    // The verbose tail is the text of the clone, not of the source entry, so the expectation has
    // to ask the view for its clone.
    EXPECT_EQ(view->asVerboseString(), head + velmor::_FormatText(Text(velmor::_EFwPhraseID::eMisc_Shared_FmtStr_012),
                                                                  view->_feClone()->ToString()));
    EXPECT_EQ(view->ToString(), view->asVerboseString());
}

// Both an anonymous code and no code at all must read as none, and the head then shows "-" in the
// code's place.
TEST_F(LcFrcPanel, AnonymousOrMissingCodeShowsTheDashAndNoTaskTheHostThread) {
    for (const _LogValue& code : {_LogValue(velmor::_LogErrorCode::_GetAnonymousErrorCode()), _LogValue()}) {
        auto view = View(_TestEntry::Make(code, {}, {}));
        EXPECT_TRUE(view->errorCode().isNone());
        EXPECT_TRUE(view->dtaskUID().isNone());
        // An entry given no task name carries its creating thread's, which the view shows.
        const _LogValue tname = view->dtaskName().isNone() ? _LogValue("HostThread") : view->dtaskName();
        // With no task UID the unique name falls back to the host thread's 4242, while the head's
        // own UID place shows "None".
        const std::string uname = velmor::_FormatText(Text(velmor::_EFwPhraseID::eMisc_Shared_FmtStr_011), tname, 4242);
        const std::string head = velmor::_FormatText(Text(velmor::_EFwPhraseID::eLcFrcPanel_ToString_01),
                                                     std::string("None"), std::string("FwHub"), std::string("-"), uname);
        EXPECT_TRUE(view->asCompactString()->starts_with(head)) << *view->asCompactString();
    }
}

TEST_F(LcFrcPanel, EntryRefusingItsCloneGivesAnInvalidViewThatKeepsItsStoredValues) {
    auto entry = _TestEntry::Make(5, "T", 1);
    // Must be set before the view is built, since the view depends on the clone it gets from the
    // entry.
    entry->refuseClone = true;
    auto view = View(entry, false);
    EXPECT_FALSE(view->isValid());
    EXPECT_TRUE(view->_isInvalid());
    EXPECT_TRUE(view->dtaskUID().isNone());
    EXPECT_FALSE(view->errorImpact().has_value());
    EXPECT_FALSE(view->ToString().has_value());
    EXPECT_FALSE(view->asCompactString().has_value());
    // On an invalid view the clean-up leaves the component, the host thread and the reporter kind
    // as they were; on a valid one it clears them, as the next test shows.
    view->CleanUp();
    EXPECT_EQ(view->lcCompID(), _ELcCompID::eFwHub);
    EXPECT_EQ(view->hostThreadName(), _LogValue("HostThread"));
    EXPECT_TRUE(view->isReportedByCoreThread());
}

TEST_F(LcFrcPanel, CleanUpReleasesTheCloneOnceAndClearsEveryField) {
    auto entry = _TestEntry::Make(5, "T", 1);
    auto view = View(entry);
    // This extra reference keeps the clone alive after the view lets go of it, so its counter can
    // still be read.
    auto clone = std::static_pointer_cast<_TestEntry>(view->_feClone());
    view->CleanUp();
    // The second call must find nothing left to release; otherwise the clone's counter would reach
    // 2.
    view->CleanUp();
    EXPECT_EQ(clone->cleanUps->load(), 1);
    // The source entry belongs to its creator: the view's clean-up neither counts on it nor makes
    // it invalid.
    EXPECT_EQ(entry->cleanUps->load(), 0);
    EXPECT_TRUE(entry->isValid());
    EXPECT_FALSE(view->isValid());
    EXPECT_FALSE(view->lcCompID().has_value());
    EXPECT_TRUE(view->hostThreadID().isNone());
    // A cleared reporter flag is the empty one, and that reads as a plain host thread although the
    // view was built for a core task.
    EXPECT_TRUE(view->isReportedByPyThread());
    EXPECT_FALSE(view->isReportedByCoreTask());
    EXPECT_FALSE(view->_isFFE());
}

TEST_F(LcFrcPanel, UpdateTaskInfoAdoptsTheTaskButNotTheHostThread) {
    auto view = View(_TestEntry::Make(5, {}, {}), std::nullopt);
    // Without a task only the reporter kind changes, here from plain host thread to core task; the
    // UID stays none.
    view->_UpdateTaskInfo(true, static_cast<const velmor::_AbsCoreTask*>(nullptr));
    EXPECT_TRUE(view->isReportedByCoreTask());
    EXPECT_TRUE(view->dtaskUID().isNone());
    const _Task task;
    view->_UpdateTaskInfo(false, &task);
    EXPECT_TRUE(view->isReportedByCoreThread());
    EXPECT_EQ(view->dtaskUID(), _LogValue(77));
    EXPECT_EQ(view->dtaskName(), _LogValue("Worker"));
    EXPECT_EQ(view->hostThreadName(), _LogValue("HostThread"));
    // The compact text follows the adopted task too, so it cannot be one fixed before the update.
    EXPECT_NE(view->asCompactString()->find("Worker"), std::string::npos);
}

TEST_F(LcFrcPanel, UpdateTaskInfoOnAnInvalidViewChangesNothing) {
    auto entry = _TestEntry::Make(5, "T", 1);
    entry->refuseClone = true;
    auto view = View(entry, std::nullopt);
    const _Task task;
    // On a valid view this call would turn the kind into core task; here the kind must stay that
    // of the empty flag.
    view->_UpdateTaskInfo(true, &task);
    EXPECT_TRUE(view->isReportedByPyThread());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
