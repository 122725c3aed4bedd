#pragma once
// The Python face of logpacket for C++ modules: packets and their items to and from
// the host's objects, and the faces of C++ record providers. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELRType)
VELMOR_PY_ENUM_CASTER(velmor::_EColorCode)

namespace velmor {

inline constexpr const char* kLogPacketModule = modpath::logpacket;

// The face of the packet: the one bound while it lives, else a new instance of _LogPacket.
[[nodiscard]] nanobind::object _PyLogPacketOf(const std::shared_ptr<_LogPacket>& packet_);
// The packet a _LogPacket instance carries, or null.
[[nodiscard]] std::shared_ptr<_LogPacket> _LogPacketOf(nanobind::handle obj_);

// A face maker for C++ providers of one kind: a new instance carrying the provider, or
// a null object when the provider is not of its kind.
using _RDLogRPFaceMaker = nanobind::object (*)(const std::shared_ptr<_IRDLogRP>& provider_);
// Makers asked later come first, so a derived kind registers after its base.
void _RegisterRDLogRPFace(_RDLogRPFaceMaker maker_);

// An item as the packet keeps it: None is no item, a text stays a text, an instance
// carrying a C++ provider is that provider, any other _IRDLogRP instance is a provider
// answered by its own Python operations, anything else is a foreign item.
[[nodiscard]] _LogPacket::_Item _PacketItemOf(nanobind::handle rec_);
// The item as the host sees it; a C++ provider answers with its face.
[[nodiscard]] nanobind::object _PyItemOf(const _LogPacket::_Item& item_);

// The set-up of the module logpacket, in its load order.
void _BindLogPacket(nanobind::module_& m_);

}  // namespace velmor
