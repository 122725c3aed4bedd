#pragma once
// The application task's execution state, as the application's side sees it, and
// the task mirror: the record of one application task that outlives its connection
// to the framework. Every field of the mirror is a whole value that any attached
// thread reads or replaces in one step; the mirror takes no lock of its own and
// holds none while it asks its connection or the serialiser. Its fields' locks (of a
// free-threaded build) in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/traversed.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

// The first six carry the numbers of the framework task states of the same meaning,
// which the connection converts by number; the last three group the rest.
#define VELMOR_UTASK_XSTATES(X)                                                                          \
    X(eUTInitialized, 0) X(eUTPendingRun, 1) X(eUTRunning, 2) X(eUTDone, 3) X(eUTCanceled, 4) X(eUTFailed, 5) \
        X(eUTStopping, 6) X(eUTCanceling, 7) X(eUTAborting, 8)
VELMOR_ENUM_CLASS(_EUTaskXState, int, VELMOR_UTASK_XSTATES)

// The state predicates, one row each in their order.
struct _UTaskXStateQuery {
    const char* name;
    bool (*test)(_EUTaskXState);
};
extern const std::array<_UTaskXStateQuery, 10> _uTaskXStateQueries;

[[nodiscard]] bool _IsUtStarted(_EUTaskXState st_);
[[nodiscard]] bool _IsUtTerminated(_EUTaskXState st_);

// The display text of st_, with the detached suffix while bDetached_ and st_ is no
// final state.
[[nodiscard]] std::string _UTaskXStateText(_EUTaskXState st_, bool bDetached_ = true);

// One field of the mirror: a Python value read or replaced as a whole, by any attached
// thread.
class _MirrorField {
public:
    explicit _MirrorField(nanobind::handle value_ = nanobind::none());
    ~_MirrorField();
    _MirrorField(const _MirrorField&) = delete;
    _MirrorField& operator=(const _MirrorField&) = delete;

    [[nodiscard]] nanobind::object Get() const;
    void Set(nanobind::handle value_);
    // Stores value_ only while nothing is stored (None counts as nothing).
    void SetOnce(nanobind::handle value_);

private:
    class ValueScope;

    // The value's own reference; null for None as the start and Set store it (SetOnce
    // keeps even a None it was given). A read takes its reference before any replacement can drop the value: with the GIL
    // the attached reader excludes the replacing thread; a free-threaded build orders the
    // two by m_, a leaf lock held only around the pointer's load or swap.
    std::atomic<PyObject*> v_{nullptr};
#ifdef Py_GIL_DISABLED
    mutable PyMutex m_{};
#endif
};

// The configuration it names names the mirror again, so the mirror's carrier shows that
// reference to the collector.
class _UTaskMirror final : public _PyTraversed {
public:
    _UTaskMirror(nanobind::handle aa_, nanobind::handle xtCfg_, nanobind::handle aliasName_, bool bRcTM_ = false);

    // The mirrored state; nothing while none is mirrored.
    [[nodiscard]] std::optional<_EUTaskXState> _mrUTaskXState() const noexcept;
    // pred_ of the mirrored state; false while none is mirrored.
    [[nodiscard]] bool MrStateIs(bool (*pred_)(_EUTaskXState)) const noexcept;

