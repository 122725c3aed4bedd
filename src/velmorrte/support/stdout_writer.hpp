#pragma once
// Writes text to the standard output the way the host's print does: through the
// interpreter's sys.stdout while the thread is attached (so redirections hold),
// straight to the process's standard output otherwise. Any thread may call.
#include <string_view>

namespace velmor {

void _WriteStdout(std::string_view text_);

}  // namespace velmor
