// The logging interface as C++ callers use it: every report kind with and without a log
// director, in and out of release mode; what reaches the director (type, option, message,
// code), what prints without one, and what a fatal report raises; the API's functions
// through the director.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xlogapibase.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AbsLogDirector;
using velmor::_AddLogRequest;
using velmor::_EFwErrorCode;
using velmor::_ELogApiOperationOption;
using velmor::_ELogType;
using velmor::_LogValue;
using Opt = _ELogApiOperationOption;
namespace logapi = velmor::logapi;

// Counts as a framework code, which is why the strict API rows in kReportCases expect one line
// more outside release mode.
constexpr _EFwErrorCode kCode = _EFwErrorCode::VFE_00470;

// One recorded _AddLog call. The request is held by value, so a test can read it after the report
// that built it has returned.
struct Call {
    _ELogType logType;
    _AddLogRequest request;
};

// A log director that records every call and answers what the test set.
class FakeDirector : public _AbsLogDirector {
public:
    // Makes the new director the one that _AbsLogDirector::GetInstance finds. The caller has to
    // call Withdraw before its test ends, or the reports of later tests would land here instead of
    // in the plain logging.
    static std::shared_ptr<FakeDirector> Publish() {
        auto director = std::make_shared<FakeDirector>();
        (void)_PublishInstance(director);
        return director;
    }
    void Withdraw() { (void)_WithdrawInstance(this); }

    // Records first, then hands back the preset answer. What becomes of the answer is up to the
    // report: fatal ones raise it, the create functions return it, the others drop it.
    _LogValue _AddLog(_ELogType logType_, const _AddLogRequest& request_) override {
        calls.push_back({logType_, request_});
        return answer;
    }
    _LogValue _GetCurrentXTaskError() override { return currentError; }
    // Echoes the id, so a test can tell from the result that its argument came through unchanged.
    _LogValue _GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_) override { return xuErrUniqueID_; }
    // Answers true without touching currentError. A test that wants an error-free state has to
    // reset that field itself.
    [[nodiscard]] bool _ClearCurrentXTaskError() override { return true; }
    [[nodiscard]] bool _isReleaseModeEnabled() const override { return releaseMode; }
    void _PrintSummary(bool bLcCall_) override { summaries.push_back(bLcCall_); }

    std::vector<Call> calls;
    std::vector<bool> summaries;
    // Starts as None. The ReportKinds cases keep it so and call the fatal reports with no catch
    // around them, which works because a None answer raises nothing.
    _LogValue answer;
    _LogValue currentError;
    bool releaseMode = false;
};

// The lines printed while it lives.
class Output {
public:
    // Takes over Python's sys.stdout, not the C++ streams. The old stream is stored by the
    // initializer list before the body installs the buffer; the other way round the destructor
    // would put the buffer back.
    Output() : saved_(Sys().attr("stdout")), buffer_(nb::module_::import_("io").attr("StringIO")()) {
        Sys().attr("stdout") = buffer_;
    }
    ~Output() { Sys().attr("stdout") = saved_; }
    // A copy would restore stdout a second time, perhaps while another capture is running.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Reads what has been printed so far, so it must be called while the object is alive.
    // splitlines gives no extra entry for a final newline: "a\nb\n" counts as 2 lines, and an
    // empty buffer as 0.
    [[nodiscard]] std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (nb::handle line : buffer_.attr("getvalue")().attr("splitlines")())
            lines.push_back(nb::cast<std::string>(line));
        return lines;
    }

private:
    static nb::module_ Sys() { return nb::module_::import_("sys"); }
    nb::object saved_;
    nb::object buffer_;
};

// One report kind, run in the four modes that Modes() lists. With a director the type, option and
// code columns are checked; without one, or when directorType is empty, just the number of printed
// lines is.
struct ReportCase {
    const char* name;
    std::function<void()> report;
    std::optional<_ELogType> directorType;  // nothing: always the plain logging
    // Empty means that the request must carry no option at all, which is checked as strictly as a
    // set one.
    std::optional<Opt> option;
    // When true the request must carry kCode; when false its error code must have no enum member.
    bool withCode;
    int releaseLines;  // printed without a director
    int debugLines;    // outside release mode a strict API report of a framework code adds a warning
                       // line, and a traceback text keeps its last line, a lone tab
};

