// The callback kinds and the signature matching: the matching rule as plain C++, the
// signature object and the report texts on host callables.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_CallableSignature;
using velmor::_EFwPhraseID;
using velmor::_EParamKind;
using velmor::_EPredefinedCallableID;
using velmor::_ParamShape;

// ---- The matching rule

constexpr _ParamShape kPos{_EParamKind::ePositionalOrKeyword, false};
constexpr _ParamShape kPosDefault{_EParamKind::ePositionalOrKeyword, true};
constexpr _ParamShape kPosOnly{_EParamKind::ePositionalOnly, false};
constexpr _ParamShape kArgs{_EParamKind::eVarPositional, false};
constexpr _ParamShape kKwOnly{_EParamKind::eKeywordOnly, false};
constexpr _ParamShape kKwOnlyDefault{_EParamKind::eKeywordOnly, true};
constexpr _ParamShape kKwargs{_EParamKind::eVarKeyword, false};

struct CallCase { const char* name; std::vector<_ParamShape> params; long long args; bool restOptional; bool accepted; };

const CallCase kCallCases[] = {
    {"NoneForNone", {}, 0, true, true},
    {"NoneForOne", {}, 1, true, false},
    {"OneForOne", {kPos}, 1, true, true},
    {"PositionalOnlyForOne", {kPosOnly}, 1, true, true},
    {"RequiredExtraForNone", {kPos}, 0, true, false},
    {"RequiredExtraIgnored", {kPos, kPos}, 1, false, true},
    {"RequiredExtraAfterOne", {kPos, kPos}, 1, true, false},
    {"DefaultAfterOne", {kPos, kPosDefault}, 1, true, true},
    {"RequiredBehindADefault", {kPosDefault, kKwOnly}, 0, true, false},
    {"ArgsTakeOne", {kArgs}, 1, true, true},
    {"ArgsTakeMany", {kArgs}, 3, true, true},
    {"ArgsAfterOne", {kPos, kArgs}, 1, true, true},
    {"RequiredThenArgsForNone", {kPos, kArgs}, 0, true, false},
    {"KwargsAfterOne", {kPos, kKwargs}, 1, true, true},
    {"KwargsCannotTakeAPositional", {kKwargs}, 1, true, false},
    {"KeywordOnlyCannotTakeAPositional", {kKwOnly}, 1, true, false},
    {"KeywordOnlyCannotTakeAPositionalEvenIgnored", {kKwOnly}, 1, false, false},
    {"RequiredKeywordOnlyAfterOne", {kPos, kPosDefault, kKwOnly}, 1, true, false},
    {"OptionalKeywordOnlyAfterOne", {kPos, kKwOnlyDefault, kKwargs}, 1, true, true},
    {"TooFewForThree", {kPos, kPos}, 3, false, false},
    {"ThreeOfThree", {kPos, kPos, kPos}, 3, true, true},
    {"TwoOfThree", {kPos, kPos, kPos}, 2, true, false},
};

class AcceptsPositionalCall : public testing::TestWithParam<CallCase> {};

TEST_P(AcceptsPositionalCall, Table) {
    const CallCase& c = GetParam();
    EXPECT_EQ(velmor::_AcceptsPositionalCall(c.params, c.args, c.restOptional), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Rule, AcceptsPositionalCall, testing::ValuesIn(kCallCases),
                         [](const testing::TestParamInfo<CallCase>& p) { return std::string(p.param.name); });

TEST(CallableKinds, TableRowsFollowTheMembers) {
    const auto& entries = velmor::_EnumTable<_EPredefinedCallableID>::entries;
    ASSERT_EQ(std::size(velmor::_callableKinds), std::size(entries));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(static_cast<long long>(velmor::_callableKinds[i].id), entries[i].value);
        EXPECT_EQ(entries[i].value, static_cast<long long>(i));
    }
}

// ---- On host callables

