#pragma once
// One message's delivery record: what the batch found of the runnable and its driving task
// for one message, passed by reference from the batch through the executor and the hook's
// C++ body to the checks after the hook. A layer reads the record; it neither judges a
// class nor finds the task again while the record stands. Made and read on the runnable's
// own thread, for one message. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

namespace velmor {

class _AbsRunnable;

struct _RblDelivery {
    // The runnable's face the record is of: a layer that runs for another face reads its own.
    nanobind::handle face;
    // The runnable's C++ object and its connection as the run phase found them (null: none;
    // the connection stands while the face's field holds that very object).
    const _AbsRunnable* rbl = nullptr;
    const _RblConnPart* conn = nullptr;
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
    // Its maker clears it where Python code may have run.
    bool fresh = false;

    // Judges the face's and the connection's members anew, and takes task_ as the view of
    // the delivery, which stands for the face's field now: after Python code ran (a
    // rebuild, a count through an override, the hook).
    void Rejudge(const _RblTaskView& task_) {
        task = &task_;
        faceKeeps = _RblFaceKeepsDelivery(face, rbl);
        connKeeps = conn != nullptr && _RblConnKeepsDelivery(face, rbl, *conn);
        fresh = true;
    }
};

}  // namespace velmor
