#include "velmorrte/support/module_entry.hpp"

#include <string>
#include <string_view>

namespace nb = nanobind;

namespace velmor {

void _ImportModuleLoads(const char* modulePaths_) {
    std::string_view rest(modulePaths_);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string path(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (!path.empty())
            (void)nb::module_::import_(path.c_str());  // the import itself is the point
    }
}

}  // namespace velmor
