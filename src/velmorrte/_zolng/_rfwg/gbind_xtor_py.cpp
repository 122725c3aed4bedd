// The executor's guarded section and its one report, the holder and the injection.
#include "velmorrte/_zolng/_rfwg/gbind_xtor_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/held_interrupt.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kXtorHolderAttr = "_HCAAFH__ApiXtor";  // __ApiXtor as the class mangles it

_PyProcessRef xtorHolderClass;
_PyProcessRef xtorFunction;
_PyProcessRef xtorTaskExceptionClass;

nb::handle XtorTaskException() {
    return xtorTaskExceptionClass.GetOrBind(
        [] { return nb::module_::import_("velmorrte.api").attr("ITaskException"); });
}

// The task exception passes untouched to the front end, and what lies outside the
// host's Exception family (interrupts, exit requests) is no failure of the call.
bool XtorIsReported(const nb::python_error& err_) {
    return !err_.matches(XtorTaskException()) && err_.matches(PyExc_Exception);
}

// UE_00273 with "<class name>, <API name>, <exception>" in the text's order. A failure
// here leaves the executor: nothing is left to report it through.
void XtorReport(_HAAA id_, const nb::python_error& err_) {
    const nb::object logErrorEC = _GImpLogErrorEC();
    const std::optional<std::string> text = _HCASDTable::Process()._Text(_EFwPhraseID::eLogMsg_ApiSigDecl_TID_005);
    const nb::object format = nb::getattr(text ? nb::object(nb::str(text->c_str())) : nb::none(), "format");
    const nb::object typeName = nb::getattr(err_.value().type(), "__name__");
    const std::string_view apiName = _HpKN(id_);
    (void)logErrorEC(nb::cast(_EFwErrorCode::UE_00273),
                     format(typeName, nb::str(apiName.data(), apiName.size()), err_.value()));
}

// The framework's start and join run to their end whatever Ctrl-C: each takes the
// interrupt as its answer says, imports of a first call included.
bool XtorRunsHeld(_HAAA id_) {
    return id_ == _HAAA::eStartVmoFW || id_ == _HAAA::eJoinVmoFW;
}

nb::handle XtorHolder() {
    return xtorHolderClass.GetOrImport(modpath::gbind);
}

// __HMAI2: the holder's attribute names the executor from now on.
void XtorPublish() {
    (void)xtorFunction.GetOrImport(modpath::gbind);
    nb::setattr(XtorHolder(), kXtorHolderAttr, xtorFunction.Get());
}

nb::object XtorHandOut() {
    nb::object xtor = nb::getattr(XtorHolder(), kXtorHolderAttr);
    if (!xtor.is_none())
        return xtor;
    XtorPublish();
    return nb::getattr(XtorHolder(), kXtorHolderAttr);
}

bool XtorDepInjectionOf(nb::handle dinjCmd_) {
    if (!_PyTruth(nb::getattr(dinjCmd_, "isFinalize")))
        return false;
    return _HCAAFHDepInjection(_EDepInjCmd::eFinalize);
}

// One request once the registry's first stage is filled.
nb::object XtorRequest(nb::handle apir_) {
    nb::object record = _HMGAA(apir_);
    if (record.is_none())
        return record;
    const _HCAAParts parts = _HCAARead(record);
    const _HAAA id = _HAAAOf(parts.apiID);
    nb::object result = nb::none();
    const auto run = [id, &parts, &result] {
        if (!_HpP(id))
            _GImpFillStage(_EGImpStage::eSecond);
        _ApiDispatch(id, parts, result);
    };
    try {
        if (XtorRunsHeld(id))
            _WithHeldInterrupt(run);
        else
            run();
    } catch (const nb::python_error& err) {
        if (!XtorIsReported(err))
            throw;  // the record is dropped uncleared, as the request leaves unfinished
        XtorReport(id, err);
    }
    _HCAAClear(record);
    return result;
}

}  // namespace

nb::object _HMAIF(nb::handle apir_) {
    // The first request imports the registry's first stage: held whole, so that a start
    // or join takes a Ctrl-C of those imports as its own.
    if (!_GImpStageFilled(_EGImpStage::eFirst))
        return _WithHeldInterrupt([apir_] {
            _GImpFillStage(_EGImpStage::eFirst);
            return XtorRequest(apir_);
        });
    return XtorRequest(apir_);
}

nb::object _HCAAFHExecutor() {
    return XtorHandOut();
}

bool _HCAAFHDepInjection(_EDepInjCmd dinjCmd_) {
    if (!IsFinalize(dinjCmd_))
        return false;
    _GImpFillStage(_EGImpStage::eFirst);
    XtorPublish();
    const _EHCASDFault fault = _HCASDTable::Process()._HMTE();
    if (fault != _EHCASDFault::eNone)
        _ThrowHCASDFault(fault);
    return true;
}

void _BindHCAAFH(nb::module_& m_) {
    m_.def("_HMAIF", &_HMAIF, _PyAnyArg("apir_"));
    (void)xtorFunction.BindOnce(m_.attr("_HMAIF"));
    _PyAttrs attrs = {
        {kXtorHolderAttr, nb::none()},
        {"__init__", _PyMethod("__init__", [](nb::handle) {})},
        _PyStaticAttr("_HMAI", &XtorHandOut),
        _PyStaticAttr("_DepInjection", &XtorDepInjectionOf, _PyAnyArg("dinjCmd_")),
        _PyStaticAttr("_HCAAFH__HMAI2", &XtorPublish),
    };
    (void)xtorHolderClass.BindOnce(
        _MakePyClass(m_, {.name = "_HCAAFH", .bases = nb::tuple(), .attrs = std::move(attrs), .slots = nb::tuple()}));
}

}  // namespace velmor
