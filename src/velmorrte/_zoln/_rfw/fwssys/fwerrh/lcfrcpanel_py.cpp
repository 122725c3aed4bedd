// The Python class _LcFrcPanel over the C++ view.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Handed to _BindModuleImports() when the module is set up, each entry pairing a name with the
// module that supplies it.
constexpr _ModuleImport kBoundNames[] = {
    {"_ELcCompID", modpath::lcconsts, "_ELcCompID"},
    {"_EErrorImpact", modpath::logconsts, "_EErrorImpact"},
    {"_LogErrorCode", modpath::logconsts, "_LogErrorCode"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Set by _BindLcFrcPanel() and read through _LcFrcPanelClass(), which can import the module when
// the class is needed first from elsewhere.
_PyProcessRef panelClass;

// Python can create an object through __new__ without running __init__; such an object has no view
// attached, and this turns its use into a TypeError instead of a null dereference. The properties
// and methods below go through here.
std::shared_ptr<_LcFrcPanel> PanelOf(h self_) {
    std::shared_ptr<_LcFrcPanel> panel = _LcFrcPanelOf(self_);
    if (!panel)
        throw nb::type_error("_LcFrcPanel: the object was never initialised");
    return panel;
}

// Passing the length keeps text with embedded NUL characters whole; an absent text becomes None,
// which differs from an empty string.
nb::object TextObject(const std::optional<std::string>& text_) {
    return text_ ? nb::object(nb::str(text_->data(), text_->size())) : nb::none();
}

// The general form, for getters whose result nanobind converts itself, such as the optional
// enumerations, or that need a function of their own, such as FeClone(). The temporary pointer
// from PanelOf() lives until f has returned, so f may use the view during the call but must not
// return a reference into it.
template <class F>
_PyAttr PanelProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) { return f(*PanelOf(self)); })};
}

// For getters that give a _LogValue, which _PyObjectOf() turns into a Python object.
_PyAttr ValueProperty(const char* name_, _LogValue (_LcFrcPanel::*get_)() const) {
    return {name_, _PyProperty([get_](h self) { return _PyObjectOf(((*PanelOf(self)).*get_)()); })};
}

_PyAttr FlagProperty(const char* name_, bool (_LcFrcPanel::*get_)() const) {
    return {name_, _PyProperty([get_](h self) { return ((*PanelOf(self)).*get_)(); })};
}

// For the optional texts, so an invalid view reads as None.
_PyAttr TextProperty(const char* name_, std::optional<std::string> (_LcFrcPanel::*get_)() const) {
    return {name_, _PyProperty([get_](h self) { return TextObject(((*PanelOf(self)).*get_)()); })};
}

// The new view is built completely before it is attached, so an argument that is refused leaves
// self_ as it was.
void Init(h self_, h cid_, h ferr_, h bFFE_, h bRTT_, h thrdName_, h thrdID_) {
    _AttachLcFrcPanel(self_, _NewLcFrcPanel(cid_, ferr_, bFFE_, bRTT_, thrdName_, thrdID_));
}

// Reads the two attributes by name, so the task may be any Python object that has them. None as
// the task changes just the reporter kind, and None as bRTT_ marks a plain host thread.
void UpdateTaskInfo(h self_, h bRTT_, h atsk_) {
    std::optional<_LcFrcTaskInfo> task;
    if (!atsk_.is_none())
        task = _LcFrcTaskInfo{.dtaskName = _LogValueOf(atsk_.attr("dtaskName")),
                              .dtaskUID = _LogValueOf(atsk_.attr("dtaskUID"))};
    PanelOf(self_)->_UpdateTaskInfo(_PyTruthOrNone(bRTT_), task);
}

// The pointer is converted to the _IRDLogRP type before wrapping, and shares ownership of the kept
// clone; an invalid view gives None.
nb::object FeClone(const _LcFrcPanel& p_) {
    const std::shared_ptr<_LogItem> clone = p_._feClone();
    return clone ? _PyItemOf(std::shared_ptr<_IRDLogRP>(clone)) : nb::none();
}

