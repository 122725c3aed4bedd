// The log manager on a stub lifecycle delegate whose proxy infos view a test task with
// a real emblem and error holder: construction and the slot, the intake paths, the
// pending-report and current-error rules, the lifecycle failures of ceasing tasks, the
// current-error answers, the summary layouts and the clean-up.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using T = _ELogType;
using O = _ELogApiOperationOption;
using I = _EErrorImpact;

// The uid of the fixture's own task. It is spliced into the task's name and emblem, so the task is
// called Tsk4711 and its entries carry 4711 as their task uid.
constexpr long long kTaskUID = 4711;
// Stands for somebody else: the uid of the hub task in the ceasing cases and the foreign pending
// id in the pending-report cases. It must differ from kTaskUID, or those cases would take the
// own-task path.
constexpr long long kOtherUID = 4712;

// Captures what the plain logging's output puts on the host's standard output.
class Printed {
public:
    // Swaps sys.stdout for a StringIO and remembers the stream that was there before. With nested
    // captures that earlier stream is the outer buffer, so captures have to end in reverse order,
    // which block scopes ensure.
    Printed() {
        const nb::dict ns = test::RunPython("import io, sys\nbuf = io.StringIO()\nsaved = sys.stdout\nsys.stdout = buf\n");
        buf_ = ns["buf"];
        saved_ = ns["saved"];
    }
    // Puts back the stream found at construction. It touches Python objects, so the destroying
    // thread must be attached to the interpreter.
    ~Printed() { nb::module_::import_("sys").attr("stdout") = saved_; }
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;
    // Reads everything written since construction without consuming it, so several checks can look
    // at the same output.
    [[nodiscard]] std::string Text() const { return nb::cast<std::string>(buf_.attr("getvalue")()); }
    [[nodiscard]] bool Has(const std::string& part_) const { return Text().find(part_) != std::string::npos; }

private:
    nb::object buf_;
    nb::object saved_;
};

// The internal-check reports printed, as "FTL <code>" lines: the code of every VFE
// report found in the output.
bool Reported(const Printed& out_, _EFwErrorCode code_) {
    // Looks for the decimal digits of the code anywhere in the captured text, so the check does
    // not depend on the layout of the report.
    return out_.Has(std::to_string(toSInt(code_)));
}

// Builds the Python side of a task by splicing the uid and the flag into a script and running it.
// The returned namespace holds "emblem" and "holder"; the holder is created on a new mutex and on
// that same emblem, so both describe one task. For uid 4711 the script reads taskName_="Tsk4711",
// taskID_=4711. The one flag drives both bEnclHThrd_ and bAEnclHThrd_.
nb::dict MakeTaskParts(long long uid_, bool bAutoEncl_) {
    const std::string src = std::string(R"(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror import _CoreTaskError
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag as R, _ETaskType
emblem = _TaskEmblem(taskName_="Tsk)") + std::to_string(uid_) + R"(", taskID_=)" + std::to_string(uid_) +
                            R"(, threadUID_=1, threadNID_=5, taskType_=_ETaskType.eXTaskTask, trMask_=R.eAppTask,
    bEnclHThrd_=)" + (bAutoEncl_ ? "True" : "False") + R"(, bAEnclHThrd_=)" + (bAutoEncl_ ? "True" : "False") + R"()
holder = _CoreTaskError(_Mutex(), emblem)
)";
    return test::RunPython(src.c_str());
}

// The connection through which the director answers questions about the current error. The fixed
// text lets a test recognise that an answer came from here, and clearAnswer lets it check that the
// result of a clear request is passed on unchanged.
class StubConn : public _IUTaskConn {
public:
    bool _UpdateUTD(const std::shared_ptr<_AbsCoreTask>&) override { return true; }
    _LogValue _currentError() override { return _LogValue("the API's error"); }
    bool _ClearCurrentError() override { return clearAnswer; }
    bool clearAnswer = true;
};

// A task as the log manager sees it: a real emblem and error holder, a stub
// connection, and the switches the rules read.
class TestTask : public _AbsCoreTask {
public:
    explicit TestTask(long long uid_, bool bAutoEncl_ = false) : uid(uid_) {
        // The namespace is stored in the task, which keeps the Python objects referenced for as
        // long as the task lives, while emblem and holder are the C++ views of two of them.
        parts = MakeTaskParts(uid_, bAutoEncl_);
        emblem = _FwObjectOf<_TaskEmblem>(parts["emblem"]);
        holder = _FwObjectOf<_CoreTaskError>(parts["holder"]);
    }
    std::optional<long long> dtaskUID() const override { return uid; }
    std::optional<std::string> dtaskName() const override { return "Tsk" + std::to_string(uid); }
    // The same holder that the tests inspect directly, so an error the director reports shows up
    // in task->holder->_currentErrorEntry().
    std::shared_ptr<_CoreTaskError> taskError() override { return holder; }
    std::shared_ptr<_TaskEmblem> taskEmblem() override { return emblem; }
    std::shared_ptr<_IUTaskConn> _utConn() override { return conn; }
    std::optional<_ELcCompID> GetLcCompID() override { return cid; }
    bool isInLcCeaseMode() override { return ceasing; }
    _LogValue xrNumber() override { return 3; }

    long long uid;
    nb::dict parts;
    std::shared_ptr<_TaskEmblem> emblem;
    std::shared_ptr<_CoreTaskError> holder;
    std::shared_ptr<StubConn> conn = std::make_shared<StubConn>();
    // The component named when a fatal error is turned into a lifecycle failure. Emptying it leads
    // to the VFE_00444 report and to plain printing instead of a notification.
    std::optional<_ELcCompID> cid = _ELcCompID::eXTask;
    // May be switched after the director exists, because isInLcCeaseMode() reads it anew at each
    // call.
    bool ceasing = false;
};

// A proxy info that counts its releases.
class CountedProxyInfo : public _ProxyInfo {
public:
    // Keeps a reference to the delegate's counter, so the delegate has to outlive the infos it
    // hands out.
    CountedProxyInfo(std::shared_ptr<_TaskInfo> ci_, std::shared_ptr<_TaskInfo> mi_, std::atomic<int>& releases_)
        : _ProxyInfo(std::move(ci_), std::move(mi_)), releases(releases_) {}
    // Counts calls rather than objects: a forgotten release leaves the counter below obtained and
    // a double release lifts it above. Comparing the two for equality therefore catches either
    // mistake, unless they cancel out.
    void CleanUp() override {
        ++releases;
        _ProxyInfo::CleanUp();
    }
    std::atomic<int>& releases;
};

