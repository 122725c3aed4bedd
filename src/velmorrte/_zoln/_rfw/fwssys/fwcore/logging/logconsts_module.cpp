// The module logconsts: the names it takes when it loads, then its definitions in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(logconsts, m) {
    using namespace velmor;
    _BindLogConstsNames(m);
    _BindLogEnums(m);
    _BindLogConfig(m);
    _BindLogUtil(m);
}