nb::dict Scope() {
    static nb::dict* scope = [] {
        (void)nb::module_::import_(velmor::kSigProbeModule);
        return new nb::dict(velmor::test::RunPython(R"(
import inspect
def none(): pass
def msg_only(msg_): pass
class Holder:
    def method(self, msg_): pass
    def __call__(self, msg): pass
bound = Holder().method
holder = Holder()  # one instance: its repr names its address
def carrying(): pass
carrying.__signature__ = inspect.Signature()
)"));
    }();
    return *scope;
}

nb::object Py(const char* expr_) { return nb::eval(nb::str(expr_), Scope()); }

std::string Text(_EFwPhraseID id_) { return velmor::_FwTDbCore::GetText(id_); }

std::vector<std::string> ParamNames(nb::handle sig_) {
    std::vector<std::string> names;
    for (nb::handle name : sig_.attr("parameters"))
        names.push_back(nb::cast<std::string>(name));
    return names;
}

TEST(CallableSignature, CreateInstanceCarriesTheKind) {
    struct Case { const char* callable; _EPredefinedCallableID id; bool flag; std::vector<std::string> params; };
    const Case kCases[] = {
        {"none", _EPredefinedCallableID::eRunXtbl, true, {}},
        {"bound", _EPredefinedCallableID::eProcExtMsg, true, {"msg_"}},
        {"Holder()", _EPredefinedCallableID::eDontCare, false, {"msg"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.callable);
        const nb::object sig = _CallableSignature::_CreateInstance(c.id, Py(c.callable), c.flag);
        ASSERT_TRUE(sig.is_valid());
        EXPECT_EQ(_CallableSignature::_CallableIDOf(sig), c.id);
        EXPECT_EQ(ParamNames(sig), c.params);
    }
}

TEST(CallableSignature, CreateInstanceGivesNothingForWhatIsNoCallback) {
    struct Case { const char* callable; bool flag; };
    constexpr Case kCases[] = {{"Holder()", true}, {"carrying", true}, {"carrying", false}, {"42", true}, {"42", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.callable) + (c.flag ? " flag" : " no flag"));
        EXPECT_FALSE(_CallableSignature::_CreateInstance(_EPredefinedCallableID::eRunXtbl, Py(c.callable), c.flag)
                         .is_valid());
    }
}

TEST(CallableSignature, TextNamesTheKindAndTheParameters) {
    const nb::object sig = _CallableSignature::_CreateInstance(_EPredefinedCallableID::eProcExtMsg, Py("msg_only"));
    EXPECT_EQ(nb::cast<std::string>(nb::str(sig)),
              velmor::_FormatText(Text(_EFwPhraseID::eCallableSignature_ToString_01), "ProcExtMsg", "(msg_)"));
}

TEST(CallableSignature, ObjectOfTheConstructorHasNoKind) {
    EXPECT_FALSE(_CallableSignature::_CallableIDOf(velmor::_CallableSignatureClass()()).has_value());
}

TEST(CallableSignature, ParamOptionalOnlyForHostParameters) {
    EXPECT_FALSE(_CallableSignature::_IsParamOptional(nb::none()));
    EXPECT_TRUE(_CallableSignature::_IsParamOptional(Py("inspect.Parameter('a', inspect.Parameter.VAR_KEYWORD)")));
    EXPECT_TRUE(_CallableSignature::_IsParamOptional(
        Py("inspect.Parameter('a', inspect.Parameter.KEYWORD_ONLY, default=None)")));
    EXPECT_FALSE(_CallableSignature::_IsParamOptional(Py("inspect.Parameter('a', inspect.Parameter.POSITIONAL_ONLY)")));
}

// The expected report texts, built from the database as the report builds them.

std::string NotACallback(const char* callable_) {
    return velmor::_FormatText(Text(_EFwPhraseID::eLogMsg_CallableSignature_TID_006),
                               nb::cast<std::string>(nb::str(Py(callable_))));
}

std::string Misfit(_EFwPhraseID type_, _EFwPhraseID context_, const char* callable_, _EFwPhraseID expected_) {
    return velmor::_FormatText(Text(_EFwPhraseID::eLogMsg_CallableSignature_TID_014), Text(type_), Text(context_),
                               nb::cast<std::string>(nb::str(Py(callable_))), Text(expected_));
}

TEST(CallableSignature, ReportTextNamesTheKindOrTheRefusedCallable) {
    using enum _EFwPhraseID;
    struct Case { const char* name; _EPredefinedCallableID id; const char* callable; bool flag; std::string expected; };
    const Case kCases[] = {
        {"DontCare", _EPredefinedCallableID::eDontCare, "none", true, NotACallback("none")},
        {"NotACallback", _EPredefinedCallableID::eRunXtbl, "holder", true, NotACallback("holder")},
        {"String", _EPredefinedCallableID::eRunXtbl, "'text'", false, NotACallback("'text'")},
        {"SetUp", _EPredefinedCallableID::eSetupXtbl, "msg_only", true,
         Misfit(eLogMsg_CallableSignature_TID_008, eLogMsg_CallableSignature_TID_001, "msg_only",
                eLogMsg_CallableSignature_TID_010)},
        {"TearDownMethod", _EPredefinedCallableID::eTearDownXtbl, "bound", true,
         Misfit(eLogMsg_CallableSignature_TID_007, eLogMsg_CallableSignature_TID_002, "bound",
                eLogMsg_CallableSignature_TID_009)},
        {"Run", _EPredefinedCallableID::eRunXtbl, "msg_only", true,
         Misfit(eLogMsg_CallableSignature_TID_008, eLogMsg_CallableSignature_TID_003, "msg_only",
                eLogMsg_CallableSignature_TID_010)},
        {"ExternalMessage", _EPredefinedCallableID::eProcExtMsg, "none", true,
         Misfit(eLogMsg_CallableSignature_TID_008, eLogMsg_CallableSignature_TID_004, "none",
                eLogMsg_CallableSignature_TID_011)},
        {"InternalMessage", _EPredefinedCallableID::eProcIntMsg, "none", true,
         Misfit(eLogMsg_CallableSignature_TID_008, eLogMsg_CallableSignature_TID_005, "none",
                eLogMsg_CallableSignature_TID_011)},
        {"ChildProcessTarget", _EPredefinedCallableID::eXProcessTgt, "msg_only", true,
         Misfit(eLogMsg_CallableSignature_TID_008, eLogMsg_CallableSignature_TID_012, "msg_only",
                eLogMsg_CallableSignature_TID_013)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_CallableSignature::_ErrorText(c.id, Py(c.callable), c.flag), c.expected);
    }
}

TEST(CallableSignature, ChecksFromCppReportOnlyWhenAsked) {
    velmor::test::ReportCapture capture;
    EXPECT_TRUE(_CallableSignature::IsSignatureMatchingProcessExternalMessageCallback(Py("bound")));
    EXPECT_TRUE(_CallableSignature::IsSignatureMatchingXProcessTargetCallback(Py("bound"), false));
    EXPECT_FALSE(_CallableSignature::IsSignatureMatchingSetupExecutableCallback(Py("bound")));
    EXPECT_FALSE(_CallableSignature::CheckSignatureParamsCount(Py("42"), -1, true));
    EXPECT_FALSE(_CallableSignature::CheckSignatureParamsCount(Py("42"), -1, true, true));
    EXPECT_EQ(capture.Reports(), (std::vector<std::string>{"ERR -20034", "ERR -20034"}));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
