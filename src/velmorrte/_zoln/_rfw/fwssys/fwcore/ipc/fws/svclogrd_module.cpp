// The module svclogrd: the log-redirection service.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef serviceClass;

std::shared_ptr<_SvcLogRD> ServiceOf(h self_) {
    std::shared_ptr<_SvcLogRD> svc = std::dynamic_pointer_cast<_SvcLogRD>(_CppOf<_ILogRDService>(self_));
    if (!svc)
        throw nb::type_error("_SvcLogRD: the object was never initialised");
    return svc;
}

nb::object ServiceFace(const std::shared_ptr<_SvcLogRD>& svc_) {
    if (!svc_)
        return nb::none();
    if (PyObject* face = svc_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::handle cls = serviceClass.Get();
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp<_ILogRDService>(face, svc_);
    return face;
}

void FlushBacklog(h self_, h backlog_, h bHLEnabled_) {
    _LogPacketList records;
    for (h rec : nb::list(nb::borrow(backlog_)))
        records.push_back(_RecordArg(rec));
    ServiceOf(self_)->_FlushBacklog(records, _PyTruth(bHLEnabled_));
}

std::optional<std::string> AnnexOf(h annex_) {
    return annex_.is_none() ? std::nullopt : std::optional<std::string>(nb::cast<std::string>(nb::str(annex_)));
}

_PyAttrs ServiceAttrs() {
    return {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp<_ILogRDService>(self, _SvcLogRD::_Construct()); },
                               _PyLockSelf)},
        {"_IsPMEnabled", _PyMethod("_IsPMEnabled", [](h self) { return ServiceOf(self)->_IsPMEnabled(); })},
        {"_AddLR", _PyMethod("_AddLR", [](h self, h logRec) { ServiceOf(self)->_AddLR(_RecordArg(logRec)); },
                             "logRec_"_a.none())},
        {"_FlushBacklog", _PyMethod("_FlushBacklog", &FlushBacklog, "backlog_"_a.none(), "bHLEnabled_"_a.none())},
        {"_EnablePM", _PyMethod("_EnablePM", [](h self) { ServiceOf(self)->_EnablePM(); })},
        _PyStaticAttr("_GetInstance",
                      [](h bCreate) { return ServiceFace(_SvcLogRD::_GetInstance(_PyTruth(bCreate))); },
                      "bCreate_"_a.none() = false),
        {"_ToString", _PyMethod(
                          "_ToString",
                          [](h self, h bVerbose, h annex) {
                              return ServiceOf(self)->_ToString(_PyTruth(bVerbose), AnnexOf(annex));
                          },
                          "bVerbose_"_a.none() = false, "annex_"_a.none() = nb::none())},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { ServiceOf(self)->CleanUp(); })},
        {"_RunExecutable", _PyMethod("_RunExecutable", [](h self) { return ServiceOf(self)->_RunExecutable(); })},
        {"_TearDownExecutable",
         _PyMethod("_TearDownExecutable", [](h self) { return ServiceOf(self)->_TearDownExecutable(); })},
        {"isRunning", _PyProperty([](h self) { return ServiceOf(self)->isRunning(); })},
        {"_isInvalid", _PyProperty([](h self) { return ServiceOf(self)->_isInvalid(); })},
    };
}

}  // namespace
}  // namespace velmor

VELMOR_MODULE(svclogrd, m) {
    using namespace velmor;
    const nb::object base = nb::borrow(_ILogRDServiceClass());
    (void)serviceClass.BindOnce(
        _MakePyClass(m, {.name = "_SvcLogRD", .bases = nb::make_tuple(base), .attrs = ServiceAttrs()}));
}
