// The interpreter as the start-method policy's host: its multiprocessing facility,
// looked up anew on every read so that the policy sees what the host says now.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// A host text as UTF-8; "" for anything else, which no mapping accepts. A text UTF-8
// cannot carry (lone surrogates) is no method name either.
std::string MPHostText(nb::handle obj_) {
    const std::optional<std::string_view> text = _PyUtf8Of(obj_);
    return text ? std::string(*text) : std::string();
}

nb::object MPFacility(const char* name_) {
    return nb::module_::import_("multiprocessing").attr(name_);
}

class _MPInterpreterFacility final : public _MPHostFacility {
public:
    std::optional<std::string> GetStartMethod(bool bAllowNone_) override {
        const nb::object answer = MPFacility("get_start_method")(nb::arg("allow_none") = bAllowNone_);
        if (answer.is_none())
            return std::nullopt;
        return MPHostText(answer);
    }

    std::vector<std::string> GetAllStartMethods() override {
        std::vector<std::string> names;
        for (nb::handle name : MPFacility("get_all_start_methods")())
            names.push_back(MPHostText(name));
        return names;
    }

    bool IsPlatformLinux() override { return _SystemInfo::_IsPlatformLinux(); }
    bool IsPyVersionSupportedFTPython() override { return _SystemInfo::_IsPyVersionSupportedFTPython(); }
    std::string GetPlatform() override { return _SystemInfo::_GetPlatform(); }
};

}  // namespace

_MPHostFacility& _MPInterpreterHost() {
    static _MPInterpreterFacility host;
    return host;
}

}  // namespace velmor
