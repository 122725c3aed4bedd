// The module sigprobe: the callable kinds and the signature object with its checks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(sigprobe, m) { velmor::_BindSigProbe(m); }
