#pragma once
// The Python face of the log director's data, for the modules that hand it on: the
// data an instance carries, and the log entry an object of the host stands for. Needs
// an attached thread.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _LogDirectorData;
class _LogItem;

// The data obj_ carries; null for anything else.
[[nodiscard]] std::shared_ptr<_LogDirectorData> _LogDirectorDataOf(nanobind::handle obj_) noexcept;

// The log entry obj_ is (an entry of a C++-made class or its face); null otherwise.
[[nodiscard]] std::shared_ptr<_LogItem> _LogItemOfPy(nanobind::handle obj_);

// The face of entry_; None for null.
[[nodiscard]] nanobind::object _PyOfLogItem(const std::shared_ptr<_LogItem>& entry_);

}  // namespace velmor
