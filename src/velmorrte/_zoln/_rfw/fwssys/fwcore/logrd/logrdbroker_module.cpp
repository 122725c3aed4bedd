// The module logrdbroker: the front of all log output.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

// Filled once by BindOnce in the module entry below, and read by BrokerFace when it has to make an
// instance itself.
_PyProcessRef brokerClass;

// Gives the Python object that stands for broker_. While a face is alive, AcquireRef hands over a
// new reference and steal takes ownership of it, so repeated _GetInstance calls yield the same
// object; otherwise a new face is made and attached.
nb::object BrokerFace(const std::shared_ptr<_LogRDBroker>& broker_) {
    if (PyObject* face = broker_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::handle cls = brokerClass.Get();
    // Only __new__ runs here: calling the class would also run __init__, which attaches the result
    // of _Construct instead of broker_.
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp(face, broker_);
    return face;
}

// An instance whose __init__ never ran, for example one made by __new__ alone or by a subclass
// that skips the base __init__, carries no broker and raises TypeError here. The returned pointer
// keeps the broker alive for the length of the call.
std::shared_ptr<_LogRDBroker> BrokerOf(h self_) {
    std::shared_ptr<_LogRDBroker> broker = _CppOf<_LogRDBroker>(self_);
    if (!broker)
        throw nb::type_error("_LogRDBroker: the object was never initialised");
    return broker;
}

// A record that already is a packet goes to the broker as it is, and color_ and logType_ are then
// not even looked at. Anything else is logged as its text with that colour and type.
void PutLR(h self_, h lrec_, h color_, h logType_) {
    const std::shared_ptr<_LogRDBroker> broker = BrokerOf(self_);
    if (std::shared_ptr<_LogPacket> packet = _LogPacketOf(lrec_)) {
        broker->_PutLR(std::move(packet));
        return;
    }
    // None is logged as an empty text; str() would turn it into the word "None".
    const nb::str text = lrec_.is_none() ? nb::str("") : nb::str(lrec_);
    broker->_PutLR(_PyText(text), _MemberOf<_EColorCode>(color_),
                   _MemberOf<_ELRType>(logType_));
}

// Keeps three states apart: None gives no wish, 0 gives false and 1 gives true. A plain truth test
// would merge None with false.
std::optional<bool> WishOf(h bHLEnabled_) {
    return bHLEnabled_.is_none() ? std::nullopt : std::optional<bool>(_PyTruth(bHLEnabled_));
}

_PyAttrs BrokerAttrs() {
    // The names starting with _LogRDBroker__ are spelled the way Python mangles a
    // double-underscore name used inside a class _LogRDBroker, so code in such a class body finds
    // them.
    return {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, _LogRDBroker::_Construct()); }, _PyLockSelf)},
        {"_PutLR", _PyMethod("_PutLR", &PutLR, "lrec_"_a.none(), "color_"_a.none() = _EColorCode::NONE,
                             "logType_"_a.none() = _ELRType::LR_FREE)},
        _PyStaticAttr("_GetInstance", [] { return BrokerFace(_LogRDBroker::_GetInstance()); }),
        {"_isValid", _PyProperty([](h self) { return BrokerOf(self)->_isValid(); })},
        {"_AActivate", _PyMethod("_AActivate", [](h self) { BrokerOf(self)->_AActivate(); })},
        {"_ADeactivate", _PyMethod(
                             "_ADeactivate",
                             [](h self, h bCSEnabled, h bHLEnabled, h lrds) {
                                 // None for bCSEnabled_ counts as false, while None for
                                 // bHLEnabled_ stays "no wish".
                                 BrokerOf(self)->_ADeactivate(_PyTruth(bCSEnabled), WishOf(bHLEnabled),
                                                              _LogRDServiceOf(lrds));
                             },
                             "bCSEnabled_"_a.none(), "bHLEnabled_"_a.none() = nb::none(), "lrds_"_a.none() = nb::none())},
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { BrokerOf(self)->_CleanUp(); })},
        _PyStaticAttr("_LogRDBroker__ChkHL", [](h bHLEnabled) { return _LogRDBroker::_ChkHL(WishOf(bHLEnabled)); },
                      "bHLEnabled_"_a.none() = nb::none()),
        {"_LogRDBroker__isA", _PyProperty([](h self) { return BrokerOf(self)->_isActivating(); })},
    };
}

}  // namespace
}  // namespace velmor

VELMOR_MODULE(logrdbroker, m) {
    using namespace velmor;
    (void)brokerClass.BindOnce(
        _MakePyClass(m, {.name = "_LogRDBroker", .bases = nb::tuple(), .attrs = BrokerAttrs()}));
}