// An empty type of its own that does not derive from std::exception. A handler for std::exception
// lets it pass, and a test that expects it cannot be satisfied by some other failure.
struct ThrowMarker {};

class StubDelegate : public _ILcDelegate {
public:
    StubDelegate() : _ILcDelegate(1) {}
    // Plays the lifecycle side of a request. The throw comes first, then the refusal, and obtained
    // is raised just before an info is really created. A null answer is thus not counted and needs
    // no release, which keeps obtained and releases equal on the paths without a task as well.
    std::shared_ptr<_ProxyInfo> _PxyGetCurProxyInfo() override {
        if (throwOnInfo)
            throw ThrowMarker{};
        if (!task || (onlyThread && *onlyThread != std::this_thread::get_id()))
            return nullptr;
        ++obtained;
        // The first info views the calling task, the second the hub, which is null unless a test
        // sets one. Both are new objects for each request, so nothing is shared between requests
        // except the tasks themselves and the counter.
        return std::make_shared<CountedProxyInfo>(std::make_shared<_TaskInfo>(task),
                                                  hub ? std::make_shared<_TaskInfo>(hub) : nullptr, releases);
    }
    bool _PxyHasLcAnyFailureState() override { return anyFailure; }
    bool _PxyHasLcCompAnyFailureState(_ELcCompID, std::shared_ptr<_AbsCoreTask>) override { return compFailure; }
    // Keeps the fatal entry alive beyond the request, so that a test can count the notifications
    // and read the entry's impact afterwards.
    void _PxyNotifyLcFailure(_ELcCompID, std::shared_ptr<_FatalLog> frcError_, std::shared_ptr<_AbsCoreTask>) override {
        notified.push_back(frcError_);
    }

    std::shared_ptr<TestTask> task;
    std::shared_ptr<TestTask> hub;
    std::optional<std::thread::id> onlyThread;
    bool throwOnInfo = false;
    bool anyFailure = false;
    bool compFailure = false;
    std::vector<std::shared_ptr<_FatalLog>> notified;
    // Atomic, like releases, because a request may run on a thread other than the test's own.
    std::atomic<int> obtained{0};
    std::atomic<int> releases{0};
};

// Builds a startup block marked valid. Tests that need a refused one change its fields afterwards.
_LogDirectorStartup StartupOf(bool bRM_, _ELogLevel fw_, _ELogLevel user_) {
    return {.bValid = true, .levels = {.fwLogLevel = fw_, .userLogLevel = user_, .bReleaseMode = bRM_}};
}

class LogDirectorTest : public testing::Test {
protected:
    // Loads the Python modules before the first test of a suite, so a failing import shows up here
    // and not in the middle of a test. The parameterised fixtures inherit this and run it again
    // for their own suites, where Python answers from its module cache.
    static void SetUpTestSuite() {
        for (const char* m : {"velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres",
                              "velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi",
                              "velmorrte._zoln._rfw.fwssys.fwerrh.logs.loganomaly",
                              "velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror"})
            (void)nb::module_::import_(m);
    }

    // Injects the settings into the class-level configuration and rebuilds startup from the same
    // values, so the two agree. Call it before Make(), which hands startup over; a later call
    // would not change the startup the director was given.
    void Configure(bool bRM_ = true, _ELogLevel fw_ = _ELogLevel::eInfo, _ELogLevel user_ = _ELogLevel::eInfo) {
        _LogConfig::_DepInjection(_EDepInjCmd::eInject, bRM_, fw_, user_, false);
        startup = StartupOf(bRM_, fw_, user_);
    }

    // Gives the current fixture task to the delegate and then asks for the director. A test that
    // wants a different task must replace task before this call; one that wants no task clears
    // delegate->task after it.
    std::shared_ptr<_LogDirector> Make() {
        delegate->task = task;
        return _LogDirector::_GetInstance(delegate, startup);
    }

    void SetUp() override {
        // The output format is class-level state that outlives a test, so it is reset both here
        // and in TearDown.
        _LogItem::_SetCompactOutputFormat(false);
        Configure();
        task = std::make_shared<TestTask>(kTaskUID);
    }

    // The published director also outlives the fixture. Without this clean-up the next test would
    // get the old director, bound to the old delegate, since _GetInstance ignores its arguments
    // while one exists.
    void TearDown() override {
        if (const auto published = _AbsLogDirector::GetInstance())
            published->CleanUp();
        _LogItem::_SetCompactOutputFormat(false);
        _LogConfig::_DepInjection(_EDepInjCmd::eInject, true, _ELogLevel::eError, _ELogLevel::eInfo, false);
    }

    // Shortens a request to type, text, option and code. Left out, the option is empty and the
    // code is a default _LogCode, which gives the plain path of each log type.
    _LogOutcome Log(_LogDirector& d_, T t_, const std::string& msg_, std::optional<O> option_ = std::nullopt,
                    _LogCode code_ = {}) {
        return d_._AddLogOutcome(t_, {.msg = msg_, .errCode = code_, .logApiOpOption = option_});
    }

    std::shared_ptr<StubDelegate> delegate = std::make_shared<StubDelegate>();
    std::shared_ptr<TestTask> task;
    _LogDirectorStartup startup;
};

// ---- Construction, the slot and the clean-up.

TEST_F(LogDirectorTest, PublishesItselfAndAnswersTheSameOneAfterwards) {
    // Guards the precondition of the test: with a director left over from elsewhere, Make() would
    // construct nothing.
    ASSERT_EQ(_AbsLogDirector::GetInstance(), nullptr);
    const auto d = Make();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isValid());
    EXPECT_EQ(_AbsLogDirector::GetInstance(), d);
    // A null delegate and a missing startup would be refused if they were looked at, as the
    // bad-argument cases show, so getting d back proves that the existing director is answered
    // first.
    EXPECT_EQ(_LogDirector::_GetInstance(nullptr, std::nullopt), d);  // arguments ignored while one exists
    EXPECT_EQ(d->ToString(), "_LogDirector[fwLogLevel=Info, userLogLevel=Info]");
}

TEST_F(LogDirectorTest, ASecondDirectorLeavesTheFirstPublished) {
    const auto first = Make();
    Printed out;
    // _Create goes past the reuse in _GetInstance and really constructs a second object. That
    // object is not null but invalid, so callers have to ask isValid().
    const auto second = _LogDirector::_Create(delegate, startup);
    EXPECT_FALSE(second->isValid());
    EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00437));
    // Cleaning up the refused director must not empty a slot it does not own.
    second->CleanUp();
    EXPECT_EQ(_AbsLogDirector::GetInstance(), first);
}

