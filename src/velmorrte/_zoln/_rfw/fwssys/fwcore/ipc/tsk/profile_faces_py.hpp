#pragma once
// What the Python faces of the task and the thread profile share: the carried profile
// of an instance, its queries and operations as class attributes, each run locked on
// the instance (the profile's table and status have no lock of their own), and the
// attribute keys as class constants. For the two profile modules only.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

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

}  // namespace velmor