// Given where a report expects an exception. As a text it has no traceback of its own, so
// SysExceptionEC passes "tb" separately and prints 3 lines, while XSysExceptionEC prints 2.
const _LogValue kXcpText("disk full");

// clang-format off
const ReportCase kReportCases[] = {
    {"ErrorEC", [] { logapi::_LogErrorEC(kCode, "m"); }, _ELogType::ERR, {}, true, 1, 1},
    {"NotSupportedEC", [] { logapi::_LogNotSupportedEC(kCode, "m"); }, _ELogType::ERR_NSY, {}, true, 1, 1},
    {"FatalEC", [] { logapi::_LogFatalEC(kCode, "m"); }, _ELogType::FTL, {}, true, 1, 1},
    {"BadUseEC", [] { logapi::_LogBadUseEC(kCode, "m"); }, _ELogType::FTL_BU, {}, true, 1, 1},
    {"ImplErrorEC", [] { logapi::_LogImplErrorEC(kCode, "m"); }, _ELogType::FTL_IE, {}, true, 1, 1},
    {"NotImplementedEC", [] { logapi::_LogNotImplementedEC(kCode, "m"); }, _ELogType::FTL_NIY, {}, true, 1, 1},
    {"SysErrorEC", [] { logapi::_LogSysErrorEC(kCode, "m"); }, _ELogType::FTL_SOE, {}, true, 1, 1},
    {"SysExceptionEC", [] { logapi::_LogSysExceptionEC(kCode, "m", kXcpText, "tb"); }, _ELogType::FTL_SOX, {}, true, 3, 3},
    {"XErrorECStrict", [] { logapi::_XLogErrorEC(kCode, "m", true); }, _ELogType::XERR, Opt::eStrictEcMatch, true, 1, 2},
    {"XErrorEC", [] { logapi::_XLogErrorEC(kCode, "m"); }, _ELogType::XERR, {}, true, 1, 1},
    {"XNotSupportedEC", [] { logapi::_XLogNotSupportedEC(kCode, "m"); }, _ELogType::XERR_NSY, {}, true, 1, 1},
    {"XFatalEC", [] { logapi::_XLogFatalEC(kCode, "m"); }, _ELogType::XFTL, {}, true, 1, 1},
    {"XFatalECStrict", [] { logapi::_XLogFatalEC(kCode, "m", true); }, _ELogType::XFTL, Opt::eStrictEcMatch, true, 1, 2},
    // A text is no raised exception: it brings no traceback, whatever the thread handles.
    {"XSysExceptionEC", [] { logapi::_XLogSysExceptionEC(kCode, "m", kXcpText, true); }, _ELogType::XFTL_SOX,
     Opt::eStrictEcMatch, true, 2, 2},
    {"Warning", [] { logapi::_LogWarning("m"); }, _ELogType::WNG, {}, false, 0, 1},
    {"Info", [] { logapi::_LogInfo("m"); }, _ELogType::INF, {}, false, 0, 1},
    {"Free", [] { logapi::_LogFree("m"); }, _ELogType::FREE, {}, false, 1, 1},
    {"XTrace", [] { logapi::_XLogTrace("m"); }, _ELogType::XTRC, {}, false, 1, 1},
    {"XDebug", [] { logapi::_XLogDebug("m"); }, _ELogType::XDBG, {}, false, 1, 1},
    {"XInfo", [] { logapi::_XLogInfo("m", true); }, _ELogType::XINF, {}, false, 1, 1},
    {"XWarning", [] { logapi::_XLogWarning("m"); }, _ELogType::XWNG, {}, false, 1, 1},
    {"PrintException", [] { logapi::_PrintException("m"); }, _ELogType::FTL, Opt::ePrintXcpOnly, false, 0, 1},
    {"CreateLogFatalEC", [] { (void)logapi::_CreateLogFatalEC(true, kCode, "m"); }, _ELogType::FTL,
     Opt::eCreateLogOnly, true, 1, 1},
    {"CreateLogFatalECByAbort", [] { (void)logapi::_CreateLogFatalEC(false, kCode, "m", true); }, _ELogType::XFTL,
     Opt::eCreateLogOnlyByAbortCmd, true, 1, 1},
    {"CreateLogImplErrorEC", [] { (void)logapi::_CreateLogImplErrorEC(kCode, "m"); }, _ELogType::FTL_IE,
     Opt::eCreateLogOnly, true, 1, 1},
    {"SetXErrorEC", [] { logapi::_SetXErrorEC(kCode, "m"); }, _ELogType::XERR, Opt::eSetErrorOnly, true, 0, 0},
    {"SetXFatalErrorEC", [] { logapi::_SetXFatalErrorEC(kCode, "m"); }, _ELogType::XFTL, Opt::eSetErrorOnly, true, 0, 0},
    {"OEC", [] { logapi::_LogOEC(true, kCode); }, {}, {}, false, 1, 1},
    {"KPI", [] { logapi::_LogKPI("m"); }, {}, {}, false, 1, 1},
    {"UrgentWarning", [] { logapi::_LogUrgentWarning("m"); }, {}, {}, false, 1, 1},
};
// clang-format on