struct BadArgCase {
    const char* name;
    bool withDelegate;
    bool failure;
    bool withStartup;
    bool validStartup;
};
// Each row breaks exactly one condition and leaves the other three in order, so a failing row
// points at the check concerned. NoDelegate, for example, still has no lifecycle failure and a
// valid startup.
const BadArgCase kBadArgs[] = {{"NoDelegate", false, false, true, true},
                               {"LifecycleFailed", true, true, true, true},
                               {"NoStartup", true, false, false, true},
                               {"InvalidStartup", true, false, true, false}};
class LogDirectorBadArgs : public LogDirectorTest, public testing::WithParamInterface<BadArgCase> {};

TEST_P(LogDirectorBadArgs, ReportAndLeaveTheSlotEmpty) {
    const BadArgCase& c = GetParam();
    // Set on the delegate even in the row that passes none; there the flag is false and has no
    // effect.
    delegate->anyFailure = c.failure;
    startup.bValid = c.validStartup;
    Printed out;
    const auto d = _LogDirector::_GetInstance(c.withDelegate ? delegate : nullptr,
                                              c.withStartup ? std::optional(startup) : std::nullopt);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
    EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00438));
}
// The row name becomes the suffix of the test name, so it must be unique in the table and made of
// characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(Table, LogDirectorBadArgs, testing::ValuesIn(kBadArgs),
                         [](const testing::TestParamInfo<BadArgCase>& p) { return std::string(p.param.name); });

TEST_F(LogDirectorTest, AConfigurationTheDataRefusesYieldsNoDirector) {
    // Changes just the startup block, while the class-level configuration keeps eInfo.
    startup.levels.fwLogLevel = _ELogLevel::eTrace;
    Printed out;
    EXPECT_EQ(Make(), nullptr);
    EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00462));
    // Tells the two refusals apart: the arguments passed the director's own check and the
    // construction failed later, at its data.
    EXPECT_FALSE(Reported(out, _EFwErrorCode::VFE_00438));
    EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
}

TEST_F(LogDirectorTest, AFailureWhileTheAnnouncementFailsStillReleasesEverything) {
    Configure(true, _ELogLevel::eDebug, _ELogLevel::eInfo);  // the announcement's debug entry reaches the delegate
    delegate->throwOnInfo = true;
    delegate->task = task;
    // The exception leaves _GetInstance in the middle of its work. The slot must be empty
    // afterwards, or later callers would receive a director whose construction was never
    // completed.
    EXPECT_THROW((void)_LogDirector::_GetInstance(delegate, startup), ThrowMarker);
    EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
}

TEST_F(LogDirectorTest, CleanUpEmptiesTheSlotReleasesTheEntriesAndIsDoneOnce) {
    const auto d = Make();
    // Fetched before the clean-up and held here, so its state can still be examined once the
    // director has let go of it.
    const auto data = d->_data();
    // A create-only request hands the entry back and keeps it in the data, which gives the test
    // something that the clean-up has to release.
    const auto entry = Log(*d, T::FTL, "kept", O::eCreateLogOnly).entry;
    ASSERT_NE(entry, nullptr);
    d->CleanUp();
    EXPECT_FALSE(d->isValid());
    EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
    EXPECT_FALSE(data->isValid());
    EXPECT_FALSE(entry->isValid());  // released by force, whatever its permission
    EXPECT_FALSE(d->_PcIsLcDelegateSet());
    // A repeated call has to be harmless. The requests after it are answered empty instead of
    // failing.
    d->CleanUp();
    EXPECT_EQ(Log(*d, T::ERR, "after").entry, nullptr);
    // The stub connection would answer true, so false shows that the released director no longer
    // asks it.
    EXPECT_FALSE(d->_ClearCurrentXTaskError());
}

TEST_F(LogDirectorTest, ClassLevelInjectionCleansThePublishedDirectorUp) {
    // All three commands have the same effect on a published director. Because each pass leaves
    // the slot empty, the next Make() constructs a new one.
    for (const _EDepInjCmd cmd : {_EDepInjCmd::eInject, _EDepInjCmd::eDeInject, _EDepInjCmd::eFinalize}) {
        const auto d = Make();
        _LogDirector::_ClsDepInjection(cmd);
        EXPECT_FALSE(d->isValid());
        EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
    }
    _LogDirector::_ClsDepInjection(_EDepInjCmd::eInject);  // none published: nothing happens
}

TEST_F(LogDirectorTest, AnUnhandledExceptionThatIsNoStampedWrapperIsRefused) {
    const auto d = Make();
    Printed out;
    const _LogOutcome outcome =
        d->_AddLogOutcome(T::FTL_SOX, {.unhVmoBaseXcp = _LogValue("no wrapped exception")});
    EXPECT_EQ(outcome.entry, nullptr);
    EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00442));
    EXPECT_EQ(d->_data()->Count(70), 0);
    // The zero covers the construction too: at eInfo the debug announcement is dropped before it
    // reaches the delegate.
    EXPECT_EQ(delegate->obtained.load(), 0);
}

TEST_F(LogDirectorTest, HistoryClearOfAReleasedDirectorTouchesOnlyThePlainLogging) {
    const auto d = Make();
    (void)Log(*d, T::ERR, "kept", O::eCreateLogOnly);
    // Drops the kept entries but leaves the director in service.
    d->_ClearLogHistory();
    EXPECT_EQ(d->_data()->keptCount(), 0u);
    EXPECT_TRUE(d->isValid());
    d->CleanUp();
    // After the clean-up there are no entries left to clear, and the call must neither fail nor
    // bring the director back.
    d->_ClearLogHistory();
    EXPECT_FALSE(d->isValid());
}

// ---- Intake paths.

struct IntakeCase {
    const char* name;
    T type;
    std::optional<O> option;
    bool compact;
    bool withTask;
    const char* printed;   // a part of the output, or "" for none expected
    // Demands completely empty output. A row with an empty printed text and false here makes no
    // statement about the output, as for an error whose report prints in a form that this table
    // does not check.
    bool nothingPrinted;
    // The keys seen in these tests are 20 for debug, 30 for info, 50 for warning, 60 for error and
    // 70 for fatal. The API variants share them: XINF counts under 30 just as INF does.
    int countKey;
    // The change caused by the one request, not the total.
    long long count;
    bool entryReturned;
    // The number of proxy infos really handed out. It is 0 both when the delegate is not asked, as
    // in compact format, and when it is asked but has no task.
    int infosObtained;
    std::optional<_EFwErrorCode> report = std::nullopt;
};

