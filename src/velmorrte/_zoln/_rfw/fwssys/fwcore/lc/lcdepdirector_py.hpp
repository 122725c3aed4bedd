#pragma once
// The dependency manager over objects of the host: its construction from the face's
// arguments, the guard's state read through the guard's face, and the text form of a
// caught exception as the manager reports it. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"

#include <string>

namespace velmor {

// The construction's inputs from the host's arguments; the start options are built
// from startOptions_ as given.
[[nodiscard]] _LcDepManagerArgs _LcDepArgsOfPy(nanobind::handle suPolicy_, nanobind::handle lcWarden_,
                                               nanobind::handle startOptions_);

// Inside a handler: the exception being handled, a framework or API task exception as
// raised, any other wrapped as _VmoBaseException with its traceback, in its text form.
[[nodiscard]] std::string _LcDepXcpText();

}  // namespace velmor