struct Mode {
    bool release;
    bool director;
};

class ReportKinds : public testing::TestWithParam<std::tuple<ReportCase, Mode>> {
protected:
    // The temporary _LogConfig is dropped at once because constructing it with values already
    // writes them to the shared configuration. Both levels are set to trace, so a row such as
    // Warning, with 0 lines in release mode and 1 outside it, differs through the mode and not
    // through the level filter.
    void SetUp() override {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi");
        velmor::_LogConfig(std::get<1>(GetParam()).release, velmor::_ELogLevel::eTrace, velmor::_ELogLevel::eTrace);
        velmor::_VLoggingImpl::_DepInjection(velmor::_EDepInjCmd::eDeInject, false);
    }
    // The configuration outlives the test, so the release mode and trace levels set above would
    // otherwise leak into the tests that follow.
    void TearDown() override {
        velmor::_LogConfig config;
        config._RestoreDefault();
        velmor::_VLoggingImpl::_DepInjection(velmor::_EDepInjCmd::eDeInject, false);
    }
};

TEST_P(ReportKinds, ReachTheDirectorOrThePlainLogging) {
    const auto& [c, mode] = GetParam();
    // Stays null in the plain modes, where the reports have to manage without a director.
    std::shared_ptr<FakeDirector> director = mode.director ? FakeDirector::Publish() : nullptr;
    std::vector<std::string> lines;
    {
        // The inner block limits the capture to the report itself. The lines are copied out before
        // the destructor restores stdout, and the checks below run with the normal stream.
        Output output;
        c.report();
        lines = output.Lines();
    }
    // Withdrawn before the first ASSERT, because a failing ASSERT leaves the function and would
    // leave the director published for the next test.
    if (director)
        director->Withdraw();
    ASSERT_EQ(_AbsLogDirector::GetInstance(), nullptr);

    // Plain logging is expected in two situations: no director exists, or the kind bypasses it.
    // OEC with a director still prints its 1 line, and the director must then have seen no call.
    if (!director || !c.directorType) {
        EXPECT_EQ(static_cast<int>(lines.size()), mode.release ? c.releaseLines : c.debugLines) << testing::PrintToString(lines);
        if (director) {
            EXPECT_TRUE(director->calls.empty());
        }
        return;
    }
    // A report goes one way or the other: once the director has received it, nothing may be
    // printed as well.
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    // Must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(director->calls.size(), 1u);
    const Call& call = director->calls.front();
    EXPECT_EQ(call.logType, *c.directorType);
    EXPECT_EQ(call.request.logApiOpOption, c.option);
    // Both sides are optionals, so a missing code compares equal to nullopt and needs no branch.
    EXPECT_EQ(call.request.errCode.member(), c.withCode ? std::optional(kCode) : std::nullopt);
    EXPECT_EQ(call.request.msg.Formatted(), "m");
}