// The rows follow a request from the earliest exit to the longest path. A dropped type touches
// nothing. Compact output counts but asks for no proxy info. Print-only, and a missing proxy info
// without a create option, print without counting. Create-only counts and returns the entry
// without printing, with or without a task. The remaining rows build an entry through the task and
// do not hand it back.
const IntakeCase kIntake[] = {
    {"DebugBelowLevelDropped", T::DBG, std::nullopt, false, true, "", true, 20, 0, false, 0},
    {"ApiDebugFilteredByUserLevel", T::XDBG, std::nullopt, false, true, "", true, 20, 0, false, 0},
    {"InfoPrintedAndCounted", T::INF, std::nullopt, false, true, "the-line", false, 30, 1, false, 1},
    {"ApiInfoCountsWithInfo", T::XINF, std::nullopt, false, true, "the-line", false, 30, 1, false, 1},
    {"CompactInfoAsksNoLifecycle", T::INF, std::nullopt, true, true, "the-line", false, 30, 1, false, 0},
    {"PrintOnlyBuildsNoEntry", T::FTL, O::ePrintXcpOnly, false, true, "the-line", false, 70, 0, false, 0},
    {"NoProxyInfoPrintsPlainly", T::XWNG, std::nullopt, false, false, "the-line", false, 50, 0, false, 0},
    {"CreateOnlyWithoutTask", T::FTL, O::eCreateLogOnly, false, false, "", true, 70, 1, true, 0},
    {"CreateOnlyWithTask", T::ERR, O::eCreateLogOnly, false, true, "", true, 60, 1, true, 1},
    {"ErrorGoesToTheReport", T::ERR, std::nullopt, false, true, "", false, 60, 1, false, 1},
    {"WarningPrinted", T::WNG_URGENT, std::nullopt, false, true, "the-line", false, 50, 1, false, 1},
    {"SetErrorOnlyForInfoRefused", T::INF, O::eSetErrorOnly, false, true, "", false, 30, 1, false, 1,
     _EFwErrorCode::VFE_00452},
};

class LogIntake : public LogDirectorTest, public testing::WithParamInterface<IntakeCase> {};

TEST_P(LogIntake, TakesItsPath) {
    const IntakeCase& c = GetParam();
    const auto d = Make();
    ASSERT_NE(d, nullptr);
    // Switched after Make(), so the construction itself runs in the full format in every row.
    _LogItem::_SetCompactOutputFormat(c.compact);
    if (!c.withTask)
        delegate->task = nullptr;
    // Taken after the construction, so that the differences below belong to this one request.
    const int obtainedBefore = delegate->obtained.load();
    const long long before = d->_data()->Count(c.countKey);
    Printed out;
    const _LogOutcome outcome = Log(*d, c.type, "the-line", c.option);
    if (c.nothingPrinted) {
        EXPECT_EQ(out.Text(), "");
    }
    if (*c.printed != '\0') {
        EXPECT_TRUE(out.Has(c.printed)) << out.Text();
    }
    EXPECT_EQ(d->_data()->Count(c.countKey) - before, c.count);
    EXPECT_EQ(outcome.entry != nullptr, c.entryReturned);
    if (c.report) {
        EXPECT_TRUE(Reported(out, *c.report)) << out.Text();
    }
    EXPECT_EQ(delegate->obtained.load() - obtainedBefore, c.infosObtained);
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());  // every proxy info released once
    // Each level a request takes on the API lock has to be given back on its path, refused
    // requests included.
    EXPECT_EQ(d->_data()->nestingCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Table, LogIntake, testing::ValuesIn(kIntake),
                         [](const testing::TestParamInfo<IntakeCase>& p) { return std::string(p.param.name); });

// A message whose text form raises, on each path that would count it or keep an entry.
struct TextlessCase {
    const char* name;
    T type;
    bool compact;
    bool withTask;
    int countKey;
};

const TextlessCase kTextless[] = {
    {"CompactApiWarning", T::XWNG, true, true, 50},
    {"ApiWarningOfATask", T::XWNG, false, true, 50},
    {"ApiErrorOfATask", T::XERR, false, true, 60},
    {"ErrorWithoutTask", T::ERR, false, false, 60},
};

class TextlessMessage : public LogDirectorTest, public testing::WithParamInterface<TextlessCase> {};

// The text must be formed before any state changes. If it were formed later, the exception would
// leave a count without an entry, a pending task id that makes the director refuse other tasks, or
// a lock level that is still held.
TEST_P(TextlessMessage, FailsItsRequestBeforeAnyCountOrEntry) {
    const TextlessCase& c = GetParam();
    const auto d = Make();
    ASSERT_NE(d, nullptr);
    _LogItem::_SetCompactOutputFormat(c.compact);
    if (!c.withTask)
        delegate->task = nullptr;
    // Its str() raises ValueError, which reaches the caller of the director as nb::python_error.
    const nb::object textless =
        test::RunPython("class Textless:\n    def __str__(self):\n        raise ValueError('no text')\nobj = Textless()\n")["obj"];
    const long long before = d->_data()->Count(c.countKey);
    Printed out;
    EXPECT_THROW((void)d->_AddLogOutcome(c.type, {.msg = _LogValueOf(textless)}), nb::python_error);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(d->_data()->Count(c.countKey), before);
    EXPECT_EQ(d->_data()->keptCount(), 0u);
    // A pending id left behind would make a later request of another task end in the VFE_00450
    // report.
    EXPECT_EQ(d->_data()->pendingTaskID(), std::nullopt);
    EXPECT_EQ(d->_data()->nestingCount(), 0);
    // The proxy info has to be released on the exception path too.
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
    EXPECT_EQ(task->holder->_currentErrorEntry(), nullptr);
}
INSTANTIATE_TEST_SUITE_P(Table, TextlessMessage, testing::ValuesIn(kTextless),
                         [](const testing::TestParamInfo<TextlessCase>& p) { return std::string(p.param.name); });

