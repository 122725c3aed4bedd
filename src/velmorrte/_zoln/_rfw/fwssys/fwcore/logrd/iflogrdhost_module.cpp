// The module iflogrdhost: the interface of the log-redirection service.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(iflogrdhost, m) {
    velmor::_BindILogRDService(m);
}
