#pragma once
// What the Python faces of the task and the thread profile share: the carried profile
// of an instance, its queries and operations as class attributes, each run locked on
// the instance (the profile's table and status have no lock of their own), and the
// attribute keys as class constants. For the two profile modules only.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace velmor {

template <class P>
[[nodiscard]] std::shared_ptr<P> _CarriedProfile(nanobind::handle self_, const char* className_) {
    return _FwObjectOrRaise<P>(self_, className_);
}

// A read-only property answered by the carried profile of class P.
template <class P, class F>
[[nodiscard]] _PyAttr _ProfileQuery(const char* className_, const char* name_, F&& f_) {
    return {name_, _PyProperty(
                       [className_, f = std::forward<F>(f_)](nanobind::handle self) {
                           return f(*_CarriedProfile<P>(self, className_));
                       },
                       _PyLockSelf)};
}

// A key as a class constant.
[[nodiscard]] inline _PyAttr _ProfileKeyAttr(const char* name_, const std::string& key_) {
    return {name_, _ProfileKey(key_)};
}

// The class constants of the keys every profile has, then the class's own (ownKeys_);
// taskIdName_ is the class's private name of the task-id key.
[[nodiscard]] inline _PyAttrs _ProfileKeyAttrs(const char* taskIdName_, std::initializer_list<_PyAttr> ownKeys_) {
    const _ProfileAttrKeys& base = _AbsFwProfile::_AttrKeys();
    _PyAttrs attrs{_ProfileKeyAttr("_ATTR_KEY_ARGS", base.args),
                   _ProfileKeyAttr("_ATTR_KEY_KWARGS", base.kwargs),
                   _ProfileKeyAttr(taskIdName_, base.taskID),
                   _ProfileKeyAttr("_ATTR_KEY_TASK_NAME", base.taskName),
                   _ProfileKeyAttr("_ATTR_KEY_TASK_RIGHTS", base.taskRights),
                   _ProfileKeyAttr("_ATTR_KEY_ENCLOSED_PYTHREAD", base.enclosedPyThread),
                   _ProfileKeyAttr("_ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD", base.autoStartEnclosedPyThread)};
    attrs.insert(attrs.end(), ownKeys_);
    return attrs;
}

}  // namespace velmor
