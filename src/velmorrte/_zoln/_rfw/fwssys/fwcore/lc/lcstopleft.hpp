#pragma once
// The final stop's account of tasks it had to leave running: a lifecycle failure, so the
// framework's join answers False and the printed result reads FAILED. Called on the guard
// thread during the final stop; takes the guard's lock through _GSetLcFailure.
#include <memory>
#include <string>

namespace velmor {

class _LcWarden;
enum class _ELcCompID : int;

// Warns with text_, then records it as comp_'s lifecycle failure through guard_ (none once
// released); a refusal is the guard's to report.
void _RecordStopLeftTasks(const std::shared_ptr<_LcWarden>& guard_, _ELcCompID comp_, const std::string& text_);

}  // namespace velmor
