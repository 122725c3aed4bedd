#pragma once
// Helpers of the basekinds2 tests: the error codes a test's reports printed.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <vector>

namespace velmor::test {

// Redirects the interpreter's standard output while it lives, where the plain logging
// prints its lines; Take() answers the codes reported since the last call, in order.
class ReportedCodes {
public:
    ReportedCodes();
    ~ReportedCodes();
    ReportedCodes(const ReportedCodes&) = delete;
    ReportedCodes& operator=(const ReportedCodes&) = delete;

    [[nodiscard]] std::vector<_EFwErrorCode> Take();

private:
    nanobind::object saved_;
    nanobind::object buffer_;
};

}  // namespace velmor::test
