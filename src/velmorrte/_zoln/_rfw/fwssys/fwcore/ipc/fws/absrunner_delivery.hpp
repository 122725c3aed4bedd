#pragma once
// One message's delivery record: what the batch found of the runnable and its driving task
// for one message, passed by reference from the batch through the executor and the hook's
// C++ body to the checks after the hook. A layer reads the record; it neither judges a
// class nor finds the task again while the record stands. Made and read on the runnable's
// own thread, for one message. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include <optional>

namespace velmor {

class _AbsRunnable;

// What a run phase judged of its face's and its connection's classes for its deliveries:
// the answers stand while both classes keep the tags they had then and the face's field
// holds that very connection; a delivery that finds otherwise judges them anew. The run
// phase's thread alone.
struct _RblDeliveryClasses {
    bool faceKeeps = false;  // _RblFaceKeepsDelivery
    bool connKeeps = false;  // _RblConnKeepsDelivery
    bool connNone = false;   // the face's field holds conn's None: no connection to count on
    // Every message asks: a few instructions while the judgement stands.
    [[nodiscard]] bool Stand(nanobind::handle face_, const _RblConnPart& conn_) const noexcept {
        if (connTag == 0 || __atomic_load_n(&Py_TYPE(conn_.conn.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) != connTag)
            return false;
        const std::optional<bool> held = connWord.Holds(face_, conn_.conn);
        return held.value_or(false);
    }
    // Whether the face's class keeps the tag judged and its answer was that it keeps all.
    [[nodiscard]] bool FaceKeeps(nanobind::handle face_) const noexcept {
        return faceKeeps && faceTag != 0 && __atomic_load_n(&Py_TYPE(face_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) == faceTag;
    }
    // Judges face_, the face of rbl_, and conn_, the connection its run phase found.
    void Judge(nanobind::handle face_, const _AbsRunnable* rbl_, const _RblConnPart& conn_);

    // The face's field as it held conn_ by the face's tag, and the classes' tags (0: judged
    // anew at the next message).
    _RblKnownWord connWord;
    unsigned int faceTag = 0;
    unsigned int connTag = 0;
};

struct _RblDelivery {
    // The runnable's face the record is of: a layer that runs for another face reads its own.
    nanobind::handle face;
    // The runnable's C++ object and its connection as the run phase found them (null: none;
    // the connection stands while the face's field holds that very object).
    const _AbsRunnable* rbl = nullptr;
    const _RblConnPart* conn = nullptr;
    // The run phase's judgement of the face's and conn's classes (null: each Judge asks them).
    _RblDeliveryClasses* classes = nullptr;
    // The one view of the driving task, standing for face's field with no Python code run
    // since it was last checked (null: a layer reads the task itself).
    const _RblTaskView* task = nullptr;
    // Whether face keeps every one of its delivery members (_RblFaceKeepsDelivery), judged
    // with no Python code run since; false: each layer asks for the member it needs.
    bool faceKeeps = false;
    // Whether face's field holds conn's very connection, of a class that keeps the
    // connection's delivery members (_RblConnKeepsDelivery), judged with faceKeeps.
    bool connKeeps = false;
    // Whether no Python code ran since the record was judged: its judgements stand without
    // a check, and its view's phase, once read, answers the check points up to the hook
    // (a change from another thread meanwhile cannot be told from one just after the read).
    // Kept by Passed() and Judge() alone.
    bool fresh = false;
    // Whether the task's state was mapped to continue at the record's judgement, with only
    // C++ run since: the mapping then answers for the message. Kept by Judge() alone.
    bool stateMapped = false;

    // The record's one rule: each step of the walk that may have run Python code (an
    // override taken, an object of the application's class asked, a rebuild or a view made
    // by Python) says so here as it ends, and the next layer that reads the record has its
    // judgements taken again first (Stand). bInCpp_: the step ran C++ alone.
    void Passed(bool bInCpp_) noexcept { fresh = fresh && bInCpp_; }
    // The record ready to be read: judged again unless no Python code ran since its last
    // judgement, the view kept while it stands for the face's field, else made anew in anew_.
    void Stand(std::optional<_RblTaskView>& anew_) {
        if (!fresh)
            Judge(task != nullptr && task->Stands(face) ? *task : anew_.emplace(face));
    }
    // Judges the face's and the connection's members, and takes task_ as the view of the
    // delivery, which stands for the face's field now; bStateMapped_: its state was mapped
    // to continue just before, with only C++ run since.
    void Judge(const _RblTaskView& task_, bool bStateMapped_ = false) {
        task = &task_;
        if (classes != nullptr && conn != nullptr) {
            if (!classes->Stand(face, *conn))
                classes->Judge(face, rbl, *conn);
            faceKeeps = classes->faceKeeps;
            connKeeps = classes->connKeeps;
        } else {
            faceKeeps = _RblFaceKeepsDelivery(face, rbl);
            connKeeps = conn != nullptr && _RblConnKeepsDelivery(face, rbl, *conn);
        }
        fresh = true;
        stateMapped = bStateMapped_;
    }
    [[nodiscard]] bool StateMapped() const noexcept { return stateMapped && fresh; }
};

}  // namespace velmor
