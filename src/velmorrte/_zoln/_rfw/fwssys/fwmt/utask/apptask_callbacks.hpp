#pragma once
// The phase hooks of a task object, as the app task's construction checks them: present
// or not, and whether one present is inherited from the two classes whose hooks stand
// for none. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"

namespace velmor {

class _AtCallback {
public:
    // The hook as the host's attribute read with a default of None gives it; none for a
    // task object that is None. A function of the task object's class that the instance
    // reads as it stands, bound to it, is found in the class without the bound method.
    _AtCallback(nanobind::handle xf_, _EUTaskApiID id_);

    [[nodiscard]] bool IsNone() const { return !fn_.is_valid() && Bound().is_none(); }
    // For a present hook: the answer of _AppTaskIsDefaultCallback. A method of the task
    // object's class is judged once per class version, function and qualified name.
    [[nodiscard]] bool IsDefault() const;

private:
    // The hook as the attribute read gives it, read at the first need.
    [[nodiscard]] const nanobind::object& Bound() const;

    nanobind::handle xf_;
    _EUTaskApiID id_;
    nanobind::object fn_;  // the class's function the attribute read binds to xf_, if found so
    bool bMissing_ = false;  // the class and the instance hold no such attribute
    mutable nanobind::object cb_;
};

}  // namespace velmor
