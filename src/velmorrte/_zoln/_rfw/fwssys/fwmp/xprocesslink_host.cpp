#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

nb::handle Imported(_PyProcessRef& ref_, const char* module_, const char* name_) {
    return ref_.GetOrBind([&] { return nb::module_::import_(module_).attr(name_); });
}

_PyProcessRef brokerClass;
_PyProcessRef connClass;
_PyProcessRef directorClass;
_PyProcessRef tokenMgrClass;
_PyProcessRef exchangeClass;

}  // namespace

nb::handle _XProcBrokerClass() { return Imported(brokerClass, modpath::ifxprocs, "_IXProcBroker"); }
nb::handle _XProcConnClass() { return Imported(connClass, modpath::ifxprocs, "_IXProcConn"); }
nb::handle _SvcProcDirectorIfClass() { return Imported(directorClass, modpath::ifxprocs, "_ISvcProcDirector"); }
nb::handle _PxsTokenMgrClass() { return Imported(tokenMgrClass, modpath::pxstdirector, "_FwPxsTokenMgr"); }
nb::handle _PxsDataExchangeClass() { return Imported(exchangeClass, modpath::pxsdataswap, "_PxsDataExchange"); }

}  // namespace velmor
