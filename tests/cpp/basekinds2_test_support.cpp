#include "basekinds2_test_support.hpp"

#include <nanobind/stl/string.h>

#include <regex>
#include <string>

namespace nb = nanobind;

namespace velmor::test {

ReportedCodes::ReportedCodes()
    : saved_(nb::module_::import_("sys").attr("stdout")), buffer_(nb::module_::import_("io").attr("StringIO")()) {
    nb::module_::import_("sys").attr("stdout") = buffer_;
}

ReportedCodes::~ReportedCodes() {
    nb::module_::import_("sys").attr("stdout") = saved_;
}

std::vector<_EFwErrorCode> ReportedCodes::Take() {
    const std::string text = nb::cast<std::string>(buffer_.attr("getvalue")());
    buffer_.attr("seek")(0);
    buffer_.attr("truncate")();
    static const std::regex code(R"(error code (-?\d+)\.)");
    std::vector<_EFwErrorCode> codes;
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
        const int value = std::stoi((*it)[1].str());
        for (const _FwErrorCodeMember& member : _fwErrorCodeMembers)
            if (toSInt(member.code) == value)
                codes.push_back(member.code);
    }
    return codes;
}

}  // namespace velmor::test
