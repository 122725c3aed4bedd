#pragma once
// _FwApiDirectorAP: the one place through which the runtime reaches the published API
// director, with class-level state only. The access lock (the director's API lock,
// re-entrant) guards the forwarding's director test and the write of the director;
// the call into the director runs after it is given back. _APIsFwApiDirected reads the
// director without the lock, so it may be asked under a lock later in the order (a
// task's state mutex). The director is held by shared reference,
// so a call racing a withdrawal reaches the director it saw, which then answers its
// fallbacks. Any thread. Needs an attached thread: answers are Python objects.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/xtview_room.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velmor {

class _FwApiDirector;
class _ITTMgr;
class _TaskDirectorImpl;
class _LcManager;
class _TaskEmblem;
class _LcRecLock;
class _XtView;
struct _XMsgReceiverFound;
struct _XMsgSenderFound;

// The gates of the lifecycle manager's look-ups without its API lock as one operation
// read them: the first of its look-ups reads them, the later ones take that answer, as an
// operation racing a change of them is one that ran just before it.
struct _LcLookupGates {
    bool bRead = false;
    bool bOpen = false;  // the calling task may be looked up: the manager stands, no
                         // coordinated shutdown, a task manager, a delegate in normal mode
    bool bIPC = false;   // and tasks by id: the manager's scope is one with tasks
    std::shared_ptr<_ITTMgr> tmgr;  // the task manager, while open
    _TaskDirectorImpl* tasks = nullptr;  // tmgr as the runtime's own task manager; null for another
};

// One operation's reading of the director, for the queries below that take it (a send's
// checks ask three): the director the first of them read serves the later ones while no
// registration or withdrawal came since; after one, each reads the director anew. The
// operation's own (one thread's); it outlives the queries it is given to.
class _FwApiReading {
public:
    _FwApiReading() noexcept = default;
    _FwApiReading(const _FwApiReading&) = delete;
    _FwApiReading& operator=(const _FwApiReading&) = delete;

    // The gates of the manager's look-ups for this reading's director.
    [[nodiscard]] _LcLookupGates* lookupGates() noexcept { return &gates_; }

private:
    friend class _FwApiDirectorAP;
    std::uint64_t gen_ = 0;
    std::shared_ptr<_FwApiDirector> d_;  // set by the first query only
    const _LcManager* lc_ = nullptr;     // d_ as the lifecycle manager, where it is one (judged with d_)
    bool bRead_ = false;
    _LcLookupGates gates_;               // for the queries of d_
};

class _FwApiDirectorAP {
public:
    _FwApiDirectorAP() = delete;

    [[nodiscard]] static bool _APIsFwApiDirected();
    // The registered director's answer, else the fixed one (the failure record's for the
    // two lifecycle queries, false, None, or (0, None)).
    [[nodiscard]] static nanobind::object _APIsLcErrorFree();
    // Its truth; the lifecycle manager's without the access lock (a send asks it on
    // every request), any other director's as _APIsLcErrorFree asks it. reading_: the
    // calling operation's, where it has one (also for the two look-ups below).
    [[nodiscard]] static bool _APIsLcErrorFreeNow(_FwApiReading* reading_ = nullptr);
    [[nodiscard]] static nanobind::object _APIsXTaskRunning(nanobind::handle xtUID_);
    [[nodiscard]] static nanobind::object _APGetLcFailure();
    // emblem_ (C++ callers): the found task's emblem, where the manager gives it.
    [[nodiscard]] static nanobind::object _APGetXTask(nanobind::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_ = nullptr,
                                                      _FwApiReading* reading_ = nullptr);
    // The lifecycle manager while it is the director reading_ read and its API is available
    // now, for an operation that asks it directly what the queries here would ask it
    // without its lock (a send's error state and look-ups, with reading_'s lookupGates());
    // null where another director answers, none is registered or a registration came
    // since the reading: the caller asks the queries.
    [[nodiscard]] static const _LcManager* _APPlainManager(_FwApiReading& reading_);
    // The calling host thread's own task object as the lifecycle manager knows it in C++
    // (_LcManager::_SenderView): its view (kept while found_ stands), found_ its task, emblem and
    // id. Null where another director answers or the manager knows
    // none so: the caller asks _APGetCurXTask.
    [[nodiscard]] static const _XtView* _APSenderView(_XMsgSenderFound& found_, _FwApiReading* reading_);
    [[nodiscard]] static nanobind::object _APGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_ = nullptr,
                                                         _FwApiReading* reading_ = nullptr);
    [[nodiscard]] static nanobind::object _APGetCurRcTask();
    [[nodiscard]] static nanobind::object _APStopFW();
    [[nodiscard]] static nanobind::object _APJoinFW();
    [[nodiscard]] static nanobind::object _APJoinTasks(nanobind::handle tasks_, nanobind::handle timeout_);
    [[nodiscard]] static nanobind::object _APJoinProcesses(nanobind::handle procs_, nanobind::handle timeout_);
    // Without a director test; 0 while none is registered.
    [[nodiscard]] static nanobind::object _APTerminateProcesses(nanobind::handle procs_);

    // Registers fwConnecctor_ (null: withdraws, clearing the lock too) under the access
    // lock. The first lock handed over stays; without any lock nothing changes. The
    // caller may hold the lock already.
    static void _APSetFwApiDirector(std::shared_ptr<_FwApiDirector> fwConnecctor_, std::shared_ptr<_LcRecLock> connAccessLck_);
    // Forgets director and lock, without a lock, whatever the command.
    static void _DepInjection() noexcept;

    // The access lock stored now (null: none); for the Python face's private field.
    [[nodiscard]] static std::shared_ptr<_LcRecLock> _accessLock() noexcept;
    // The director registered now, read under the access lock; null for none.
    [[nodiscard]] static std::shared_ptr<_FwApiDirector> _ConnectedDirector();

private:
    // The registered director as reading_ (when given) has it, else read into keep_;
    // null for none. Defined in the access point's own file, its one user.
    [[nodiscard]] static inline _FwApiDirector* DirectorRead_(_FwApiReading* reading_, std::shared_ptr<_FwApiDirector>& keep_);
    // The same while a lock is stored and the director is available, for the queries the
    // lifecycle manager answers without the lock; else null.
    [[nodiscard]] static _FwApiDirector* AvailableDirector_(_FwApiReading* reading_, std::shared_ptr<_FwApiDirector>& keep_);
    // The director as the lifecycle manager, where it is one (d_ as DirectorRead_ gave it),
    // cast once per reading; gates_ the gates of its look-ups for the same reading, or
    // null to have each look-up read them.
    [[nodiscard]] static const _LcManager* ManagerOf_(_FwApiDirector* d_, _FwApiReading* reading_, _LcLookupGates*& gates_);
};

}  // namespace velmor
