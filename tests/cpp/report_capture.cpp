#include "report_capture.hpp"

#include <nanobind/stl/string.h>

#include <regex>
#include <sstream>

namespace nb = nanobind;

namespace velmor::test {

ReportCapture::ReportCapture()
    : saved_(nb::module_::import_("sys").attr("stdout")), buffer_(nb::module_::import_("io").attr("StringIO")()) {
    nb::module_::import_("sys").attr("stdout") = buffer_;
}

ReportCapture::~ReportCapture() { nb::module_::import_("sys").attr("stdout") = saved_; }

std::string ReportCapture::Text() const {
    return nb::cast<std::string>(buffer_.attr("getvalue")());
}

std::vector<std::string> ReportCapture::Reports() const {
    // Framework lines end in their code; lines of the API kind carry it as "XERR(-NNN):".
    static const std::regex kLine(R"(\] (FTL|ERR|WNG): .*?(-\d+)\.?$)");
    static const std::regex kApiLine(R"(\] (X[A-Z_]+)\((-\d+)\):)");
    std::istringstream lines(nb::cast<std::string>(buffer_.attr("getvalue")()));
    std::vector<std::string> reports;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() != '[')
            continue;  // a further line of the report before: its message's exception and traceback
        std::smatch found;
        const bool known = std::regex_search(line, found, kLine) || std::regex_search(line, found, kApiLine);
        reports.push_back(known ? found[1].str() + " " + found[2].str() : line);
    }
    return reports;
}

}  // namespace velmor::test
