#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef hostPickle;

nb::handle Pickle() {
    return hostPickle.GetOrBind([] { return nb::module_::import_("pickle"); });
}

// Only the host's Exception family is a failure of the operation; a keyboard
// interrupt or a system exit passes through unreported.
void RethrowUnlessException(const nb::python_error& xcp_) {
    if (!xcp_.matches(PyExc_Exception))
        throw xcp_;
}

// The traceback text of xcp_, made while xcp_ counts as the exception being handled.
std::string TracebackOf(const nb::python_error& xcp_) {
    PyObject* previous = PyErr_GetHandledException();
    PyErr_SetHandledException(xcp_.value().ptr());
    std::string traceback = logapi::_GetFormattedTraceback();
    PyErr_SetHandledException(previous);
    Py_XDECREF(previous);
    return traceback;
}

std::string Serializer() {
    return _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SerDes_TID_002);
}

// A failure of the static operations: a user error, or fatal.
void ReportDumpFailure(bool bTreatAsUserError_, _EFwErrorCode userCode_, _EFwErrorCode fatalCode_,
                       _EFwPhraseID msgID_, const nb::python_error& xcp_) {
    const std::string msg = _KitText(msgID_, Serializer(), xcp_.value());
    if (bTreatAsUserError_)
        logapi::_LogErrorEC(userCode_, msg);
    else
        logapi::_LogFatalEC(fatalCode_, msg);
}

nb::object Dumps(nb::handle obj_) {
    return Pickle().attr("dumps")(obj_, _SerDes::_PPVersion());
}

}  // namespace

int _SerDes::_PPVersion() {
    static std::atomic<int> version{-1};
    int known = version.load(std::memory_order_acquire);
    if (known >= 0)
        return known;
    known = nb::cast<int>(Pickle().attr("HIGHEST_PROTOCOL"));
    if (_EnumName(static_cast<_EPPVersion>(known)).empty())
        throw nb::value_error("the host's highest pickle protocol is no _EPPVersion");
    version.store(known, std::memory_order_release);
    return known;
}

nb::object _SerDes::SerializeObject(nb::handle obj_, bool bTreatAsUserError_, bool bAllowNone_) {
    if (obj_.is_none() && !bAllowNone_) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00932);
        return nb::none();
    }
    try {
        return Dumps(obj_);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        ReportDumpFailure(bTreatAsUserError_, _EFwErrorCode::UE_00111, _EFwErrorCode::FE_00045,
                          _EFwPhraseID::eLogMsg_SerDes_TID_003, xcp);
        return nb::none();
    }
}

nb::object _SerDes::DeserializeData(nb::handle data_, bool bTreatAsUserError_) {
    if (!PyBytes_Check(data_.ptr())) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00434);
        return nb::none();
    }
    try {
        return Pickle().attr("loads")(data_);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        ReportDumpFailure(bTreatAsUserError_, _EFwErrorCode::UE_00112, _EFwErrorCode::FE_00046,
                          _EFwPhraseID::eLogMsg_SerDes_TID_004, xcp);
        return nb::none();
    }
}

bool _SerDes::IsNoneDump(nb::handle data_) {
    if (!PyBytes_Check(data_.ptr()))
        return false;
    try {
        return Pickle().attr("loads")(data_).is_none();
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        return false;
    }
}

_SerDes::_SerDes(nb::handle filePath_, bool) : filePath_(nb::borrow(filePath_)) {}

void _SerDes::ReportSysException(_EFwErrorCode errCode_, _EFwPhraseID msgID_, const nb::python_error& xcp_) {
    logapi::_LogSysExceptionEC(errCode_, _KitText(msgID_, Serializer(), ToString()), _PyFormatted(xcp_.value()),
                               TracebackOf(xcp_));
}

nb::object _SerDes::Serialize(nb::handle obj_) {
    if (obj_.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00435);
        return nb::none();
    }
    try {
        return Dumps(obj_);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        ReportSysException(_EFwErrorCode::FE_00006, _EFwPhraseID::eLogMsg_SerDes_TID_005, xcp);
        return nb::none();
    }
}

