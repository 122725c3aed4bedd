// The module rdoutlets: the sink base and the console, file and TCP sinks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(rdoutlets, m) {
    velmor::_BindRDOutlets(m);
}
