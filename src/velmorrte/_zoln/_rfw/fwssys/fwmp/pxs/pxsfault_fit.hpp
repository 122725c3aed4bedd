#pragma once
// The fitting of an exchange exception's parts to a byte budget: a text is cut
// until its pickle fits, a cause is kept whole only when its pickle fits. Nothing
// here raises an error of the Exception family. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <cstddef>

namespace velmor {

struct _PxsFitted {
    nanobind::object text;
    std::size_t size;  // the pickled size of text
};

// Fits text_ to budget_ pickled bytes: each pass drops 32 characters and appends the
// dots. A text that does not pickle becomes typeName_, a blank and the replacement
// text. Once only the dots are left the fitting ends, even above the budget.
[[nodiscard]] _PxsFitted _PxsFitText(nanobind::handle text_, long long budget_, nanobind::handle typeName_);

// The host text of a cause; its class name, a blank and the replacement text when
// its string form raises.
[[nodiscard]] nanobind::object _PxsCauseText(nanobind::handle xcp_);

// The cause fitted to budget_: the exception itself when its pickle fits, else its
// text fitted; its class name and the replacement text when it does not pickle.
[[nodiscard]] nanobind::object _PxsFitCause(nanobind::handle xcp_, long long budget_);

}  // namespace velmor
