// The module pxstdirector: the result token of a child process, its header and
// size guide, and the token manager.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(pxstdirector, m) {
    using namespace velmor;
    _BindPxsTDirectorNames(m);
    _BindPxsTokenHeader(m);
    _BindPxsTokenGuide(m);
    _BindFwPxsToken(m);
    _BindFwPxsTokenMgr(m);
}
