#pragma once
// Room for one task view (apptask_query.hpp), for headers that pass it by reference
// without the view's own header.
#include "velmorrte/support/room.hpp"

namespace velmor {

class _XtView;
using _XtViewRoom = _Room<_XtView>;

}  // namespace velmor