std::vector<Mode> Modes() {
    return {{true, false}, {true, true}, {false, false}, {false, true}};
}

INSTANTIATE_TEST_SUITE_P(Table, ReportKinds, testing::Combine(testing::ValuesIn(kReportCases), testing::ValuesIn(Modes())),
                         [](const testing::TestParamInfo<std::tuple<ReportCase, Mode>>& p) {
                             // The row name alone would occur once for each mode, and the names in
                             // a suite have to be unique. The FatalEC row becomes for example
                             // FatalEC_Release_Director.
                             const Mode mode = std::get<1>(p.param);
                             return std::string(std::get<0>(p.param).name) + (mode.release ? "_Release" : "_Debug") +
                                    (mode.director ? "_Director" : "_Plain");
                         });

// ---- What the director hands back.

class Director : public testing::Test {
protected:
    // Publishes a fresh director for each test, so recorded calls and preset answers start empty.
    void SetUp() override {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi");
        director = FakeDirector::Publish();
    }
    // Runs even after a failed ASSERT in the test body, so these tests need no withdrawal of their
    // own.
    void TearDown() override { director->Withdraw(); }

    std::shared_ptr<FakeDirector> director;
};

// Turns one Python expression into a log value by assigning it to a variable and reading that back
// from the resulting namespace. Statements do not fit here, so a test that needs a class builds it
// with type(...).
_LogValue PyValue(const char* expression_) {
    return velmor::_LogValueOf(velmor::test::RunPython((std::string("value = ") + expression_).c_str())["value"]);
}

// The answer is a ready exception instance, and each listed report must raise exactly that kind.
// _LogSysExceptionEC is absent from the list because it drops the answer, as
// OtherReportsDropWhatItHandsBack checks.
TEST_F(Director, FatalReportsRaiseWhatItHandsBack) {
    director->answer = PyValue("KeyError('log exception')");
    const std::vector<std::pair<const char*, std::function<void()>>> fatal = {
        {"FatalEC", [] { logapi::_LogFatalEC(kCode); }},
        {"BadUseEC", [] { logapi::_LogBadUseEC(kCode); }},
        {"ImplErrorEC", [] { logapi::_LogImplErrorEC(kCode); }},
        {"NotImplementedEC", [] { logapi::_LogNotImplementedEC(kCode); }},
        {"SysErrorEC", [] { logapi::_LogSysErrorEC(kCode); }},
        {"XFatalEC", [] { logapi::_XLogFatalEC(kCode); }},
    };
    for (const auto& [name, report] : fatal) {
        SCOPED_TRACE(name);
        try {
            report();
            // Records the failure without leaving the loop, so one report that does not raise does
            // not hide the results of the ones after it.
            ADD_FAILURE() << "nothing raised";
        } catch (nb::python_error& xcp) {
            EXPECT_TRUE(xcp.matches(PyExc_KeyError));
        }
    }
}

TEST_F(Director, ExceptionClassIsRaisedAsAnInstanceAndOtherObjectsAsATypeError) {
    // This is the class itself, not an instance; raising it must still give an exception that
    // matches ValueError.
    director->answer = PyValue("ValueError");
    EXPECT_THROW(
        {
            try {
                logapi::_LogFatalEC(kCode);
            } catch (nb::python_error& xcp) {
                EXPECT_TRUE(xcp.matches(PyExc_ValueError));
                // The inner handler looks at the Python type, which EXPECT_THROW cannot do, and
                // then passes the exception on, because EXPECT_THROW needs to see it too.
                throw;
            }
        },
        nb::python_error);
    director->answer = _LogValue(5);
    EXPECT_THROW(logapi::_LogFatalEC(kCode), nb::builtin_exception);  // the host's type error
}

