#pragma once
// The prefix of the name of an application task's framework task, by its kind: every
// construction of a task without an alias name and every start of a driver names one.
// Any thread.
#include <string>

namespace velmor {

// Deciphered once per kind while the text database has the text; fetched anew until it has.
[[nodiscard]] std::string _XTaskNamePrefix(bool bQueued_, bool bRcTask_);

}  // namespace velmor
