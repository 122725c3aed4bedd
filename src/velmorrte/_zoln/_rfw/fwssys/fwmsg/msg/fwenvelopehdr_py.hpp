#pragma once
// The Python face of fwenvelopehdr: _EMsgHeaderCtorErrorID and _FwEnvelopeHeader with its
// nested _EFwMsgFlag, and the compact record in which a header travels inside a dump.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/formextras.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_EMsgHeaderCtorErrorID)
VELMOR_PY_ENUM_CASTER(velmor::_EFwMsgFlag)

namespace velmor {

inline constexpr const char* kFwEnvelopeHdrModule = modpath::fwenvelopehdr;

// The class; imports fwenvelopehdr first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwEnvelopeHeaderClass();
// The C++ header a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_FwEnvelopeHeader> _FwEnvelopeHeaderOf(nanobind::handle obj_);
// The Python header carrying hdr_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyFwEnvelopeHeaderOf(const std::shared_ptr<_FwEnvelopeHeader>& hdr_);

// The record of a header's fields: a bytes object of kinds and values, then the host
// values of the ids that the tags cannot describe (None when there are none).
void _AppendHeaderRecord(std::string& bytes_, _FormExtras& extras_, const _FwEnvelopeHeaderFields& fields_);
// Whether the record of fields_ needs no host value: every id is described by its tag.
[[nodiscard]] bool _AreHeaderIDsTagOnly(const _FwEnvelopeHeaderFields& fields_) noexcept;
// The same, in line for each send's record: an admitted send's fields say so themselves.
[[nodiscard]] inline bool _IsHeaderRecordPlain(const _FwEnvelopeHeaderFields& fields_) noexcept {
    return fields_.bTagOnlyIDs || _AreHeaderIDsTagOnly(fields_);
}
// Reads the fields back from bytes_ at pos_ (advanced past them), taking host values
// from extras_ in order at extraPos_; none when the record is damaged.
[[nodiscard]] std::optional<_FwEnvelopeHeaderFields> _ReadHeaderRecord(std::string_view bytes_, std::size_t& pos_,
                                                                      nanobind::handle extras_, std::size_t& extraPos_);

void _BindFwEnvelopeHdrNames(nanobind::module_& m_);  // the neighbours' names
void _BindMsgHeaderCtorErrorID(nanobind::module_& m_);
void _BindFwEnvelopeHeader(nanobind::module_& m_);    // with _EFwMsgFlag as its first member

}  // namespace velmor