TEST_F(Director, OtherReportsDropWhatItHandsBack) {
    // An exception is used on purpose: a report that wrongly treated the answer as fatal would
    // raise this KeyError and fail the EXPECT_NO_THROW.
    director->answer = PyValue("KeyError('dropped')");
    EXPECT_NO_THROW(logapi::_LogErrorEC(kCode, "m"));
    EXPECT_NO_THROW(logapi::_XLogErrorEC(kCode, "m", true));
    EXPECT_NO_THROW(logapi::_LogSysExceptionEC(kCode, {}, kXcpText, "tb"));
    EXPECT_NO_THROW(logapi::_XLogSysExceptionEC(kCode, "m", kXcpText));
    EXPECT_NO_THROW(logapi::_PrintException("m"));
    EXPECT_NO_THROW(logapi::_SetXFatalErrorEC(kCode, "m"));
    // Even for a fatal type the create function returns the entry to its caller instead of raising
    // it.
    const _LogValue entry = logapi::_CreateLogFatalEC(true, kCode);
    EXPECT_EQ(entry, director->answer);
}

TEST_F(Director, SystemExceptionReportsCarryTheExceptionAndTraceback) {
    // The empty message makes the report fall back to its default text, which is checked below.
    logapi::_LogSysExceptionEC(kCode, {}, kXcpText, "tb");
    // The exception is thrown and swallowed before the next report starts, so that report runs
    // after the handling has ended, with none active.
    try {
        throw nb::key_error("handled");
    } catch (nb::builtin_exception&) {
    }
    logapi::_XLogSysExceptionEC(kCode, "m", kXcpText);
    ASSERT_EQ(director->calls.size(), 2u);
    // Refers into the calls vector, which stays valid because no further report is made in this
    // test; another call could move the elements.
    const _AddLogRequest& sys = director->calls[0].request;
    EXPECT_EQ(sys.msg.Formatted(), "Caught system exception");
    EXPECT_EQ(sys.sysOpXcp, kXcpText);
    EXPECT_EQ(sys.xcpTraceback, _LogValue("tb"));
    EXPECT_EQ(director->calls[1].request.msg.Formatted(), "m");
    EXPECT_EQ(director->calls[1].request.logApiOpOption, std::nullopt);
}