// Python reads most queries as properties, without parentheses, but calls ToString(), CleanUp()
// and _UpdateTaskInfo() as methods. The constructor takes its six arguments by keyword only.
_PyAttrs PanelAttrs() {
    using P = _LcFrcPanel;
    return {
        {"__init__", _PyMethod("__init__", &Init, nb::kw_only(), _PyAnyArg("cid_"), _PyAnyArg("ferr_"), _PyAnyArg("bFFE_"),
                               _PyAnyArg("bRTT_"), _PyAnyArg("thrdName_"), _PyAnyArg("thrdID_"))},
        // The text form is a string even for an invalid view, where ToString() gives None.
        {"__str__", _PyMethod("__str__", [](h self) { return PanelOf(self)->ToString().value_or(std::string()); })},
        FlagProperty("isValid", &P::isValid),
        FlagProperty("isReportedByPyThread", &P::isReportedByPyThread),
        FlagProperty("isReportedByCoreTask", &P::isReportedByCoreTask),
        FlagProperty("isReportedByCoreThread", &P::isReportedByCoreThread),
        ValueProperty("dtaskUID", &P::dtaskUID),
        ValueProperty("dtaskName", &P::dtaskName),
        ValueProperty("errorMessage", &P::errorMessage),
        ValueProperty("errorCode", &P::errorCode),
        PanelProperty("errorImpact", [](const P& p) { return p.errorImpact(); }),
        PanelProperty("lcCompID", [](const P& p) { return p.lcCompID(); }),
        ValueProperty("hostThreadID", &P::hostThreadID),
        ValueProperty("hostThreadName", &P::hostThreadName),
        TextProperty("asCompactString", &P::asCompactString),
        TextProperty("asVerboseString", &P::asVerboseString),
        {"ToString", _PyMethod("ToString", [](h self) { return TextObject(PanelOf(self)->ToString()); })},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { PanelOf(self)->CleanUp(); })},
        FlagProperty("_isInvalid", &P::_isInvalid),
        FlagProperty("_isFFE", &P::_isFFE),
        PanelProperty("_feClone", &FeClone),
        {"_UpdateTaskInfo", _PyMethod("_UpdateTaskInfo", &UpdateTaskInfo, _PyAnyArg("bRTT_"), _PyAnyArg("atsk_"))},
    };
}

}  // namespace

nb::handle _LcFrcPanelClass() {
    return panelClass.GetOrImport(kLcFrcPanelModule);
}

// Gives null rather than an error when no view is attached; PanelOf() adds the check.
std::shared_ptr<_LcFrcPanel> _LcFrcPanelOf(nb::handle obj_) {
    return _CppOf<_LcFrcPanel>(obj_);
}

void _AttachLcFrcPanel(nb::handle self_, std::shared_ptr<_LcFrcPanel> panel_) {
    _AttachCpp<_LcFrcPanel>(self_, std::move(panel_));
}

// Wraps an existing view for Python. A valid cls_ chooses the class to instantiate, otherwise the
// bound _LcFrcPanel class is used, and a null view becomes None.
nb::object _PyLcFrcPanelOf(const std::shared_ptr<_LcFrcPanel>& panel_, nb::handle cls_) {
    if (!panel_)
        return nb::none();
    const nb::handle cls = cls_.is_valid() ? cls_ : _LcFrcPanelClass();
    // __new__ alone is called because __init__ would demand the constructor arguments and build a
    // second view; the existing one is attached right after, before the object is handed out.
    nb::object inst = cls.attr("__new__")(cls);
    _AttachLcFrcPanel(inst, panel_);
    return inst;
}

std::shared_ptr<_LcFrcPanel> _NewLcFrcPanel(h cid_, h ferr_, h bFFE_, h bRTT_, h thrdName_, h thrdID_) {
    const std::optional<_ELcCompID> cid = _MemberOf<_ELcCompID>(cid_);
    // An empty cid has two causes: None, which is accepted as no component, and an object that is
    // not a member, which is refused here.
    if (!cid && !cid_.is_none())
        throw nb::type_error("_LcFrcPanel: cid_ must be an _ELcCompID member");
    // The two flags keep None apart from False, which matters for bRTT_: None means a plain host
    // thread, False a framework thread.
    return std::make_shared<_LcFrcPanel>(cid, _FwObjectOf<_LogItem>(ferr_), _PyTruthOrNone(bFFE_), _PyTruthOrNone(bRTT_),
                                         _LogValueOf(thrdName_), _LogValueOf(thrdID_));
}

void _BindLcFrcPanel(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
    (void)panelClass.BindOnce(_MakePyClass(m_, {.name = "_LcFrcPanel", .bases = nb::tuple(), .attrs = PanelAttrs()}));
}

}  // namespace velmor