nb::object _SerDes::Deserialize(nb::handle data_) {
    if (data_.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00436);
        return nb::none();
    }
    try {
        return Pickle().attr("loads")(data_);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        ReportSysException(_EFwErrorCode::FE_00007, _EFwPhraseID::eLogMsg_SerDes_TID_006, xcp);
        return nb::none();
    }
}

bool _SerDes::SerializeToFile(nb::handle obj_, bool autoCloseFile_) {
    if (obj_.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00437);
        return false;
    }
    if (!filePath_.is_none()) {
        nb::object dirPath = nb::module_::import_("os").attr("path").attr("dirname")(filePath_);
        if (_PyTruth(dirPath))  // a bare file name lies in the working directory: nothing to create
            (void)_BaseKit::_MkDir(dirPath);  // reports its own failure; the open step then fails too
    }
    if (!IsFileOpen(true) && !OpenFile(true))
        return false;
    nb::object start;
    try {
        nb::object dump = Dumps(obj_);
        start = fh_.attr("tell")();
        (void)fh_.attr("write")(dump);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        if (start.is_valid()) {
            try {  // best effort: a write cut short leaves no partial record behind
                (void)fh_.attr("truncate")(start);
            } catch (const nb::python_error&) {
            }
        }
        ReportSysException(_EFwErrorCode::FE_00008, _EFwPhraseID::eLogMsg_SerDes_TID_007, xcp);
        CloseFile();
        return false;
    }
    if (autoCloseFile_)
        CloseFile();
    return true;
}

nb::object _SerDes::DeserializeFromFile(bool autoCloseFile_) {
    if (!IsFileOpen(false) && !OpenFile(false))
        return nb::none();
    nb::object result = nb::none();
    try {
        result = Pickle().attr("load")(fh_);
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        if (!xcp.matches(PyExc_EOFError))  // the end of the file ends the sequence
            ReportSysException(_EFwErrorCode::FE_00009, _EFwPhraseID::eLogMsg_SerDes_TID_008, xcp);
    }
    if (autoCloseFile_ || result.is_none())
        CloseFile();
    return result;
}

void _SerDes::CloseFile() {
    if (!writeOpened_ && !readOpened_)
        return;
    (void)fh_.attr("close")();
    fh_ = nb::none();
    writeOpened_ = false;
    readOpened_ = false;
}

bool _SerDes::OpenFile(bool writeMode_) {
    if (filePath_.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00438);
        return false;
    }
    if (IsFileOpen(!writeMode_)) {
        if (writeOpened_)
            logapi::_LogImplErrorEC(_EFwErrorCode::FE_00828, _KitText(_EFwPhraseID::eLogMsg_SerDes_TID_009, ToString()));
        else
            logapi::_LogImplErrorEC(_EFwErrorCode::FE_00829, _KitText(_EFwPhraseID::eLogMsg_SerDes_TID_010, ToString()));
        return false;
    }
    if (IsFileOpen(writeMode_))
        return true;
    std::string mode(writeMode_ ? _CommonDefines::_CHAR_SIGN_FILE_MODE_WRITE : _CommonDefines::_CHAR_SIGN_FILE_MODE_READ);
    mode += _CommonDefines::_CHAR_SIGN_FILE_MODE_BINARY;
    try {
        fh_ = nb::module_::import_("builtins").attr("open")(filePath_, mode.c_str());
    } catch (const nb::python_error& xcp) {
        RethrowUnlessException(xcp);
        ReportSysException(_EFwErrorCode::FE_00010, _EFwPhraseID::eLogMsg_SerDes_TID_011, xcp);
        return false;
    }
    (writeMode_ ? writeOpened_ : readOpened_) = true;
    return true;
}

std::string _SerDes::_ToString(bool bPropsOnly_) {
    const nb::bool_ binary(isBinaryFormat());
    const std::string props = filePath_.is_none() ? _KitText(_EFwPhraseID::eSerDes_ToString_03, binary)
                                                  : _KitText(_EFwPhraseID::eSerDes_ToString_04, binary, filePath_);
    return bPropsOnly_ ? props : _KitText(_EFwPhraseID::eSerDes_ToString_02, props);
}

