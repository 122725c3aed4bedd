/*
 * Builds the fake tasks, emblems and manager that the task director's tests share. A Kind
 * describes an emblem, TDirEmblem constructs it through Python objects, and MakeTask puts it on a
 * fake task. The TDirTest fixture owns a fake host whose factory supplies enclosing tasks by the
 * same route, and Inject hands that host to the director. The injected manager outlives a single
 * call, so TearDown takes it out again after the test.
 */
#pragma once
// The task manager's tests with the interpreter: tasks with emblems of the kinds the
// tests need, and the fixture that injects a manager over a host the test controls.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "concurrency/tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/module_paths.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace velmor::test {

namespace nb = nanobind;

using Reports = std::vector<std::string>;
using Cmd = _EDepInjCmd;
using Task = std::shared_ptr<TDirFakeTask>;

// Gives the expected report as text, severity first and then the code's number, for comparison
// with entries of a Reports list.
inline std::string Ftl(_EFwErrorCode code_) {
    return "FTL " + std::to_string(toSInt(code_));
}
inline std::string Err(_EFwErrorCode code_) {
    return "ERR " + std::to_string(toSInt(code_));
}

struct EmblemKind {
    _ETaskType type;
    bool bEncl;
    bool bAuto;
    // Left empty, it reaches the emblem as Python's None.
    std::optional<_EFwsID> fws;
};

inline EmblemKind Kind(_ETaskType type_, bool bEncl_ = false, bool bAuto_ = false, std::optional<_EFwsID> fws_ = std::nullopt) {
    return {type_, bEncl_, bAuto_, fws_};
}

inline std::shared_ptr<_TaskEmblem> TDirEmblem(long long uid_, const std::string& name_, const EmblemKind& kind_) {
    // The comma expression imports both modules once, on the first call. It has to come before the
    // casts below, because nanobind can convert a bound enum only after its binding has been
    // loaded.
    static const bool loaded = (nb::module_::import_(modpath::taskemblem), nb::module_::import_(modpath::taskkit), true);
    (void)loaded;
    const nb::object name = nb::str(name_.c_str());
    const nb::object id = nb::int_(uid_);
    // Fixed for all emblems made here, whatever thread MakeTask gives the task itself, so a test
    // should not expect the two to agree.
    const nb::object thread = nb::int_(77);
    const nb::object nid = nb::int_(1);
    const nb::object type = nb::cast(kind_.type);
    const nb::object rights = _PyTaskRightMask(_ETaskRightFlag::eCoreTask);
    const nb::object fws = kind_.fws ? nb::cast(*kind_.fws) : nb::none();
    auto emblem = std::make_shared<_TaskEmblem>();
    // The Python objects above are declared before args and so outlive both it and the _Construct
    // call.
    _TaskEmblemArgs args;
    args.taskName = name;
    args.taskID = id;
    args.threadUID = thread;
    args.taskType = type;
    args.trMask = rights;
    args.threadNID = nid;
    args.fwsID = fws;
    args.bEnclHThrd = kind_.bEncl;
    args.bAEnclHThrd = kind_.bAuto;
    emblem->_Construct(args);
    // EXPECT rather than ASSERT, as googletest's ASSERT macros return void and cannot stand in a
    // function that returns a value. An invalid emblem is therefore reported and still returned.
    EXPECT_TRUE(emblem->isValid()) << name_;
    return emblem;
}

inline Task MakeTask(long long uid_, long long thread_, const EmblemKind& kind_, _ETaskState phase_ = _ETaskState::eInitialized) {
    const std::string name = "Task_" + std::to_string(uid_);
    auto task = std::make_shared<TDirFakeTask>(uid_, thread_, name);
    task->SetEmblem(TDirEmblem(uid_, name, kind_));
    task->SetPhase(phase_);
    return task;
}

inline std::shared_ptr<_AbsCoreTask> MakeTaskNoEmblem() {
    // The counter lasts for the whole process and is atomic, so calls from several threads or
    // tests get different UIDs. The same number serves as thread UID.
    static std::atomic<long long> next{300000};
    const long long uid = next.fetch_add(1);
    return std::make_shared<TDirFakeTask>(uid, uid, "Plain_" + std::to_string(uid));
}

inline const EmblemKind kFwTask = Kind(_ETaskType::eCoreTask);
inline const EmblemKind kFwThreadEncl = Kind(_ETaskType::eCoreThread, true);
inline const EmblemKind kAutoEncl = Kind(_ETaskType::eCoreThread, true, true);
inline const EmblemKind kXTask = Kind(_ETaskType::eXTaskTask);
inline const EmblemKind kXTaskEncl = Kind(_ETaskType::eXTaskThread, true);

class TDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread running SetUp becomes the startup thread; the factory compares against it.
        host = std::make_shared<TDirFakeHost>();
        host->startupThread = TDirFakeHost::ThreadUID();
        // Captures the fixture, so failEnclosing and nextAuto are read at the time of the call and
        // a test can switch them midway.
        host->factory = [this](long long thread_, bool bAuto_) -> std::shared_ptr<_AbsCoreTask> {
            // Comes before the numbering, so a refused request uses up no UID.
            if (failEnclosing)
                return nullptr;
            const bool startup = thread_ == host->startupThread;
            // The startup thread's task has the fixed UID 1001; others count up from 101002 in the
            // order of the requests.
            const long long uid = startup ? 1001 : nextAuto++;
            auto task = MakeTask(uid, thread_, startup ? kFwThreadEncl : (bAuto_ ? kAutoEncl : kFwThreadEncl), _ETaskState::eRunning);
            return task;
        };
    }
    // A fixture that overrides this must call it, or the manager with this test's host stays
    // injected for the next test.
    void TearDown() override { (void)_TaskDirectorImpl::_ClsDepInjectionWith(Cmd::eDeInject, nullptr); }

    std::shared_ptr<_TaskDirectorImpl> Inject() {
        EXPECT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(Cmd::eInject, host));
        return _TaskDirectorImpl::_theTMgrImpl();
    }
    // A manager that serves API requests: its lifecycle delegate is in normal mode.
    std::shared_ptr<_TaskDirectorImpl> InjectServing() {
        auto mgr = Inject();
        // The delegate is given to the manager instance, so injection has to come first;
        // availability is checked once it is in place.
        EXPECT_TRUE(mgr->_InjectLcDelegate(std::make_shared<TDirNormalDelegate>()));
        EXPECT_TRUE(mgr->_isTMgrAvailable());
        return mgr;
    }
    // Keeps the order of _Rows() and expects each row to have a UID key.
    std::vector<long long> TableUIDs(_TaskDirectorImpl& mgr_) {
        std::vector<long long> uids;
        for (const auto& row : mgr_._Rows())
            uids.push_back(*row->uidKey());
        return uids;
    }

    std::shared_ptr<TDirFakeHost> host;
    long long nextAuto = 101002;
    bool failEnclosing = false;
};

}  // namespace velmor::test