TEST_F(LogDirectorTest, AReportedErrorBecomesTheTasksCurrentError) {
    const auto d = Make();
    const _LogOutcome outcome = Log(*d, T::ERR, "user error", std::nullopt, _EFwErrorCode::FE_00001);
    // A user error gives the caller nothing to raise. It is left in the task's error holder, in
    // contrast to a fatal error, which also hands back its log exception.
    EXPECT_TRUE(outcome.xcp.isNone());
    const auto current = task->holder->_currentErrorEntry();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->shortMessage(), _LogValue("user error"));
    EXPECT_EQ(current->dtaskUID(), _LogValue(kTaskUID));
    // The id is pending just for the time of the report, and has to be gone when the request
    // returns.
    EXPECT_EQ(d->_data()->pendingTaskID(), std::nullopt);
    EXPECT_EQ(d->_data()->keptCount(), 1u);
}

TEST_F(LogDirectorTest, AFatalErrorHandsBackItsLogExceptionAndIsTheFirstFatal) {
    const auto d = Make();
    const _LogOutcome first = Log(*d, T::FTL, "fatal one", std::nullopt, _EFwErrorCode::FE_00001);
    // The caller receives the exception form of the entry in xcp, in addition to the entry being
    // reported to the task.
    EXPECT_FALSE(first.xcp.isNone());
    const auto firstFatal = d->_data()->firstFatalLog();
    ASSERT_NE(firstFatal, nullptr);
    EXPECT_EQ(firstFatal->shortMessage(), _LogValue("fatal one"));
    (void)Log(*d, T::FTL, "fatal two", O::eCreateLogOnly);
    EXPECT_EQ(d->_data()->firstFatalLog(), firstFatal);  // a second fatal entry replaces nothing
}

TEST_F(LogDirectorTest, CreateOnlyImpactFollowsTheOption) {
    // Type and text are the same in both passes, so the option alone decides between eByFatalError
    // and eByAbortCmd.
    const auto d = Make();
    for (const auto& [option, impact] : {std::pair(O::eCreateLogOnly, I::eByFatalError),
                                         std::pair(O::eCreateLogOnlyByAbortCmd, I::eByAbortCmd)}) {
        const auto entry = Log(*d, T::FTL, "made", option).entry;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->errorImpact(), impact);
    }
}

struct CodeCase {
    const char* name;
    T type;
    std::optional<O> option;
    _LogCode code;
    bool warned;
    // The code the entry shows afterwards; an empty value means that the entry holds none.
    _LogValue kept;
};
// A warning about a code does not necessarily remove it: 5 on a framework error warns and is still
// kept, whereas 0 warns and leaves the entry without a code. The code -10001 is quiet on a
// framework type, and quiet on an API type too unless strict matching is requested.
const CodeCase kCodes[] = {
    // Without a code the entry shows the anonymous one; the entry itself refuses the invalid code.
    {"AnonymousDropsTheCode", T::ERR, O::eCreateLogOnly, _LogCode(_LogErrorCode::_GetAnonymousErrorCode()), false,
     _LogErrorCode::_GetAnonymousErrorCode()},
    {"InvalidCodeWarns", T::ERR, O::eCreateLogOnly, _LogCode(0), true, {}},
    {"FwCodeOnFwTypeQuiet", T::ERR, O::eCreateLogOnly, _LogCode(-10001), false, -10001},
    {"ApiCodeOnFwTypeWarns", T::ERR, O::eCreateLogOnly, _LogCode(5), true, 5},
    {"BadApiCodeQuietWithoutStrict", T::XERR, O::eCreateLogOnly, _LogCode(-10001), false, -10001},
};
class ErrorCodes : public LogDirectorTest, public testing::WithParamInterface<CodeCase> {};

