#pragma once
// The payload, message header and message value classes of the API (module gbindad):
// read-only views over the payload container and a framework message. Needs an
// attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// The classes; import gbindad first when it is not loaded yet.
[[nodiscard]] nanobind::handle _XPayloadClass();
[[nodiscard]] nanobind::handle _XMessageClass();

void _BindXPayload(nanobind::module_& m_);
void _BindXMessageHeader(nanobind::module_& m_);
void _BindXMessage(nanobind::module_& m_);

}  // namespace velmor