void _SerDes::_CleanUp() {
    CloseFile();
    filePath_ = nb::none();
}

namespace {

std::shared_ptr<_SerDes> SerDesOf(nb::handle self_) { return _FwObjectOrRaise<_SerDes>(self_, "_SerDes"); }

// The serializer holds its open file and path: every method runs locked on the instance.
template <class F>
_PyAttr SerDesMethod(const char* name_, F&& f_, const auto&... extra_) {
    return {name_, _PyMethod(name_, std::forward<F>(f_), extra_..., _PyLockSelf)};
}

}  // namespace

void _BindSerDes(nb::module_& m_) {
    using S = _SerDes;
    using h = nb::handle;
    nb::object ppVersion = nb::module_::import_(kBaseKindsModule).attr("_EPPVersion")(S::_PPVersion());
    (void)_MakePyClass(
        m_,
        {.name = "_SerDes",
         .bases = nb::make_tuple(_AbsObjectClass()),
         .attrs = {{"_SerDes__ppVersion", ppVersion},
                   _CarriedCleanedUpFlag(),
                   SerDesMethod(
                       "__init__",
                       [](h self, h filePath, h binaryFormat) {
                           _AttachFwObject(self, std::make_shared<S>(filePath, _PyTruth(binaryFormat)));
                       },
                       nb::arg("filePath_").none() = nb::none(), nb::arg("binaryFormat_").none() = true),
                   _PyStaticAttr("IsNoneDump", &S::IsNoneDump, nb::arg("data_").none()),
                   _PyStaticAttr(
                       "SerializeObject",
                       [](h obj, h bTreatAsUserError, h bAllowNone) {
                           return S::SerializeObject(obj, _PyTruth(bTreatAsUserError), _PyTruth(bAllowNone));
                       },
                       nb::arg("obj_").none(), nb::arg("bTreatAsUserError_").none() = false,
                       nb::arg("bAllowNone_").none() = false),
                   _PyStaticAttr(
                       "DeserializeData",
                       [](h data, h bTreatAsUserError) { return S::DeserializeData(data, _PyTruth(bTreatAsUserError)); },
                       nb::arg("data_").none(), nb::arg("bTreatAsUserError_").none() = false),
                   {"isBinaryFormat", _PyProperty([](h) { return S::isBinaryFormat(); })},
                   {"filePath", _PyProperty([](h self) { return SerDesOf(self)->filePath(); }, _PyLockSelf)},
                   SerDesMethod(
                       "Serialize", [](h self, h obj) { return SerDesOf(self)->Serialize(obj); }, nb::arg("obj_").none()),
                   SerDesMethod(
                       "Deserialize", [](h self, h data) { return SerDesOf(self)->Deserialize(data); },
                       nb::arg("data_").none()),
                   SerDesMethod(
                       "SerializeToFile",
                       [](h self, h obj, h autoClose) { return SerDesOf(self)->SerializeToFile(obj, _PyTruth(autoClose)); },
                       nb::arg("obj_").none(), nb::arg("autoCloseFile_").none() = true),
                   SerDesMethod(
                       "DeserializeFromFile",
                       [](h self, h autoClose) { return SerDesOf(self)->DeserializeFromFile(_PyTruth(autoClose)); },
                       nb::arg("autoCloseFile_").none() = true),
                   SerDesMethod("CloseFile", [](h self) { SerDesOf(self)->CloseFile(); }),
                   _PyHookAttr(
                       "_ToString", [](h self, h bPropsOnly) { return SerDesOf(self)->_ToString(_PyTruth(bPropsOnly)); },
                       nb::arg("bPropsOnly_").none() = false, _PyLockSelf),
                   _PyHookAttr("_CleanUp", [](h self) { SerDesOf(self)->_CleanUp(); }, _PyLockSelf)}});
}

}  // namespace velmor