TEST_P(ErrorCodes, AreCheckedAndKept) {
    const CodeCase& c = GetParam();
    Configure(true, _ELogLevel::eInfo, _ELogLevel::eInfo);
    const auto d = Make();
    // The coded entry itself counts as an error under 60, so a change under 50 comes from the
    // warning about its code.
    const long long warnings = d->_data()->Count(50);
    const auto entry = Log(*d, c.type, "coded", c.option, c.code).entry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(d->_data()->Count(50) - warnings, c.warned ? 1 : 0);
    EXPECT_EQ(entry->errorCode(), c.kept);
}
INSTANTIATE_TEST_SUITE_P(Table, ErrorCodes, testing::ValuesIn(kCodes),
                         [](const testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

TEST_F(LogDirectorTest, AStrictApiErrorWithABadCodeWarns) {
    const auto d = Make();
    const long long warnings = d->_data()->Count(50);
    (void)Log(*d, T::XERR, "strict", O::eStrictEcMatch, _LogCode(-10001));
    EXPECT_EQ(d->_data()->Count(50) - warnings, 1);
}

// ---- The pending-report rules.

struct PendingCase {
    const char* name;
    // The task whose error is being reported when the request arrives, or empty for none.
    std::optional<long long> pending;
    // Whether a log exception that arose during that report has already been stored.
    bool subSeq;
    T type;
    std::optional<O> option;
    std::optional<_EFwErrorCode> report;
    bool printed;
    // Whether such an exception is stored once the request is done. It stays when it was there
    // before, and a fatal error of the pending task adds one.
    bool subSeqAfter;
};
// The first four rows are states or requests that the director refuses with a report of its own
// and without printing the message. The last three belong to the pending task itself: a user error
// is printed, and so is one that comes after a stored exception, while a fatal error is stored
// silently for the report in progress to pick up.
const PendingCase kPending[] = {
    {"SubSeqWithoutPendingTask", std::nullopt, true, T::ERR, std::nullopt, _EFwErrorCode::VFE_00451, false, true},
    {"SetErrorOnlyWhilePending", kTaskUID, false, T::XERR, O::eSetErrorOnly, _EFwErrorCode::VFE_00449, false, false},
    {"OtherTaskWhilePending", kOtherUID, false, T::ERR, std::nullopt, _EFwErrorCode::VFE_00450, false, false},
    {"OtherTaskInfoWhilePending", kOtherUID, false, T::INF, std::nullopt, _EFwErrorCode::VFE_00450, false, false},
    {"OwnTaskAfterSubSeqPrinted", kTaskUID, true, T::ERR, std::nullopt, std::nullopt, true, true},
    {"OwnTaskErrorPrinted", kTaskUID, false, T::ERR, std::nullopt, std::nullopt, true, false},
    {"OwnTaskFatalBecomesSubSeq", kTaskUID, false, T::FTL, std::nullopt, std::nullopt, false, true},
};
class PendingReport : public LogDirectorTest, public testing::WithParamInterface<PendingCase> {};

// Sets the pending state directly in the data instead of nesting a request inside a real report,
// so each combination can be reached in isolation.
TEST_P(PendingReport, FollowsTheRules) {
    const PendingCase& c = GetParam();
    const auto d = Make();
    const auto data = d->_data();
    data->SetPendingTaskID(c.pending);
    if (c.subSeq)
        data->SetSubSeqXcp(_LogValue("a log exception"));
    Printed out;
    const _LogOutcome outcome = Log(*d, c.type, "pending-case", c.option, _EFwErrorCode::FE_00001);
    // Even the fatal row returns nothing here: its exception went into the data and not to the
    // caller.
    EXPECT_TRUE(outcome.xcp.isNone());
    if (c.report) {
        EXPECT_TRUE(Reported(out, *c.report)) << out.Text();
    }
    EXPECT_EQ(out.Has("pending-case"), c.printed) << out.Text();
    EXPECT_EQ(!data->subSeqXcp().isNone(), c.subSeqAfter);
    EXPECT_EQ(data->nestingCount(), 0);
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
    EXPECT_EQ(task->holder->_currentErrorEntry(), nullptr);  // nothing reached the report
}
INSTANTIATE_TEST_SUITE_P(Table, PendingReport, testing::ValuesIn(kPending),
                         [](const testing::TestParamInfo<PendingCase>& p) { return std::string(p.param.name); });

TEST_F(LogDirectorTest, ARequestWithoutProxyInfoKeepsAPendingIdWhileALevelIsHeld) {
    const auto d = Make();
    const auto data = d->_data();
    delegate->task = nullptr;
    data->SetPendingTaskID(kOtherUID);
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    // The thread stands for another task in the middle of a report: it holds a level of the API
    // lock while the main thread sends its request. Its own deadline ends the hold after five
    // seconds even if done is never set.
    std::thread holder([&] {
        data->LockApi();
        // Set after the lock is taken, so whoever sees it true knows that the level is held.
        held = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        data->UnlockApi();
    });
    {
        // Waiting is done detached, so that the main thread does not keep the interpreter from the
        // other thread.
        _DetachScope detached;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(held);
    {
        Printed out;
        (void)Log(*d, T::XWNG, "while another reports");
    }
    EXPECT_EQ(data->pendingTaskID(), kOtherUID);  // another thread's report is left alone
    // Has to come before the join, or the join would last until the thread's deadline.
    done = true;
    {
        _DetachScope detached;
        holder.join();
    }
    Printed out;
    (void)Log(*d, T::XWNG, "a leftover");
    // The same kind of request now finds no level held, so the id cannot belong to a report in
    // progress and is removed.
    EXPECT_EQ(data->pendingTaskID(), std::nullopt);
}

// An output that logs an error while its thread holds the broker lock, against a thread
// that holds the API lock and prints: each would wait for the other's lock if the
// output's request waited for the API lock. Bounded: a deadlock ends the test binary.
TEST_F(LogDirectorTest, AnOutputThatLogsNeverWaitsForTheApiLockOfAThreadWaitingForTheBroker) {
    constexpr auto kCrossingBound = std::chrono::seconds(10);      // far beyond both lines
    constexpr auto kHolderParks = std::chrono::milliseconds(100);  // the holder reaches the broker lock
    const auto d = Make();
    const auto data = d->_data();
    // The promises force the crossing: the holder takes the API lock, then the output thread takes
    // the broker lock, then the holder tries to print and the output thread tries to log. Without
    // this order one thread could finish before the other starts, and the test would prove
    // nothing.
    std::promise<void> apiHeld;
    std::promise<void> outputHeld;
    std::promise<void> outputDone;
    Printed out;
    // The future is taken while the thread object is being created and moved into the lambda, so
    // the thread owns it and does not touch the promise itself.
    std::thread holder([&, outputHeldNow = outputHeld.get_future()] {
        data->LockApi();
        apiHeld.set_value();
        (void)outputHeldNow.wait_for(kCrossingBound);
        // Printing needs the broker lock, so this line waits until the output thread ends its
        // hold, with the API lock still held.
        vlogapi::_PutLR(_LogValue(std::string("from the holder of the API lock")));
        data->UnlockApi();
    });
    std::thread output([&, apiHeldNow = apiHeld.get_future()] {
        (void)apiHeldNow.wait_for(kCrossingBound);
        {
            // Released at the end of the block, before outputDone is signalled; from then on the
            // holder can print and give back the API lock.
            const _LogRDBroker::_OutputHold hold;
            outputHeld.set_value();
            // Nothing signals that the holder is already waiting inside its print call, so this
            // pause gives it time to get there.
            std::this_thread::sleep_for(kHolderParks);
            (void)Log(*d, T::XERR, "from an output");
        }
        outputDone.set_value();
    });
    {
        _DetachScope detached;
        // A timed wait comes before the joins because joining threads that wait for each other
        // would hang for good.
        if (outputDone.get_future().wait_for(kCrossingBound) != std::future_status::ready) {
            std::fputs("the output and the holder of the API lock wait for each other\n", stderr);
            // Ends the process at once, without destructors. A normal return would destroy thread
            // objects that are still joinable, which calls std::terminate.
            std::_Exit(EXIT_FAILURE);
        }
        output.join();
        holder.join();
    }
    EXPECT_TRUE(out.Has("from an output"));
    EXPECT_TRUE(out.Has("from the holder of the API lock"));
    EXPECT_EQ(task->holder->_currentErrorEntry(), nullptr);  // printed only: the level was another thread's
    EXPECT_EQ(data->nestingCount(), 0);
}

// ---- The current-error rules.

enum class Cur { eNone, eUser, eFatal };
struct CurrentCase {
    const char* name;
    Cur current;
    T type;
    bool autoEncl;
    bool reported;            // the new entry became the current error
    std::optional<I> newImpact;
    // The impact of the earlier error after the request. It changes when the new entry takes its
    // place: a user error displaced by a fatal one goes from eByUserError to
    // eNIByLogTypePrecedence.
    std::optional<I> curImpact;
    const char* redText;      // a part of the printed text, "" for none
};
// A current fatal error is not displaced by either kind of error. A current user error gives way
// to a fatal one, and to another user error just when the task is auto-enclosed. An entry that is
// held back is still kept in the data, and its text or a notice about the existing error is
// printed.
const CurrentCase kCurrent[] = {
    {"NoCurrentUser", Cur::eNone, T::ERR, false, true, std::nullopt, std::nullopt, ""},
    {"FatalBehindFatal", Cur::eFatal, T::FTL, false, false, I::eNIByExistingFatalError, I::eByFatalError,
     "already holds a current fatal error"},
    {"UserBehindFatal", Cur::eFatal, T::ERR, false, false, std::nullopt, I::eByFatalError, "next-error"},
    {"FatalOverUser", Cur::eUser, T::FTL, false, true, std::nullopt, I::eNIByLogTypePrecedence, ""},
    {"UserOverUserAutoEnclosed", Cur::eUser, T::ERR, true, true, std::nullopt, std::nullopt, ""},
    {"UserBehindUser", Cur::eUser, T::ERR, false, false, I::eNIByExistingUserError, I::eByUserError,
     "already holds a current user error"},
};
class CurrentError : public LogDirectorTest, public testing::WithParamInterface<CurrentCase> {};

TEST_P(CurrentError, DecidesWhetherTheEntryGoesOn) {
    const CurrentCase& c = GetParam();
    // Replaced before Make(), which passes the task on to the delegate.
    task = std::make_shared<TestTask>(kTaskUID, c.autoEncl);
    const auto d = Make();
    std::shared_ptr<_ErrorJournal> cur;
    if (c.current != Cur::eNone) {
        const bool fatal = c.current == Cur::eFatal;
        // Create-only makes the entry without reporting it, so the test can place it in the holder
        // itself and start from a known current error.
        const auto made = Log(*d, fatal ? T::FTL : T::ERR, "current-error", O::eCreateLogOnly).entry;
        // The outcome refers to the entry by a more general type; setting an impact and notifying
        // the holder need the error type.
        cur = std::dynamic_pointer_cast<_ErrorJournal>(made);
        ASSERT_NE(cur, nullptr);
        // A created fatal entry already has the impact eByFatalError. The user error is given its
        // impact by hand, as if it had been reported.
        if (!fatal)
            cur->_SetErrorImpact(I::eByUserError);
        {
            _AttachScope attached;
            (void)task->holder->_OnErrorNotification(cur);
        }
        ASSERT_EQ(task->holder->_currentErrorEntry(), cur);
    }
    Printed out;
    (void)Log(*d, c.type, "next-error", std::nullopt, _EFwErrorCode::FE_00001);
    const auto now = task->holder->_currentErrorEntry();
    ASSERT_NE(now, nullptr);
    // When there was no current error cur is null, so the new entry counts as reported as soon as
    // the holder has one.
    EXPECT_EQ(now != cur, c.reported);
    if (!c.reported) {
        const auto kept = d->_data()->keptCount();
        // The earlier error and the one held back are both in the data.
        EXPECT_GE(kept, 2u);
    }
    if (cur) {
        EXPECT_EQ(cur->errorImpact(), c.curImpact);
    }
    if (c.newImpact) {
        EXPECT_FALSE(c.reported);
    }
    if (*c.redText != '\0') {
        EXPECT_TRUE(out.Has(c.redText)) << out.Text();
    }
    EXPECT_EQ(d->_data()->nestingCount(), 0);
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
}
INSTANTIATE_TEST_SUITE_P(Table, CurrentError, testing::ValuesIn(kCurrent),
                         [](const testing::TestParamInfo<CurrentCase>& p) { return std::string(p.param.name); });

// ---- Tasks that can no longer handle errors.

struct CeaseCase {
    // The first three switches are separate reasons why a fatal error cannot go to the task: the
    // task is ceasing, its hub is ceasing, or the task is auto-enclosed.
    const char* name;
    bool ceasing;
    bool hubCeasing;
    bool autoEncl;
    T type;
    bool compFailure;
    bool noCompID;
    int notified;
    bool printed;
    std::optional<_EFwErrorCode> report;
};
// A fatal error for any of the three reasons becomes one lifecycle notification and is not
// printed. It falls back to printing when the component already has a failure recorded or the task
// names no component, the latter with a report as well. A user error of a ceasing task is printed
// and notifies nobody.
const CeaseCase kCease[] = {
    {"CeasingFatalNotified", true, false, false, T::FTL, false, false, 1, false, std::nullopt},
    {"HubCeasingFatalNotified", false, true, false, T::FTL, false, false, 1, false, std::nullopt},
    {"AutoEnclosedFatalNotified", false, false, true, T::FTL, false, false, 1, false, std::nullopt},
    {"CeasingUserErrorPrinted", true, false, false, T::ERR, false, false, 0, true, std::nullopt},
    {"FailureRecordedPrinted", true, false, false, T::FTL, true, false, 0, true, std::nullopt},
    {"NoComponentPrinted", true, false, false, T::FTL, false, true, 0, true, _EFwErrorCode::VFE_00444},
};
class CeasingTask : public LogDirectorTest, public testing::WithParamInterface<CeaseCase> {};

TEST_P(CeasingTask, ReportsALifecycleFailureOrPrints) {
    const CeaseCase& c = GetParam();
    task = std::make_shared<TestTask>(kTaskUID, c.autoEncl);
    const auto d = Make();
    // Switched after Make(), so the director is constructed for a task in normal state.
    task->ceasing = c.ceasing;
    if (c.noCompID)
        task->cid = std::nullopt;
    delegate->compFailure = c.compFailure;
    if (c.hubCeasing) {
        // The hub appears as the second task of the proxy info. It gets its own uid, so it cannot
        // be confused with the calling task.
        delegate->hub = std::make_shared<TestTask>(kOtherUID);
        delegate->hub->ceasing = true;
    }
    Printed out;
    const _LogOutcome outcome = Log(*d, c.type, "ceasing-case", std::nullopt, _EFwErrorCode::FE_00001);
    EXPECT_TRUE(outcome.xcp.isNone());
    EXPECT_EQ(static_cast<int>(delegate->notified.size()), c.notified);
    if (c.notified == 1) {
        // The notified entry keeps the impact of an ordinary fatal error, although the task did
        // not receive it.
        EXPECT_EQ(delegate->notified[0]->errorImpact(), I::eByFatalError);
    }
    EXPECT_EQ(out.Has("ceasing-case"), c.printed) << out.Text();
    if (c.report) {
        EXPECT_TRUE(Reported(out, *c.report));
    }
    // In none of the cases may the error end up in the task's holder, since the task can no longer
    // handle it.
    EXPECT_EQ(task->holder->_currentErrorEntry(), nullptr);
    EXPECT_EQ(d->_data()->nestingCount(), 0);
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
}
INSTANTIATE_TEST_SUITE_P(Table, CeasingTask, testing::ValuesIn(kCease),
                         [](const testing::TestParamInfo<CeaseCase>& p) { return std::string(p.param.name); });

// ---- Current error of the calling application task.

TEST_F(LogDirectorTest, CurrentErrorAnswers) {
    const auto d = Make();
    // The text of the stub connection, which shows that the director asks the task's connection
    // and not its own data.
    EXPECT_EQ(d->_GetCurrentXTaskError(), _LogValue("the API's error"));
    EXPECT_TRUE(d->_ClearCurrentXTaskError());
    task->conn->clearAnswer = false;
    EXPECT_FALSE(d->_ClearCurrentXTaskError());
    task->ceasing = true;
    // For a ceasing task the answer is empty although the connection still has an error to offer.
    EXPECT_TRUE(d->_GetCurrentXTaskError().isNone());
    EXPECT_FALSE(d->_ClearCurrentXTaskError());
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
}

TEST_F(LogDirectorTest, CurrentErrorEntryByUniqueID) {
    const auto d = Make();
    {
        Printed out;
        // There is no current error yet, which is reported differently from an id that does not
        // match.
        EXPECT_EQ(d->_CurrentXTaskErrorEntry(1), nullptr);
        EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00445));
    }
    (void)Log(*d, T::ERR, "current", std::nullopt, _EFwErrorCode::FE_00001);
    // The id is assigned by the framework, so the test reads it from the entry instead of assuming
    // a number.
    const auto current = task->holder->_currentErrorEntry();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(d->_CurrentXTaskErrorEntry(current->uniqueID()), current);
    {
        Printed out;
        // One above the real id, so it is an integer that cannot match and leads to the mismatch
        // report.
        EXPECT_EQ(d->_CurrentXTaskErrorEntry(*current->uniqueID().integer() + 1), nullptr);
        EXPECT_TRUE(Reported(out, _EFwErrorCode::VFE_00446));
    }
    Printed out;
    EXPECT_EQ(d->_CurrentXTaskErrorEntry(_LogValue("1")), nullptr);  // no integer: no report
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(delegate->releases.load(), delegate->obtained.load());
}

// ---- The summary.

struct SummaryCase {
    const char* name;
    bool lcCall;
    bool release;
    bool firstFatal;
    bool red;
    const char* text;
};
// The counts 1, 2, 3 and 4 all differ, so a swapped pair of counters would show in the text. They
// match what the test adds under the keys 70, 60, 50 and 30.
const std::string kStats = "Log summary (fatal: 1, error: 2, warning: 3, info: 4)\n";
const std::string kDash = std::string(80, '-');
// The colour follows the first fatal entry in both modes. The mode decides the layout: dashed
// rules need a lifecycle call in release mode, and the block with the first fatal error needs
// release mode off.
const SummaryCase kSummaries[] = {
    {"CleanUpReleaseMode", true, true, false, false, ""},
    {"CleanUpReleaseModeFatal", true, true, true, true, ""},
    {"InterfaceReleaseMode", false, true, false, false, ""},
    {"ReleaseOffNoFatal", true, false, false, false, ""},
    {"ReleaseOffFatal", false, false, true, true, ""},
};
class Summary : public LogDirectorTest, public testing::WithParamInterface<SummaryCase> {};

TEST_P(Summary, HasItsLayout) {
    const SummaryCase& c = GetParam();
    Configure(c.release, _ELogLevel::eInfo, _ELogLevel::eInfo);
    const auto d = Make();
    ASSERT_NE(d, nullptr);
    const auto data = d->_data();
    for (const auto& [key, n] : {std::pair(70, 1), std::pair(60, 2), std::pair(50, 3), std::pair(30, 4)})
        for (int i = 0; i < n; ++i)
            data->AddCount(key);
    if (c.firstFatal) {
        // Created outside the director, so it does not raise the fatal count, which stays at the 1
        // added above. The line break in the message gives the summary a text of more than one
        // line to lay out.
        auto entry = _FatalLog::Create({.ej = {.errLogType = T::FTL, .shortMsg = _LogValue("first\nfatal")}});
        data->SetFirstFatalLog(entry);
        data->AddLogItem(entry, true);
    }
    const auto summary = d->_SummaryText(c.lcCall);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->second, c.red);
    std::string expected;
    if (c.lcCall && c.release)
        expected = "\n" + kDash + "\n" + kStats + kDash + "\n";  // no log book: no run-time line
    else if (!c.release && c.firstFatal)
        expected = kStats;  // checked below: the fatal block follows
    else
        expected = kStats;
    if (!c.release && c.firstFatal) {
        EXPECT_EQ(summary->first.substr(0, kStats.size()), kStats);
        EXPECT_NE(summary->first.find("\n>>>\n>>> First fatal error:\n>>> "), std::string::npos) << summary->first;
        // The 5 is the length of the closing part "\n>>>\n". Together with the statistics it is
        // the tail of the text, so the statistics appear twice: once before the fatal block and
        // once after it.
        EXPECT_EQ(summary->first.substr(summary->first.size() - kStats.size() - 5), "\n>>>\n" + kStats);
        EXPECT_EQ(summary->first.find(kDash), std::string::npos);
    } else {
        EXPECT_EQ(summary->first, expected);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, Summary, testing::ValuesIn(kSummaries),
                         [](const testing::TestParamInfo<SummaryCase>& p) { return std::string(p.param.name); });

TEST_F(LogDirectorTest, SummaryDropsAFirstFatalThatIsGone) {
    Configure(false, _ELogLevel::eInfo, _ELogLevel::eInfo);
    const auto d = Make();
    auto entry = _FatalLog::Create({.ej = {.errLogType = T::FTL, .shortMsg = _LogValue("gone")}});
    d->_data()->SetFirstFatalLog(entry);
    // The pointer stays set but the entry is no longer valid. The summary has to notice that,
    // leave out the fatal block and the red colour, and drop the pointer from the data.
    entry->_ForceCleanUp();
    const auto summary = d->_SummaryText(false);
    ASSERT_TRUE(summary.has_value());
    EXPECT_FALSE(summary->second);
    EXPECT_EQ(d->_data()->firstFatalLog(), nullptr);
}

TEST_F(LogDirectorTest, SilentFrameworkLevelPrintsNoSummary) {
    const auto d = Make();
    // Puts the framework level into its silent state, in which even the lifecycle call gets no
    // text.
    _VLoggingImpl::_DepInjection(_EDepInjCmd::eInject, true);
    EXPECT_FALSE(d->_SummaryText(true).has_value());
    // Class-level state that TearDown does not reset, so it has to be put back here or the
    // following tests would run silent.
    _VLoggingImpl::_DepInjection(_EDepInjCmd::eInject, false);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
