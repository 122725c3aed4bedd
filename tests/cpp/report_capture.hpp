#pragma once
// The reports made while a capture lives: the logging interface prints each one as a
// forced line on the host's sys.stdout (release mode), which the capture replaces.
#include <nanobind/nanobind.h>

#include <string>
#include <vector>

namespace velmor::test {

class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // The signed error code of each report so far, in order ("FTL -10103"); the further
    // lines of a report (its message's exception and traceback) are not reports.
    [[nodiscard]] std::vector<std::string> Reports() const;
    // Everything printed so far, reports with or without a code alike.
    [[nodiscard]] std::string Text() const;

private:
    nanobind::object saved_;
    nanobind::object buffer_;
};

}  // namespace velmor::test
