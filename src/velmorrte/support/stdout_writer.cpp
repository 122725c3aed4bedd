/*
 * Sends text either to Python's sys.stdout or to the C stream, depending on whether the calling
 * thread has a thread state.
 */
#include "velmorrte/support/stdout_writer.hpp"

#include <Python.h>

#include <cstdio>
#include <string>

namespace velmor {

void _WriteStdout(std::string_view text_) {
    if (PyThreadState_GetUnchecked() != nullptr) {
        PyObject* pending = PyErr_GetRaisedException();  // writing must not eat a pending error
        // The %s below needs a terminating null, which a view does not promise.
        const std::string text(text_);
        PySys_FormatStdout("%s", text.c_str());
        PyErr_SetRaisedException(pending);
        return;
    }
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    std::fflush(stdout);
}

}  // namespace velmor
