// _BaseKit as C++ callers use it: type, attribute and range checks, directory
// creation and the default log-file names, with the reports each case makes.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/log_file_names.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_BaseKit;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;

// Values the cases name by Python expressions.
nb::dict Scope() {
    static nb::dict* scope = [] {
        // Reports print through texts of the database; its module sets the database up.
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi");
        return new nb::dict(velmor::test::RunPython(R"(
import math, os
class Holder:
    present = 1
    empty = None
    @property
    def broken(self):
        raise RuntimeError("getter")
class Names(list):
    pass
holder = Holder()
)"));
    }();
    return *scope;
}

nb::object Py(const char* expr_) { return nb::eval(nb::str(expr_), Scope()); }

// ---- _IsInstance

struct IsInstanceCase { const char* name; const char* obj; const char* classes; bool bThrowx; bool expected; Reports reports; };

const IsInstanceCase kIsInstanceCases[] = {
    {"BoolIsAnInt", "True", "int", true, true, {}},
    {"OneClassNoMatch", "5", "str", true, false, {"FTL -10103"}},
    {"OneClassNoMatchSilent", "5", "str", false, false, {}},
    {"ListMatch", "5", "[str, int]", true, true, {}},
    {"ListSubclassIsAList", "5", "Names([str, int])", true, true, {}},
    {"ListNoMatch", "5", "[str, float]", true, false, {"FTL -10103"}},
    {"ListNoMatchSilent", "5", "[str, float]", false, false, {}},
    {"EmptyListReportedEvenSilent", "5", "[]", false, false, {"FTL -10101"}},
    {"EmptyList", "5", "[]", true, false, {"FTL -10101", "FTL -10103"}},
    {"BadEntryBehindMatchNotExamined", "5", "[int, 7]", true, true, {}},
    {"BadEntryReportedThenPassedOver", "5", "[7, int]", false, true, {"FTL -10102"}},
    {"OnlyBadEntries", "5", "[7, 'x']", true, false, {"FTL -10102", "FTL -10102", "FTL -10103"}},
    {"BadSingleEntry", "5", "7", true, false, {"FTL -10102", "FTL -10103"}},
    {"TupleIsOneEntryThatMatches", "5", "(str, int)", false, true, {"FTL -10102"}},
    {"TupleWithoutMatch", "5.0", "(str, int)", true, false, {"FTL -10102", "FTL -10103"}},
};

class IsInstance : public testing::TestWithParam<IsInstanceCase> {};

TEST_P(IsInstance, AnswersAndReports) {
    const IsInstanceCase& c = GetParam();
    ReportCapture capture;
    EXPECT_EQ(_BaseKit::_IsInstance(Py(c.obj), Py(c.classes), c.bThrowx), c.expected);
    EXPECT_EQ(capture.Reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Table, IsInstance, testing::ValuesIn(kIsInstanceCases),
                         [](const testing::TestParamInfo<IsInstanceCase>& p) { return std::string(p.param.name); });

TEST(BaseKit, TypeNameIsTheNameOfTheType) {
    struct Case { const char* obj; const char* expected; };
    constexpr Case kCases[] = {{"None", "NoneType"}, {"True", "bool"}, {"int", "type"}, {"holder", "Holder"},
                               {"__import__('collections').OrderedDict()", "OrderedDict"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.obj);
        EXPECT_EQ(_BaseKit::_TypeName(Py(c.obj)), c.expected);
    }
}

// ---- _GetAttribute and _GetNumAttributes

struct AttributeCase { const char* name; const char* obj; const char* attr; bool bThrowx; const char* expected; Reports reports; };

const AttributeCase kAttributeCases[] = {
    {"Present", "holder", "'present'", true, "1", {}},
    {"Missing", "holder", "'nope'", true, nullptr, {"FTL -10105"}},
    {"MissingSilent", "holder", "'nope'", false, nullptr, {}},
    {"StoredNoneCountsAsMissing", "holder", "'empty'", true, nullptr, {"FTL -10105"}},
    {"NoneObject", "None", "'present'", true, nullptr, {"FTL -10104"}},
    {"NoneObjectSilent", "None", "'present'", false, nullptr, {}},
    {"NameNotAString", "holder", "5", true, nullptr, {"FTL -10104"}},
    {"NameNone", "holder", "None", true, nullptr, {"FTL -10104"}},
};

class GetAttribute : public testing::TestWithParam<AttributeCase> {};

TEST_P(GetAttribute, ValueOrNullWithReport) {
    const AttributeCase& c = GetParam();
    ReportCapture capture;
    nb::object value = _BaseKit::_GetAttribute(Py(c.obj), Py(c.attr), c.bThrowx);
    if (c.expected == nullptr)
        EXPECT_FALSE(value.is_valid());
    else
        EXPECT_TRUE(value.equal(Py(c.expected)));
    EXPECT_EQ(capture.Reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Table, GetAttribute, testing::ValuesIn(kAttributeCases),
                         [](const testing::TestParamInfo<AttributeCase>& p) { return std::string(p.param.name); });

TEST(BaseKit, FailingGetterPassesThrough) {
    EXPECT_THROW((void)_BaseKit::_GetAttribute(Py("holder"), Py("'broken'")), nb::python_error);
    EXPECT_THROW((void)_BaseKit::_GetNumAttributes(Py("holder"), Py("['broken']")), nb::python_error);
}

TEST(BaseKit, GetNumAttributesCountsSetAttributes) {
    struct Case { const char* names; const char* obj; bool bThrowx; long long expected; Reports reports; };
    const Case kCases[] = {
        {"[]", "holder", true, 0, {}},
        {"['present', 5, 'present', 'empty', 'nope']", "holder", true, 2, {}},
        {"Names(['present'])", "holder", true, 1, {}},
        {"('present',)", "holder", true, -1, {"FTL -10106"}},
        {"('present',)", "holder", false, -1, {}},
        {"['present']", "None", true, -1, {"FTL -10106"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.obj) + " " + c.names);
        ReportCapture capture;
        EXPECT_EQ(_BaseKit::_GetNumAttributes(Py(c.obj), Py(c.names), c.bThrowx), c.expected);
        EXPECT_EQ(capture.Reports(), c.reports);
    }
}

// ---- Range checks: no bound given (nullptr) picks the check with one bound.

struct RangeCase { const char* name; const char* value; const char* min; const char* max; bool bThrowx; bool expected; Reports reports; };

const RangeCase kRangeCases[] = {
    {"EqualToBothBounds", "5", "5", "5", true, true, {}},
    {"EqualToMin", "0", "0", nullptr, true, true, {}},
    {"EqualToMax", "10", nullptr, "10", true, true, {}},
    {"IntAndFloatMix", "2.5", "1", "3", true, true, {}},
    {"InfinityAboveMin", "float('inf')", "0", nullptr, true, true, {}},
    {"Below", "0", "1", "10", true, false, {"FTL -10109"}},
    {"BelowSilent", "0", "1", "10", false, false, {}},
    {"Above", "11", "1", "10", true, false, {"FTL -10109"}},
    {"BelowMin", "-1", "0", nullptr, true, false, {"FTL -10111"}},
    {"AboveMaxByAFraction", "3.0001", nullptr, "3", true, false, {"FTL -10113"}},
    {"NoneValue", "None", "1", "10", true, false, {"FTL -10108"}},
    {"NoneMax", "5", "1", "None", true, false, {"FTL -10108"}},
    {"NoneMin", "3", "None", nullptr, true, false, {"FTL -10110"}},
    {"NoneValueOfMax", "None", nullptr, "3", true, false, {"FTL -10112"}},
    {"NoneSilent", "None", "1", "10", false, false, {}},
    {"CrossedBounds", "7", "10", "5", true, false, {"FTL -10108"}},
    {"CrossedBoundsSilent", "7", "10", "5", false, false, {}},
    {"NaNValue", "math.nan", "1", "10", true, false, {"FTL -10108"}},
    {"NaNValueOfMin", "math.nan", "0", nullptr, true, false, {"FTL -10110"}},
    {"NaNValueOfMax", "math.nan", nullptr, "0", true, false, {"FTL -10112"}},
    {"NaNBound", "5", "math.nan", "10", true, false, {"FTL -10108"}},
    {"NaNSilent", "math.nan", "1", "10", false, false, {}},
};

class CheckRange : public testing::TestWithParam<RangeCase> {};

TEST_P(CheckRange, AnswersAndReports) {
    const RangeCase& c = GetParam();
    ReportCapture capture;
    bool inRange = false;
    if (c.min == nullptr)
        inRange = _BaseKit::_CheckMaxRange(Py(c.value), Py(c.max), c.bThrowx);
    else if (c.max == nullptr)
        inRange = _BaseKit::_CheckMinRange(Py(c.value), Py(c.min), c.bThrowx);
    else
        inRange = _BaseKit::_CheckRange(Py(c.value), Py(c.min), Py(c.max), c.bThrowx);
    EXPECT_EQ(inRange, c.expected);
    EXPECT_EQ(capture.Reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckRange, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST(BaseKit, IncomparableRangeOperandsRaiseWithoutReport) {
    ReportCapture capture;
    EXPECT_THROW((void)_BaseKit::_CheckMinRange(Py("'a'"), Py("1")), nb::python_error);
    EXPECT_TRUE(capture.Reports().empty());
}

// ---- _MkDir

struct MkDirCase { const char* name; const char* path; bool ignoreExists; bool bThrowx; bool expected; Reports reports; };

const MkDirCase kMkDirCases[] = {
    {"CreatesMissingLevels", "os.path.join(base, 'a', 'b', 'c')", true, true, true, {}},
    {"ExistingAccepted", "base", true, true, true, {}},
    {"ExistingRefused", "base", false, true, false, {"FTL -10078"}},
    {"ExistingRefusedSilent", "base", false, false, false, {}},
    {"PathOfAFile", "afile", true, true, false, {"FTL -10011"}},
    {"PathOfAFileSilent", "afile", true, false, false, {}},
    {"UnderAFile", "os.path.join(afile, 'sub')", true, true, false, {"FTL -10011"}},
    {"EmptyPath", "''", true, true, false, {"FTL -10011"}},
    {"NotAString", "5", true, true, false, {"FTL -10103"}},
    {"NotAStringSilent", "5", true, false, false, {}},
};

// Gives the cases a fresh directory `base` holding the file `afile`, removed afterwards.
class InTempDir {
protected:
    InTempDir() {
        Scope()["base"] = Py("__import__('tempfile').mkdtemp(prefix='basekit_test_')");
        Scope()["afile"] = Py("os.path.join(base, 'afile')");
        std::ofstream(nb::cast<std::string>(Py("afile")));
    }
    ~InTempDir() { std::filesystem::remove_all(nb::cast<std::string>(Py("base"))); }
};

class MkDir : public testing::TestWithParam<MkDirCase>, protected InTempDir {};
class MkDirFailure : public testing::Test, protected InTempDir {};

TEST_P(MkDir, CreatesOrReports) {
    const MkDirCase& c = GetParam();
    const nb::object path = Py(c.path);
    ReportCapture capture;
    EXPECT_EQ(_BaseKit::_MkDir(path, c.ignoreExists, c.bThrowx), c.expected);
    EXPECT_EQ(capture.Reports(), c.reports);
    if (c.expected) {
        EXPECT_TRUE(std::filesystem::is_directory(nb::cast<std::string>(path)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MkDir, testing::ValuesIn(kMkDirCases),
                         [](const testing::TestParamInfo<MkDirCase>& p) { return std::string(p.param.name); });

TEST_F(MkDirFailure, LeavesNoExceptionBehind) {
    ReportCapture capture;
    ASSERT_FALSE(_BaseKit::_MkDir(Py("afile")));
    EXPECT_TRUE(Py("__import__('sys').exception()").is_none());
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// ---- Default log-file names

TEST(LogFileNames, StampIsLocalTimeOfDayWithTruncatedMilliseconds) {
    std::tm local{};
    local.tm_year = 124;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(123999);
    EXPECT_EQ(velmor::_LogFileNames::StampOf(at), "14_05_09_123");
    EXPECT_EQ(velmor::_LogFileNames::FileName("14_05_09_123", 0), "velmor_log__14_05_09_123.txt");
    EXPECT_EQ(velmor::_LogFileNames::FileName("14_05_09_123", 2), "velmor_log__14_05_09_123_2.txt");
}

TEST(LogFileNames, NamesOfOneStampNeverRepeatAndSkipTakenOnes) {
    struct Step { const char* stamp; std::vector<std::string> taken; std::string expected; };
    const Step kSteps[] = {
        {"a", {}, "velmor_log__a.txt"},
        {"a", {}, "velmor_log__a_1.txt"},
        {"a", {"velmor_log__a_2.txt", "velmor_log__a_3.txt"}, "velmor_log__a_4.txt"},
        {"a", {}, "velmor_log__a_5.txt"},
        {"b", {"velmor_log__b.txt"}, "velmor_log__b_1.txt"},
        {"b", {}, "velmor_log__b_2.txt"},
        {"c", {}, "velmor_log__c.txt"},
    };
    velmor::_LogFileNames names;
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.expected);
        EXPECT_EQ(names.NewName(s.stamp, [&](const std::string& name_) {
            return std::ranges::find(s.taken, name_) != s.taken.end();
        }), s.expected);
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
