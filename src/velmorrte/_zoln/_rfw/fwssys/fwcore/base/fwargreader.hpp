#pragma once
// The argument reader: the host's argument parser with its parse errors recorded in
// the reader (a count and the latest text) instead of ending the process, and the
// namespace it fills. The reader is a Python object; everything here that takes one
// needs an attached thread. The record is thread-safe.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/annotations.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

inline constexpr const char* kFwArgReaderModule = modpath::fwargreader;

// The error record a reader carries: errors since its construction or its last clear.
class _FwArgReaderRecord {
public:
    explicit _FwArgReaderRecord(bool bExitOnError_) noexcept : bX_(bExitOnError_) {}

    void Record(std::string msg_) VELMOR_EXCLUDES(mtx_);
    void ClearError() VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool isErrorFree() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] long long errorCount() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> errorMessage() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool bExitOnError() const noexcept { return bX_; }

private:
    const bool bX_;             // fixed at construction: no lock
    mutable std::mutex mtx_;    // guards the members below
    long long c_ VELMOR_GUARDED_BY(mtx_) = 0;
    std::optional<std::string> m_ VELMOR_GUARDED_BY(mtx_);
};

// The classes _FwArgReader and _ParsedNamespace; imports fwargreader first when it is
// not loaded yet. Throws nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _FwArgReaderClass();
[[nodiscard]] nanobind::handle _ParsedNamespaceClass();

// The record reader_ carries, or null when reader_ is no initialised reader.
[[nodiscard]] std::shared_ptr<_FwArgReaderRecord> _FwArgReaderRecordOf(nanobind::handle reader_) noexcept;

// Parses args_ (None: the host's command line) into namespace_ (None: a new
// _ParsedNamespace) with the host parser's own parse, and gives the namespace. An
// argument error of the host parser is recorded and the namespace, as filled so far,
// comes back; every other exception propagates as nanobind::python_error.
[[nodiscard]] nanobind::object _FwArgReaderParse(nanobind::handle reader_, nanobind::handle args_,
                                                 nanobind::handle namespace_);

// The module's classes and the names it binds.
void _BindFwArgReader(nanobind::module_& m_);

}  // namespace velmor
