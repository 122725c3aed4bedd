// The module gbindad: the API's payload, message header and message classes.
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindad, m) {
    using namespace velmor;
    _BindXPayload(m);
    _BindXMessageHeader(m);
    _BindXMessage(m);
}
