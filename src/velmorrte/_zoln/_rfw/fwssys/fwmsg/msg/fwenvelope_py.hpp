#pragma once
// The Python face of fwenvelope: _FwEnvelope as a Python class whose instances carry the
// C++ message, the message dump and its restoring. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwEnvelopeModule = modpath::fwenvelope;

// The class; imports fwenvelope first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwEnvelopeClass();
// The C++ message of an instance of the class (or a subclass); null for anything else.
[[nodiscard]] std::shared_ptr<_FwEnvelope> _FwEnvelopeOf(nanobind::handle obj_);
// The message itself when obj_ is an instance of exactly the class: a subclass may
// answer otherwise and keeps the host's look-ups.
[[nodiscard]] std::shared_ptr<_FwEnvelope> _PlainFwMsgOf(nanobind::handle obj_);
// The Python message carrying msg_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyFwEnvelopeOf(const std::shared_ptr<_FwEnvelope>& msg_);

// The message dump (the host's pickle at its highest protocol) of a valid framework
// message; None after the report VFE_00532 (or the serialiser's own report).
[[nodiscard]] nanobind::object _SerializeFwMsg(nanobind::handle msgObj_);
// The same for a C++ caller; a Python face is made only when the dump needs the host's
// pickler or a report.
[[nodiscard]] nanobind::object _SerializeFwMsg(const std::shared_ptr<_FwEnvelope>& msg_);
// The message restored from a dump; None after the report VFE_00534 or VFE_00535.
[[nodiscard]] nanobind::object _DeserializeFwMsg(nanobind::handle bytes_);
// The same for a C++ caller: a dump this module wrote is read here directly, as the
// host's unpickler would read it, without a Python face; any other through the host.
[[nodiscard]] std::shared_ptr<_FwEnvelope> _RestoreFwMsg(nanobind::handle bytes_);

void _BindFwEnvelopeNames(nanobind::module_& m_);  // the neighbours' names
void _BindFwEnvelope(nanobind::module_& m_);

}  // namespace velmor