    // False without a connection, else the connection's own answer (asked in Python).
    [[nodiscard]] bool mrIsConnected() const;
    [[nodiscard]] nanobind::object mrUTConn() const { return c_.Get(); }
    [[nodiscard]] nanobind::object mrUTAgent() const { return a_.Get(); }
    [[nodiscard]] nanobind::object mrAliasName() const { return an_.Get(); }
    void SetMrAliasName(nanobind::handle aliasn_) { an_.Set(aliasn_); }
    // The framework task's name once mirrored, else the alias name.
    [[nodiscard]] nanobind::object mrUTaskName() const;
    [[nodiscard]] nanobind::object mrUTaskUID() const { return uid_.Get(); }
    [[nodiscard]] nanobind::object mrUTaskProfile() const { return xp_; }
    [[nodiscard]] bool _mrIsRcTaskMirror() const noexcept { return bR_; }
    // The state text: the connection's while connected, else "None" or the mirrored
    // state's detached text. None when the connection answers None.
    [[nodiscard]] nanobind::object _mrUTaskXStateAsStr() const;
    // The compound id; one kept as its parts is made here when first asked.
    [[nodiscard]] nanobind::object _mrTaskCompUID() const;
    // Takes a tuple (a CompoundTUID is one) while no compound id is stored; ignores
    // anything else.
    void SetMrTaskCompUID(nanobind::handle info_);
    // Keeps the compound id of taskID_ and index_ as its parts while none is stored: its
    // object, of the runtime's tuple class cls_, is made as cls_(taskID_, index_) would
    // make it, when first asked.
    void SetMrTaskCompUIDOf(nanobind::handle cls_, nanobind::handle taskID_, nanobind::handle index_);
    [[nodiscard]] nanobind::object _mrSelfCheckResult() const { return sr_.Get(); }
    void SetMrSelfCheckResult(nanobind::handle scr_) { sr_.Set(scr_); }

    void _MrUpdateConn(nanobind::handle cc_, nanobind::handle aa_, nanobind::handle bSyncTask_);
    void _MrUpdateTaskID(nanobind::handle tuid_, nanobind::handle tname_);
    void _MrUpdateTaskPhase(std::optional<_EUTaskXState> xtState_, bool bDetach_ = false);

    // The task-owned data. A default read unpickles only what the mirror pickled
    // itself; bytes stored as they are come back unchanged. A failed serialisation is
    // reported (UE_00111) and keeps the previous data.
    [[nodiscard]] nanobind::object _MrGetUData(bool bDeser_ = true) const;
    void _MrSetUData(nanobind::handle tskData_, bool bSer_ = false);

    // The text form: the task name and the state text.
    [[nodiscard]] nanobind::object ToText() const;

    [[nodiscard]] int _PyTraverse(visitproc visit_, void* arg_) const override;
    // Lets the configuration go; the mirrored fields stay.
    void _PyClear() noexcept override;

private:
    struct UData {
        nanobind::object value;
        bool bPickled;  // made by the mirror's own serialisation
    };
    static constexpr int kNoState = -1;

    _MirrorField a_;
    std::atomic<int> ust_{kNoState};
    nanobind::object xp_;  // set at construction, let go of only by the collector; never read here
    _MirrorField c_;
    _MirrorField bS_;            // recorded only
    const bool bR_;
    _MirrorField an_;
    _MirrorField sr_;
    _MirrorField uid_;
    _MirrorField n_;
    struct CompParts {
        nanobind::object cls, taskID, index;
    };
    std::atomic<std::shared_ptr<const UData>> ud_;
    mutable _MirrorField cuid_;  // made from cp_ by a read
    std::atomic<std::shared_ptr<const CompParts>> cp_;
};

// The body of the mirror class's __init__: self_ carries a new mirror.
void _InitUTaskMirror(nanobind::handle self_, nanobind::handle aa_, nanobind::handle xtCfg_, nanobind::handle aliasName_,
                      bool bRcTM_);
// A new mirror face, as cls_(aa_, xtCfg_, aliasName_) makes it (cls_ the mirror class or
// a subclass): in C++ while the class keeps the mirror's own construction.
[[nodiscard]] nanobind::object _NewUTaskMirror(nanobind::handle cls_, nanobind::handle aa_, nanobind::handle xtCfg_, nanobind::handle aliasName_);

// The runtime's own mirror class; imports apptaskdefs first when needed.
[[nodiscard]] nanobind::handle _UTaskMirrorClass();
// Binds the class that the module apptaskdefs created.
void _SetUTaskMirrorClass(nanobind::handle cls_);

}  // namespace velmor
