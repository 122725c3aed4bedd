/*
 * Builds the Python class _FwArgReader on top of argparse's ArgumentParser, together with the
 * namespace class it fills. Construction attaches a C++ error record to the Python object and then
 * runs the host's __init__. Parsing enters the host's parse_args, which may call back into the
 * error and exit defined here; these consult the record to decide between ending the process and
 * handing control back. An ArgumentError that escapes the host is recorded too, and the partly
 * filled namespace is returned. The host objects and both classes are kept in process-wide
 * references.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwargreader.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

void _FwArgReaderRecord::Record(std::string msg_) {
    // Count and text change under one lock. The getters lock separately, though, so a caller that
    // asks for both may see the state before a Record in one answer and after it in the other.
    std::lock_guard lock(mtx_);
    ++c_;
    m_ = std::move(msg_);
}

void _FwArgReaderRecord::ClearError() {
    std::lock_guard lock(mtx_);
    c_ = 0;
    // No text at all, which Python sees as None, is distinct from a recorded text that happens to
    // be empty.
    m_.reset();
}

bool _FwArgReaderRecord::isErrorFree() const {
    std::lock_guard lock(mtx_);
    return c_ < 1;
}

long long _FwArgReaderRecord::errorCount() const {
    std::lock_guard lock(mtx_);
    return c_;
}

std::optional<std::string> _FwArgReaderRecord::errorMessage() const {
    std::lock_guard lock(mtx_);
    return m_;
}

namespace {

// These references are filled on first use or by _BindFwArgReader, so reach them through the
// functions below, not directly.
_PyProcessRef readerClass;
_PyProcessRef namespaceClass;
_PyProcessRef hostParserClass;
_PyProcessRef hostArgumentErrorClass;
_PyProcessRef hostGettext;
_PyProcessRef sharedParentsDefault;  // one list for every construction that leaves parents_ out

nb::handle HostParser() {
    return hostParserClass.GetOrBind([] { return nb::module_::import_("argparse").attr("ArgumentParser"); });
}

nb::handle HostArgumentError() {
    return hostArgumentErrorClass.GetOrBind([] { return nb::module_::import_("argparse").attr("ArgumentError"); });
}

nb::handle HostGettext() {
    return hostGettext.GetOrBind([] { return nb::module_::import_("gettext").attr("gettext"); });
}

nb::object HostStderr() {
    return nb::module_::import_("sys").attr("stderr");  // read at each use: it may be replaced
}

std::shared_ptr<_FwArgReaderRecord> RecordOrRaise(nb::handle self_) {
    // A Python subclass whose __init__ does not call the inherited one has no record; this turns
    // that case into a TypeError instead of a null dereference in the caller.
    std::shared_ptr<_FwArgReaderRecord> record = _FwArgReaderRecordOf(self_);
    if (!record)
        throw nb::type_error("_FwArgReader: the object was never initialised");
    return record;
}

// Calls fn_ with the keywords of kwargs_ (a dict), as fn_(*args_, **kwargs_).
nb::object CallWith(nb::handle fn_, nb::handle args_, nb::handle kwargs_) {
    return _PyChecked(PyObject_Call(fn_.ptr(), args_.ptr(), kwargs_.ptr()));
}

void InitReader(nb::handle self_, nb::handle prog_, nb::handle usage_, nb::handle description_, nb::handle epilog_,
                nb::handle parents_, nb::handle formatterClass_, nb::handle prefixChars_,
                nb::handle fromfilePrefixChars_, nb::handle argumentDefault_, nb::handle conflictHandler_,
                nb::handle bAddHelp_, nb::handle bAllowAbbrev_, nb::handle bExitOnError_) {
    // The record goes on before the host's __init__ runs, so that a method of this class reached
    // from there already finds it. It keeps its own copy of the exit flag, which Error and Exit
    // therefore follow even on hosts that do not take the keyword.
    _AttachCpp(self_, std::make_shared<_FwArgReaderRecord>(_PyTruth(bExitOnError_)));
    nb::dict kwargs;
    kwargs["prog"] = prog_;
    kwargs["usage"] = usage_;
    kwargs["description"] = description_;
    kwargs["epilog"] = epilog_;
    kwargs["parents"] = parents_;
    kwargs["formatter_class"] = formatterClass_;
    kwargs["prefix_chars"] = prefixChars_;
    kwargs["fromfile_prefix_chars"] = fromfilePrefixChars_;
    kwargs["argument_default"] = argumentDefault_;
    kwargs["conflict_handler"] = conflictHandler_;
    kwargs["add_help"] = bAddHelp_;
    kwargs["allow_abbrev"] = bAllowAbbrev_;
    if (_SystemInfo::_IsPythonVersionCompatible(3, 9))  // older hosts know no exit_on_error
        kwargs["exit_on_error"] = bExitOnError_;
    (void)CallWith(HostParser().attr("__init__"), nb::make_tuple(self_), kwargs);
}

// Replaces the host's error(), which argparse calls for problems it does not raise as
// ArgumentError. The text is recorded first, so it is kept whichever way the method is left.
nb::object Error(nb::handle self_, nb::handle message_) {
    std::shared_ptr<_FwArgReaderRecord> record = RecordOrRaise(self_);
    nb::dict values;
    values["prog"] = self_.attr("prog");
    values["message"] = message_;
    // The template is the one argparse itself translates, so existing catalogues apply. With prog
    // "tool" and message "bad" the text is "tool: error: bad" and a newline, and it is recorded in
    // that full form.
    const nb::object format = HostGettext()("%(prog)s: error: %(message)s\n");
    const nb::object text = _PyChecked(PyNumber_Remainder(format.ptr(), values.ptr()));
    record->Record(_PyFormatted(text));
    if (!record->bExitOnError()) {
        // A plain Exception is no ArgumentError, so the handler in _FwArgReaderParse lets it
        // through and the error is counted once, not twice.
        _PyRaise(PyExc_Exception, text);
    }
    (void)self_.attr("print_usage")(HostStderr());
    // Called through the Python attribute, so a subclass's own exit() is honoured. Status 2 is
    // argparse's usual one for bad usage.
    return self_.attr("exit")(2, text);
}

nb::object Exit(nb::handle self_, nb::handle status_, nb::handle message_) {
    std::shared_ptr<_FwArgReaderRecord> record = RecordOrRaise(self_);
    // None and the empty string are both false, so neither prints anything.
    if (_PyTruth(message_))
        (void)self_.attr("_print_message")(message_, HostStderr());
    // sys.exit raises SystemExit, which unwinds through the parse as nb::python_error. Without the
    // flag the method returns, and host code that called exit() simply carries on.
    if (record->bExitOnError())
        (void)nb::module_::import_("sys").attr("exit")(status_);
    return nb::none();
}

nb::object Parse(nb::handle self_, nb::handle args_, nb::handle namespace_) {
    (void)RecordOrRaise(self_);
    // The check before this call makes an uninitialised reader fail at once; _FwArgReaderParse
    // itself accepts a missing record and merely rethrows.
    return _FwArgReaderParse(self_, args_, namespace_);
}

// The action object that add_argument returns is dropped, so Python callers get None.
void AddArgument(nb::handle self_, nb::args args_, nb::kwargs kwargs_) {
    (void)CallWith(self_.attr("add_argument"), args_, kwargs_);
}

_PyAttrs ReaderAttrs() {
    using h = nb::handle;
    const nb::object parents = nb::borrow(sharedParentsDefault.GetOrBind([] { return nb::list(); }));
    // error and exit keep the host's method and parameter names because argparse calls them and
    // callers may pass message or status by keyword. The defaults differ from the host's: no help
    // option is added, and with abbreviations off "--verb" does not stand for "--verbose".
    return {
        {"__init__", _PyMethod("__init__", &InitReader, nb::arg("prog_").none() = nb::none(),
                               nb::arg("usage_").none() = nb::none(), nb::arg("description_").none() = nb::none(),
                               nb::arg("epilog_").none() = nb::none(), nb::arg("parents_").none() = parents,
                               nb::arg("formatterClass_").none() = nb::borrow(nb::module_::import_("argparse").attr("HelpFormatter")),
                               nb::arg("prefixChars_").none() = "-", nb::arg("fromfilePrefixChars_").none() = nb::none(),
                               nb::arg("argumentDefault_").none() = nb::none(),
                               nb::arg("conflictHandler_").none() = "error", nb::arg("bAddHelp_").none() = false,
                               nb::arg("bAllowAbbrev_").none() = false, nb::arg("bExitOnError_").none() = false)},
        {"isErrorFree", _PyProperty([](h self) { return RecordOrRaise(self)->isErrorFree(); })},
        {"errorMessage", _PyProperty([](h self) { return RecordOrRaise(self)->errorMessage(); })},
        {"GetUsage", _PyMethod("GetUsage", [](h self) { return self.attr("format_usage")(); })},
        {"GetHelp", _PyMethod("GetHelp", [](h self) { return self.attr("format_help")(); })},
        {"AddArgument", _PyMethod("AddArgument", &AddArgument)},
        {"Parse", _PyMethod("Parse", &Parse, nb::arg("args_").none() = nb::none(), nb::arg("namespace_").none() = nb::none())},
        {"ClearError", _PyMethod("ClearError", [](h self) { RecordOrRaise(self)->ClearError(); })},
        {"error", _PyMethod("error", &Error, nb::arg("message").none())},
        {"exit", _PyMethod("exit", &Exit, nb::arg("status").none() = 0, nb::arg("message").none() = nb::none())},
    };
}

// In the order of binding.
constexpr _ModuleImport kBoundNames[] = {
    {"sys", "sys"},
    {"_PyArgumentParser", "argparse", "ArgumentParser"},
    {"_PyArgumentError", "argparse", "ArgumentError"},
    {"_PyHelpFormatter", "argparse", "HelpFormatter"},
    {"_", "gettext", "gettext"},
    {"override", modpath::basekinds, "override"},
    {"_SystemInfo", modpath::basekinds, "_SystemInfo"},
};

}  // namespace

nb::handle _FwArgReaderClass() {
    return readerClass.GetOrImport(kFwArgReaderModule);
}

nb::handle _ParsedNamespaceClass() {
    return namespaceClass.GetOrImport(kFwArgReaderModule);
}

std::shared_ptr<_FwArgReaderRecord> _FwArgReaderRecordOf(nb::handle reader_) noexcept {
    return _CppOf<_FwArgReaderRecord>(reader_);
}

nb::object _FwArgReaderParse(nb::handle reader_, nb::handle args_, nb::handle namespace_) {
    // Created outside the try block, so that the handler can return the very object the parser was
    // filling. With "--a 1 --n x", where n takes an int, the namespace comes back with a already
    // set.
    nb::object ns = namespace_.is_none() ? _ParsedNamespaceClass()() : nb::borrow(namespace_);
    nb::dict kwargs;
    kwargs["args"] = args_;
    kwargs["namespace"] = ns;
    try {
        // Taken from the host class and given the reader as self, so a parse_args defined in a
        // Python subclass is bypassed.
        return CallWith(HostParser().attr("parse_args"), nb::make_tuple(reader_), kwargs);
    } catch (nb::python_error& e) {
        std::shared_ptr<_FwArgReaderRecord> record = _FwArgReaderRecordOf(reader_);
        // A bare throw keeps the original Python exception with its traceback; SystemExit from
        // Exit and the Exception from Error leave this way.
        if (!record || !e.matches(HostArgumentError()))
            throw;
        // This text is the exception's own, without the program name and newline that Error adds.
        record->Record(_PyFormatted(e.value()));
        return ns;
    }
}

void _BindFwArgReader(nb::module_& m_) {
    // The imported names come first, then the namespace class, then the reader, whose base and
    // defaults need argparse to be importable. Namespace instances must accept attributes of any
    // name, since the host stores parsed values with setattr.
    _BindModuleImports(m_, kBoundNames);
    (void)namespaceClass.BindOnce(_MakePyClass(
        m_, {.name = "_ParsedNamespace",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](nb::handle) {})}},
             .slots = nb::none()}));
    (void)readerClass.BindOnce(
        _MakePyClass(m_, {.name = "_FwArgReader", .bases = nb::make_tuple(HostParser()), .attrs = ReaderAttrs()}));
}

}  // namespace velmor