// The first half passes a wrapper around an OSError and gets a director entry. The second half
// passes a bare ValueError, which is printed together with a check report and never reaches the
// director.
TEST_F(Director, UnhandledWrappedExceptionBecomesAnEntryAndAnythingElseACheckReport) {
    const nb::object wrapper = velmor::_NewVmoBaseException(nb::module_::import_("builtins").attr("OSError")("x"));
    logapi::_LogUnhandledVmoBaseXcpEC(kCode, velmor::_LogValueOf(wrapper));
    ASSERT_EQ(director->calls.size(), 1u);
    EXPECT_EQ(director->calls[0].logType, _ELogType::FTL_SOX);
    // Compares identity, not equality: the director must get the very wrapper object and not a new
    // one around the same exception.
    EXPECT_TRUE(velmor::_PyObjectOf(director->calls[0].request.unhVmoBaseXcp).is(wrapper));
    EXPECT_TRUE(director->calls[0].request.msg.isNone());

    std::vector<std::string> lines;
    {
        Output output;
        logapi::_LogUnhandledVmoBaseXcpEC(kCode, PyValue("ValueError('not wrapped')"));
        lines = output.Lines();
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ValueError: not wrapped");
    // The check report names its own error code, not the kCode passed in, and closes with that
    // number and a full stop.
    EXPECT_TRUE(lines[1].ends_with(std::to_string(velmor::toSInt(_EFwErrorCode::VFE_00436)) + ".")) << lines[1];
    // Still the single call from the first half, which shows that the check report went around the
    // published director.
    EXPECT_EQ(director->calls.size(), 1u);
}

TEST_F(Director, QueriesAndSummary) {
    director->releaseMode = true;
    EXPECT_TRUE(logapi::_IsReleaseModeEnabled());
    director->releaseMode = false;
    EXPECT_FALSE(logapi::_IsReleaseModeEnabled());
    EXPECT_TRUE(logapi::_ClearCurrentXTaskError());
    EXPECT_EQ(logapi::_GetCurrentXTaskErrorEntry(_LogValue(8)), _LogValue(8));
    // Called without an argument, so the false recorded by the director is the default value of
    // the parameter.
    logapi::_PrintSummary();
    EXPECT_EQ(director->summaries, std::vector<bool>{false});
    logapi::_LogNewline();
    // The queries and the summary use their own director functions, so the newline is the first
    // and only _AddLog call.
    ASSERT_EQ(director->calls.size(), 1u);
    EXPECT_EQ(director->calls[0].logType, _ELogType::FREE);
    EXPECT_EQ(director->calls[0].request.msg, _LogValue("\n"));
}

// While the injected flag is true, API info and warnings arrive as the framework types INF and
// WNG. Passing true to _XLogInfo overrides this and gives XINF, and once the flag is false again
// the warning arrives as XWNG.
TEST_F(Director, ApiInfoAndWarningFollowTheSilentFrameworkLevel) {
    velmor::_VLoggingImpl::_DepInjection(velmor::_EDepInjCmd::eInject, true);
    logapi::_XLogInfo("m");
    logapi::_XLogWarning("m");
    logapi::_XLogInfo("m", true);
    velmor::_VLoggingImpl::_DepInjection(velmor::_EDepInjCmd::eInject, false);
    logapi::_XLogWarning("m");
    std::vector<_ELogType> types;
    for (const Call& call : director->calls)
        types.push_back(call.logType);
    EXPECT_EQ(types, (std::vector<_ELogType>{_ELogType::INF, _ELogType::WNG, _ELogType::XINF, _ELogType::XWNG}));
}

TEST_F(Director, ApiCurrentErrorFunctions) {
    namespace x = velmor::xlogapibase;
    EXPECT_TRUE(x::_XIsErrorFree());
    EXPECT_TRUE(x::_XIsFatalErrorFree());
    // Creates a one-off Python object that has nothing but isFatalError. With False there is an
    // error, but not a fatal one, so the two queries must disagree.
    director->currentError = PyValue("type('E', (), {'isFatalError': False})()");
    EXPECT_FALSE(x::_XIsErrorFree());
    EXPECT_TRUE(x::_XIsFatalErrorFree());
    director->currentError = PyValue("type('E', (), {'isFatalError': True})()");
    EXPECT_FALSE(x::_XIsFatalErrorFree());
    EXPECT_EQ(x::_XGetCurrentError(), director->currentError);
    EXPECT_TRUE(x::_XClearCurrentError());

    x::_XLogError("m");
    // Does not raise although it is fatal, because the director's answer is still None.
    x::_XLogFatalEC("m", 5);
    x::_XLogAnomalyEC("m", kXcpText, 6);
    x::_XSetErrorEC("m", 7);
    ASSERT_EQ(director->calls.size(), 4u);
    // The API error is strict without being asked to be, even though no code was given and errCode
    // is therefore None.
    EXPECT_EQ(director->calls[0].request.logApiOpOption, Opt::eStrictEcMatch);
    EXPECT_TRUE(director->calls[0].request.errCode.isNone());
    // Codes given as plain integers are read back through number(), whereas the framework codes in
    // the tests above are read through member().
    EXPECT_EQ(director->calls[1].request.errCode.number(), 5);
    EXPECT_EQ(director->calls[2].logType, _ELogType::XFTL_SOX);
    EXPECT_EQ(director->calls[2].request.sysOpXcp, kXcpText);
    EXPECT_EQ(director->calls[3].request.logApiOpOption, Opt::eSetErrorOnly);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
