#pragma once
// The host services the process exchange is built on: pickle at its default
// protocol, the texts of the database as host format strings, and the raising of a
// built exception object. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/module_paths.hpp"

#include <cstddef>
#include <optional>

namespace velmor {

inline constexpr const char* kPxsConstsModule = modpath::pxsconsts;
inline constexpr const char* kPxsFaultModule = modpath::pxsfault;
inline constexpr const char* kPxsDataSwapModule = modpath::pxsdataswap;
inline constexpr const char* kPxsTDirectorModule = modpath::pxstdirector;

// pickle.dumps(obj_) at the default protocol; throws nanobind::python_error.
[[nodiscard]] nanobind::bytes _PxsPickle(nanobind::handle obj_);
// pickle.loads(data_); throws nanobind::python_error.
[[nodiscard]] nanobind::object _PxsUnpickle(nanobind::handle data_);
// The serialised size of obj_, or nothing when pickling raises an error of the
// Exception family (which is cleared); other errors pass.
[[nodiscard]] std::optional<std::size_t> _PxsPickledSize(nanobind::handle obj_);

// The text of the id as a host str, ready for str.format.
[[nodiscard]] nanobind::str _PxsText(_EFwPhraseID id_);
// The text of the id filled by the host's positional formatting.
template <class... Args>
[[nodiscard]] nanobind::str _PxsFormat(_EFwPhraseID id_, Args&&... args_) {
    return nanobind::str(_PxsText(id_).attr("format")(std::forward<Args>(args_)...));
}

// True when the error carried by err_ is of the Exception family.
[[nodiscard]] bool _PxsIsOrdinaryError(const nanobind::python_error& err_);

// Raises xcp_ (an exception instance) into the caller: always throws.
[[noreturn]] void _PxsRaise(nanobind::handle xcp_);

// text_ without its first character (a class or member name less its prefix letter).
[[nodiscard]] nanobind::object _PxsWithoutFirstChar(nanobind::handle text_);

// A slice [start_, stop_) for the host's item access.
[[nodiscard]] nanobind::slice _PxsSlice(Py_ssize_t start_, Py_ssize_t stop_);

// The name of obj_'s class.
[[nodiscard]] nanobind::str _PxsTypeName(nanobind::handle obj_);

// The process id as the host's os.getpid gives it.
[[nodiscard]] long long _PxsProcessID();

}  // namespace velmor
