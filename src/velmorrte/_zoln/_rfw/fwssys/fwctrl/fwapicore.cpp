#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"

namespace velmor {

bool _FwApiCore::FwApiIsFwAvailable() {
    return _FwApiDirectorAP::_APIsFwApiDirected();
}

}  // namespace velmor
