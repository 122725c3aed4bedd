// Directory creation and the default log-file path of _BaseKit, through the host's
// os and os.path, so paths follow the host platform's rules.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/log_file_names.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

nb::object Os() { return nb::module_::import_("os"); }
nb::object OsPath() { return nb::module_::import_("os.path"); }

// Makes the caught exception the one the interpreter is handling, for as long as the
// scope lasts, so that the traceback of the report is that exception's.
class HandledExceptionScope {
public:
    explicit HandledExceptionScope(nb::handle xcp_) : previous_(PyErr_GetHandledException()) {
        PyErr_SetHandledException(xcp_.ptr());
    }
    ~HandledExceptionScope() {
        PyErr_SetHandledException(previous_);
        Py_XDECREF(previous_);
    }
    HandledExceptionScope(const HandledExceptionScope&) = delete;
    HandledExceptionScope& operator=(const HandledExceptionScope&) = delete;

private:
    PyObject* previous_;
};

void ReportFailedCreation(nb::handle dirPath_, const nb::python_error& xcp_) {
    const std::string xcpText = _PyFormatted(nb::str(xcp_.value()));
    const std::string msg = _KitText(_EFwPhraseID::eLogMsg_FSUtil_TID_002, dirPath_, xcpText);
    std::string traceback;
    {
        HandledExceptionScope handled(xcp_.value());
        traceback = logapi::_GetFormattedTraceback();
    }
    logapi::_LogSysExceptionEC(_EFwErrorCode::FE_00011, msg, xcpText, traceback);
}

// dir_ joined with a new default file name, normalised.
nb::object DefaultLogFileIn(nb::handle dir_) {
    const nb::object osPath = OsPath();
    const auto pathOf = [&](const std::string& name_) {
        return osPath.attr("join")(dir_, nb::str(name_.c_str(), name_.size()));
    };
    const std::string stamp = _LogFileNames::StampOf(std::chrono::system_clock::now());
    const std::string name = _LogFileNames::Process().NewName(
        stamp, [&](const std::string& name_) { return _PyTruth(osPath.attr("exists")(pathOf(name_))); });
    return osPath.attr("normpath")(pathOf(name));
}

}  // namespace

bool _BaseKit::_MkDir(nb::handle dirPath_, bool ignoreExists_, bool bThrowx_) {
    if (!_IsInstance(dirPath_, reinterpret_cast<PyObject*>(&PyUnicode_Type), bThrowx_))
        return false;
    if (_PyTruth(OsPath().attr("isdir")(dirPath_))) {
        if (ignoreExists_)
            return true;
        if (bThrowx_)
            logapi::_LogBadUseEC(_EFwErrorCode::FE_00078, _KitText(_EFwPhraseID::eLogMsg_FSUtil_TID_001, dirPath_));
        return false;
    }
    try {
        (void)Os().attr("makedirs")(dirPath_);
        return true;
    } catch (const nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;  // an interrupt or an exit is not a failed creation
        if (bThrowx_)
            ReportFailedCreation(dirPath_, xcp);
        return false;
    }
}

nb::object _BaseKit::_GetLogFilePath(nb::handle filePath_) {
    const nb::object os = Os();
    const nb::object osPath = OsPath();
    nb::object path;
    if (filePath_.is_none()) {
        path = os.attr("getcwd")();
    } else {
        path = osPath.attr("normpath")(filePath_);
        if (!_PyTruth(osPath.attr("isabs")(path)))
            path = osPath.attr("join")(os.attr("getcwd")(), path);  // not normalised again: only a directory is
    }
    if (!_PyTruth(osPath.attr("isdir")(path)))
        return path;
    return DefaultLogFileIn(path);
}

}  // namespace velmor
