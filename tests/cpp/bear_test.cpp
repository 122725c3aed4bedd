// The API declarations as C++ reaches them: the parser of declaration texts, the
// table built once over a text source of the test's own, and the argument checks of
// a request against declarations written for the case.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zolng/_rfwg/bear_decl.hpp"
#include "velmorrte/_zolng/_rfwg/bear_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using enum _EHCASDFault;

using Names = std::vector<std::string>;

// Calling the list type copies a view such as dict.items() into a list. An items view is unequal
// to a list of the same pairs, while two lists compare pair by pair, order included.
nb::object ListOf(nb::handle iterable_) {
    return nb::borrow(reinterpret_cast<PyObject*>(&PyList_Type))(iterable_);
}

std::string StrOf(nb::handle obj_) {
    return nb::cast<std::string>(nb::str(obj_));
}
using Map = std::vector<_KWAM>;

// ---- The parser

struct ParseCase {
    const char* name;
    // No value means the source has no text at all and gives eNoText. An empty string is a text
    // without a dash and gives eNoKeywordPart.
    std::optional<const char*> text;
    _EHCASDFault fault;
    // The names as the record holds them, with the underscore the declaration text leaves out: "a
    // b-" gives a_ and b_.
    Names pp;
    std::optional<Map> kwm;
    std::optional<std::string> xk;
};

// Reading "a b-c:d e:" piece by piece: a and b stand before the dash and are positional, c:d is
// keyword c_ handed on as d_, and the last item with nothing after its colon names the extra
// keyword e_. The same empty name before the last item makes no extra: in "-b: c:d", b_ is simply
// handed on as "_".
const ParseCase kParseCases[] = {
    {"NoParameters", "-", eNone, {}, std::nullopt, std::nullopt},
    {"PositionalOnly", "a b-", eNone, {"a_", "b_"}, std::nullopt, std::nullopt},
    {"ExtraKeywordOnly", "-x:", eNone, {}, std::nullopt, "x_"},
    {"PositionalAndKeywords", "a-b:c d:e", eNone, {"a_"}, Map{{"b_", "c_"}, {"d_", "e_"}}, std::nullopt},
    {"ThirdPieceIgnored", "a-b:c-x", eNone, {"a_"}, Map{{"b_", "c_"}}, std::nullopt},
    {"TwoColonsTakeTheFirstNames", "-b:c:d", eNone, {}, Map{{"b_", "c_"}}, std::nullopt},
    {"EmptyImplementationNameNotLast", "-b: c:d", eNone, {}, Map{{"b_", "_"}, {"c_", "d_"}}, std::nullopt},
    {"AllParts", "a b-c:d e:", eNone, {"a_", "b_"}, Map{{"c_", "d_"}}, "e_"},
    {"NoDash", "a b", eNoKeywordPart, {}, std::nullopt, std::nullopt},
    {"EmptyText", "", eNoKeywordPart, {}, std::nullopt, std::nullopt},
    {"NoText", std::nullopt, eNoText, {}, std::nullopt, std::nullopt},
    {"ItemWithoutColon", "a-b:c d", eNoImplName, {}, std::nullopt, std::nullopt},
};

class BearDeclParse : public testing::TestWithParam<ParseCase> {};

// What the table stores for the text: the parts as the constructor keeps them.
TEST_P(BearDeclParse, GivesTheRecordParts) {
    const ParseCase& c = GetParam();
    // The case's text is wrapped again so that a missing text reaches the parser as nullopt;
    // dereferencing it unasked would be undefined.
    _HCASDParsed parsed = _HCASDTable::_Parse(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    ASSERT_EQ(parsed.fault, c.fault);
    // After a fault the parts are not looked at: the rows with a fault leave pp, kwm and xk empty
    // merely as fillers.
    if (c.fault != eNone)
        return;
    // The parser hands over the positional part unsplit, so it passes through _SplitPositional
    // before the constructor takes it. The other two parts are moved out, so parsed.parts must not
    // be read below this line.
    const _HCASD decl(_HAAA::eSendMessage, _HCASD::_SplitPositional(parsed.parts.pp), std::move(parsed.parts.kwm),
                      std::move(parsed.parts.xk));
    // An optional without value is unequal to an empty vector, so the row "-" also demands that
    // the positional part is present and empty, not missing.
    EXPECT_EQ(decl._pp(), c.pp);
    EXPECT_EQ(decl._kwm(), c.kwm);
    EXPECT_EQ(decl._xk(), c.xk);
}

INSTANTIATE_TEST_SUITE_P(Table, BearDeclParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

// ---- The record

TEST(BearDeclRecord, KeepsNoneForAMissingPositionalPartAndAnEmptyMap) {
    // With no parts to look into, both numbers must come out as 0 and the search by name as a null
    // pointer.
    const _HCASD decl(_HAAA::eGetCTask, std::nullopt, {});
    EXPECT_EQ(decl._pp(), std::nullopt);
    EXPECT_EQ(decl._kwm(), std::nullopt);
    EXPECT_EQ(decl._hpAA(), 0U);
    EXPECT_EQ(decl._hpAA2(), 0U);
    EXPECT_EQ(decl._HMGIK("a_"), nullptr);
}

TEST(BearDeclRecord, ImplementationNameOfTheFirstMatchingEntry) {
    // The key a_ stands twice on purpose. The search stops at the first entry, so the answer is x_
    // and the later y_ has no effect.
    const _HCASD decl(_HAAA::eSendMessage, Names{}, Map{{"a_", "x_"}, {"a_", "y_"}, {"b_", "z_"}});
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(decl._HMGIK("a_"), nullptr);
    EXPECT_EQ(*decl._HMGIK("a_"), "x_");
    EXPECT_EQ(*decl._HMGIK("b_"), "z_");
    EXPECT_EQ(decl._HMGIK("c_"), nullptr);
}

struct SignatureCase {
    const char* name;
    _HAAA id;
    Names pp;
    Map kwm;
    std::optional<std::string> xk;
    const char* text;
};

// In AllKinds the keyword c_ is handed on as x_, yet the signature shows c_M: callers see the
// API's own names. Positional names come first without a mark, then the keywords and last the
// extra one, each with the mark appended. The API name may start with an underscore of its own, as
// _GetCTask does.
const SignatureCase kSignatureCases[] = {
    {"AllKinds", _HAAA::eSendMessage, {"a_", "b_"}, {{"c_", "x_"}, {"d_", "d_"}}, "e_",
     "SendMessage(a_, b_, c_M, d_M, e_M)"},
    {"Nothing", _HAAA::eGetCTask, {}, {}, std::nullopt, "_GetCTask()"},
    {"PositionalOnly", _HAAA::eSetCurTaskErrorEC, {"msg_", "errCode_"}, {}, std::nullopt,
     "_SetCurTaskErrorEC(msg_, errCode_)"},
    {"KeywordsOnly", _HAAA::eCreatePayload, {}, {{"cont_", "cont_"}}, std::nullopt, "CreatePayload(cont_M)"},
    {"ExtraOnly", _HAAA::eJoinTasks, {}, {}, "out_", "_JoinTasks(out_M)"},
};

class BearDeclSignature : public testing::TestWithParam<SignatureCase> {};

TEST_P(BearDeclSignature, NamesEveryParameter) {
    const SignatureCase& c = GetParam();
    // The mark is passed in by the caller, so the signature can be checked without any text
    // source. "M" is short and occurs in none of the parameter names.
    EXPECT_EQ(_HCASD(c.id, c.pp, c.kwm, c.xk)._hpSD("M"), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, BearDeclSignature, testing::ValuesIn(kSignatureCases),
                         [](const testing::TestParamInfo<SignatureCase>& p) { return std::string(p.param.name); });

// ---- The table

// Declaration texts of the test's choice ("-" where none is given), counting fetches.
class DeclTexts {
public:
    // Three states per id: no entry answers "-", a valid declaration without parameters; an entry
    // holding nullopt answers that there is no text; an entry with a string answers that string.
    std::map<_EFwPhraseID, std::optional<std::string>> texts;
    std::atomic<int> fetches{0};

    // The function returned keeps a pointer to this object, so the object must outlive the table
    // using it and stay at its address. Texts are looked up at each fetch, so a change made after
    // the table was created counts for its next build.
    _HCASDTable::_TextSource Source() {
        return [this](_EFwPhraseID id_) -> std::optional<std::string> {
            ++fetches;
            const auto found = texts.find(id_);
            return found == texts.end() ? std::optional<std::string>("-") : found->second;
        };
    }
};

TEST(BearDeclTable, BuildsOnceFetchingEachRowsText) {
    DeclTexts texts;
    _HCASDTable table(texts.Source());
    // Creating the table builds nothing. The fetch count checked after the build would also show a
    // fetch made by the constructor.
    EXPECT_EQ(table._Published(), nullptr);
    ASSERT_EQ(table._HMTE(), eNone);
    EXPECT_EQ(texts.fetches, static_cast<int>(_kHAAACount));  // a shared text once for each of its ids
    const _HCASDRows* rows = table._Published();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), _kHAAACount);
    // A row must sit at the index of its own id, because readers pick a declaration by id and
    // would otherwise silently get the one of another API.
    for (std::size_t i = 0; i < _kHAAACount; ++i)
        EXPECT_EQ((*rows)[_HAAAAt(i)]._id(), _HAAAAt(i));
    // Asking again for a finished table must succeed without a new build. The same pointer and the
    // unchanged number of fetches below prove it, so pointers handed out earlier remain usable.
    EXPECT_EQ(table._HMTE(), eNone);
    _EHCASDFault fault = eNone;
    EXPECT_EQ(table._HMGT(&fault), rows);
    EXPECT_EQ(texts.fetches, static_cast<int>(_kHAAACount));
}

TEST(BearDeclTable, FirstAccessBuilds) {
    DeclTexts texts;
    _HCASDTable table(texts.Source());
    _EHCASDFault fault = eNone;
    // No _HMTE call comes first: the access itself has to build and publish the table.
    const _HCASDRows* rows = table._HMGT(&fault);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows, table._Published());
}

struct BrokenTextCase {
    const char* name;
    std::optional<std::string> text;
    _EHCASDFault fault;
};

// The empty text fails like "a b" for want of a dash, while "-a" gets past the dash and fails at
// the item a, which has no colon.
const BrokenTextCase kBrokenTextCases[] = {
    {"Malformed", "a b", eNoKeywordPart},
    {"MissingInReleaseMode", "", eNoKeywordPart},
    {"Missing", std::nullopt, eNoText},
    {"ItemWithoutColon", "-a", eNoImplName},
};

class BearDeclTableBroken : public testing::TestWithParam<BrokenTextCase> {};

// A failed build leaves no partial table behind: nothing is published, and the next
// call builds the whole table again.
TEST_P(BearDeclTableBroken, PublishesNothingAndBuildsAgain) {
    const BrokenTextCase& c = GetParam();
    DeclTexts texts;
    // The other rows answer "-", so the fault can come from this row alone, after rows before it
    // have been built.
    texts.texts[_EFwPhraseID::eLogMsg_HCASD_DeclID_105] = c.text;  // a row in the middle
    _HCASDTable table(texts.Source());
    EXPECT_EQ(table._HMTE(), c.fault);
    EXPECT_EQ(table._Published(), nullptr);
    // The text is still broken here, so the access tries a build of its own, fails the same way
    // and reports the reason through the pointer, with null as its result.
    _EHCASDFault fault = eNone;
    EXPECT_EQ(table._HMGT(&fault), nullptr);
    EXPECT_EQ(fault, c.fault);

    // Clearing the map turns each row's text back into the valid "-". With the counter at zero, a
    // full count after the next build shows that rows finished before the failure were not reused.
    texts.texts.clear();
    texts.fetches = 0;
    ASSERT_EQ(table._HMTE(), eNone);
    EXPECT_EQ(texts.fetches, static_cast<int>(_kHAAACount));
    ASSERT_NE(table._Published(), nullptr);
    EXPECT_EQ(table._Published()->size(), _kHAAACount);
}

INSTANTIATE_TEST_SUITE_P(Table, BearDeclTableBroken, testing::ValuesIn(kBrokenTextCases),
                         [](const testing::TestParamInfo<BrokenTextCase>& p) { return std::string(p.param.name); });

// The declarations of the text database: what each implementation takes. Every
// keyword keeps its name at the implementation.
struct RealDeclCase {
    const char* name;
    _HAAA id;
    Names pp;
    // One list serves for both names of a keyword, as the test demands that they are equal. Order
    // matters, since vectors are compared element by element.
    Names keywords;
    std::optional<std::string> xk;
};

const RealDeclCase kRealDeclCases[] = {
    {"CreatePayload", _HAAA::eCreatePayload, {}, {"cont_", "bSkipSerDes_"}, std::nullopt},
    {"SendMessage", _HAAA::eSendMessage, {"rcvID_"}, {"lblID_", "clrID_", "payload_"}, std::nullopt},
    {"BroadcastMessage", _HAAA::eBroadcastMessage, {"lblID_"}, {"clrID_", "payload_"}, std::nullopt},
    {"StopVmoFW", _HAAA::eStopVmoFW, {}, {}, std::nullopt},
    {"JoinTasks", _HAAA::eJoinTasks, {}, {"tasks_", "timeout_"}, "unjoined_"},
    {"JoinProcesses", _HAAA::eJoinProcesses, {}, {"procs_", "timeout_"}, "unjoined_"},
    {"SetCurTaskFatalErrorEC", _HAAA::eSetCurTaskFatalErrorEC, {"msg_", "errCode_"}, {}, std::nullopt},
    {"LogFatalEC", _HAAA::eLogFatalEC, {"msg_"}, {"errCode_"}, std::nullopt},
    {"LogAnomalyEC", _HAAA::eLogAnomalyEC, {"msg_", "xcp_", "errCode_"}, {}, std::nullopt},
    {"RtePolicyConfigure", _HAAA::eRtePolicyConfigure, {"fwrtePolicy_"},
     {"fwrdFileSinkPath_", "fwrdFileSinkEncoding_", "fwrdFileSinkAppend_", "fwrdTcpSinkIpAddr_", "fwrdTcpSinkPort_",
      "fwrdTcpSinkLineEnding_"},
     std::nullopt},
    {"MapStartMethodToID", _HAAA::eMapStartMethodToID, {"smName_"}, {}, std::nullopt},
    {"GetCTask", _HAAA::eGetCTask, {}, {}, std::nullopt},
    {"CreatePA", _HAAA::eCreatePA, {"target_"}, {"aliasn_", "pname_", "maxSDSize_"}, std::nullopt},
    {"CreateRCTA", _HAAA::eCreateRCTA, {"justIgnore_", "rctInst_"},
     {"aliasn_", "cbRun_", "cbSetup_", "cbTeardown_", "cbProcExtMsg_", "cbProcIntMsg_", "cbPhXFInst_", "bSTask_",
      "bMsgTask_", "bBlockingExtQ_", "bGenericParam_", "runFreq_"},
     std::nullopt},
};

class BearDeclTableOfTheDatabase : public testing::TestWithParam<RealDeclCase> {
protected:
    // Runs once before the first case of the suite, so the module is loaded before a case reads
    // the process-wide table.
    static void SetUpTestSuite() { (void)nb::module_::import_(modpath::bear); }
};

TEST_P(BearDeclTableOfTheDatabase, DeclaresWhatTheImplementationTakes) {
    const RealDeclCase& c = GetParam();
    _EHCASDFault fault = eNone;
    const _HCASDRows* rows = _HCASDTable::Process()._HMGT(&fault);
    // The fault is printed as its number, so a failed build tells its reason at the first case
    // that meets it.
    ASSERT_NE(rows, nullptr) << static_cast<int>(fault);
    const _HCASD& decl = (*rows)[c.id];
    EXPECT_EQ(decl._pp(), c.pp);
    Names keywords;
    // A declaration without keywords may hold no map; the empty one in its place makes the loop
    // run zero times. value_or returns by value, and the range-for keeps that temporary alive.
    for (const _KWAM& entry : decl._kwm().value_or(Map{})) {
        keywords.push_back(entry.apiK);
        EXPECT_EQ(entry.implK, entry.apiK);
    }
    EXPECT_EQ(keywords, c.keywords);
    EXPECT_EQ(decl._xk(), c.xk);
}

INSTANTIATE_TEST_SUITE_P(Table, BearDeclTableOfTheDatabase, testing::ValuesIn(kRealDeclCases),
                         [](const testing::TestParamInfo<RealDeclCase>& p) { return std::string(p.param.name); });

// ---- The argument checks, over declarations written for the cases

constexpr const char* kCheckHelpers = R"(
logged = []

class LogModule:
    @staticmethod
    def _LogErrorEC(errCode_, msg_=None):
        logged.append((errCode_.name, msg_))

class Named(str):
    """A key that is no plain str: compared by the host's equality."""

class Request:
    def __init__(self, name, args, kwargs):
        self.hpN, self.hpA, self.hpA2 = name, args, kwargs
)";

class BearArgChecksFixture;
std::size_t LoggedCount(BearArgChecksFixture& f_);

// SendMessage(a_, b_, c_ as x_), SetCurTaskError(a_), JoinTasks(p_ and r_ both as q_,
// s_, extra out_); every other API without parameters. Messages show their two
// arguments, the keyword mark is "=M".
class BearArgChecksFixture {
public:
    BearArgChecksFixture() {
        // Filling the map in the constructor body is early enough although table_ already exists:
        // the table fetches its texts at the first request that needs a declaration.
        texts_.texts = {
            {_EFwPhraseID::eLogMsg_HCASD_DeclID_002, "a b-c:x"},
            {_EFwPhraseID::eLogMsg_HCASD_DeclID_105, "a-"},
            {_EFwPhraseID::eLogMsg_HCASD_DeclID_102, "-s:s r:q p:q out:"},
            {_EFwPhraseID::eLogMsg_ApiSigDecl_TID_001, "=M"},
            {_EFwPhraseID::eLogMsg_ApiSigDecl_TID_002, "{0}|{1}"},
            {_EFwPhraseID::eLogMsg_ApiSigDecl_TID_003, "{0}|{1}"},
            {_EFwPhraseID::eLogMsg_ApiSigDecl_TID_004, "{0}|{1}"},
        };
        (void)nb::module_::import_(modpath::bear);
        ns_ = test::RunPython(kCheckHelpers);
        // This sets an attribute on a class, not on the fixture, so it stays after the fixture is
        // gone. Each new fixture puts its own LogModule there, which writes to its own list; with
        // two fixtures alive at once, the later one would receive the entries of both.
        nb::setattr(_GImpDpyClass(), "_Mlogapi", ns_["LogModule"]);
    }

    DeclTexts& texts() { return texts_; }
    _HCASDTable& table() { return table_; }
    nb::dict& ns() { return ns_; }
    // Takes the name as any Python object, for names that are no str; the overload below wraps a C
    // string and comes here.
    nb::object Request(nb::handle name_, nb::handle args_, nb::handle kwargs_) {
        return ns_["Request"](name_, args_, kwargs_);
    }
    nb::object Request(const char* name_, nb::handle args_, nb::handle kwargs_) {
        return Request(nb::str(name_), args_, kwargs_);
    }
    // The helpers' namespace serves as globals and locals, so an expression may use Named, Request
    // or a name a test has added. PyRun_String gives a new reference, or null with the Python
    // error set, hence the check around it.
    nb::object Eval(const char* expr_) {
        return _PyChecked(PyRun_String(expr_, Py_eval_input, ns_.ptr(), ns_.ptr()));
    }

private:
    // Must stay declared before table_: the table's source points into this member, so it has to
    // be built first and destroyed last.
    DeclTexts texts_;
    _HCASDTable table_{texts_.Source()};
    nb::dict ns_;
};

std::size_t LoggedCount(BearArgChecksFixture& f_) {
    return nb::len(nb::object(f_.ns()["logged"]));
}

// The lookup of request_ raises the host's error named error_ (a builtins name) and logs nothing.
void ExpectHostsError(BearArgChecksFixture& f_, const nb::object& request_, const char* error_) {
    try {
        (void)_HMGAAOver(f_.table(), request_);
        ADD_FAILURE() << "no exception";
    } catch (nb::python_error& e) {
        // The match also accepts subclasses of the named exception.
        EXPECT_TRUE(e.matches(nb::module_::import_("builtins").attr(error_))) << e.what();
    }
    // An error of the host is no refusal, so it must not leave a log entry as well.
    EXPECT_EQ(LoggedCount(f_), 0U);
}

// A null code marks an accepted row, and then the three rec fields are set. In a refused row they
// are null and must not be evaluated.
struct CheckCase {
    const char* name;
    const char* api;
    const char* args;     // Python expressions
    const char* kwargs;
    // Accepted: the record's positional tuple, the keyword items in order, the extra value.
    const char* recArgs;
    // Written as a list of pairs, because comparing dicts would ignore the order of the keywords.
    const char* recKwItems;
    const char* recExtra;
    // Refused: the code's name and the message.
    const char* code;
    const char* message;
};

// The rows also fix which check answers first. SendMessage takes 3 arguments: (1, 2) with a_ and
// c_ makes 4, so the number is refused with UE_00269 before a_ is looked at. With a_ alone the
// total is 3, and now the name itself is refused with UE_00272. When positional arguments are
// missing, the first keywords must fill them in declared order: after (1,), b_ has to precede c_,
// or UE_00270 follows with the 1 given positionally.
const CheckCase kCheckCases[] = {
    {"LeadingKeywordFillsPositional", "SendMessage", "(1,)", "{'b_': 2, 'c_': 3}", "(1, 2)", "[('x_', 3)]", "None",
     nullptr, nullptr},
    {"AllPositional", "SendMessage", "(1, 2, 3)", "{}", "(1, 2, 3)", "[]", "None", nullptr, nullptr},
    {"KeywordRenamed", "SendMessage", "(1, 2)", "{'c_': 3}", "(1, 2)", "[('x_', 3)]", "None", nullptr, nullptr},
    {"AnyIterableAsPositional", "SendMessage", "[1, 2]", "{}", "(1, 2)", "[]", "None", nullptr, nullptr},
    {"KeysOfAStrSubclass", "SendMessage", "(1,)", "{Named('b_'): 2, Named('c_'): 3}", "(1, 2)", "[('x_', 3)]", "None",
     nullptr, nullptr},
    {"LeadingKeywordsOutOfOrder", "SendMessage", "(1,)", "{'c_': 3, 'b_': 2}", nullptr, nullptr, nullptr, "UE_00270",
     "1|SendMessage(a_, b_, c_=M)"},
    {"FewerKeysThanMissing", "SendMessage", "(1,)", "{}", nullptr, nullptr, nullptr, "UE_00270",
     "1|SendMessage(a_, b_, c_=M)"},
    {"NoKeywordParameters", "_SetCurTaskError", "()", "{'a_': 1}", nullptr, nullptr, nullptr, "UE_00271",
     "0|_SetCurTaskError(a_)"},
    {"TooMany", "SendMessage", "(1, 2, 3, 4)", "{}", nullptr, nullptr, nullptr, "UE_00269",
     "4|SendMessage(a_, b_, c_=M)"},
    {"KeywordForPositionalOverTheTotal", "SendMessage", "(1, 2)", "{'a_': 1, 'c_': 3}", nullptr, nullptr, nullptr,
     "UE_00269", "4|SendMessage(a_, b_, c_=M)"},
    {"KeywordForPositionalWithinTheTotal", "SendMessage", "(1, 2)", "{'a_': 1}", nullptr, nullptr, nullptr,
     "UE_00272", "a_|SendMessage(a_, b_, c_=M)"},
    {"UnknownKeyword", "SendMessage", "(1, 2)", "{'z_': 1}", nullptr, nullptr, nullptr, "UE_00272",
     "z_|SendMessage(a_, b_, c_=M)"},
    {"FirstUnknownKeywordReported", "_JoinTasks", "()", "{'s_': 1, 'y_': 2, 'z_': 3}", nullptr, nullptr, nullptr,
     "UE_00272", "y_|_JoinTasks(s_=M, r_=M, p_=M, out_=M)"},
    {"RenamingKeepsTheRequestsOrder", "_JoinTasks", "()", "{'r_': 1, 's_': 0, 'p_': 2}", "()",
     "[('q_', 2), ('s_', 0)]", "None", nullptr, nullptr},
    {"ExtraKeywordPassed", "_JoinTasks", "()", "{'out_': out, 'p_': 1}", "()", "[('q_', 1)]", "out", nullptr, nullptr},
    {"ExtraKeywordNotPassed", "_JoinTasks", "()", "{'p_': 1}", "()", "[('q_', 1)]", "None", nullptr, nullptr},
    {"ExtraKeywordNeverCountsAgainstTheTotal", "_JoinTasks", "(1, 2, 3)", "{'out_': out}", "(1, 2, 3)", "[]", "out",
     nullptr, nullptr},
    {"ExtraKeywordPassedIsCounted", "_JoinTasks", "(1, 2, 3, 4)", "{'out_': out}", nullptr, nullptr, nullptr,
     "UE_00269", "5|_JoinTasks(s_=M, r_=M, p_=M, out_=M)"},
    {"ExtraKeywordNotPassedIsNotCounted", "_JoinTasks", "(1, 2, 3, 4)", "{}", nullptr, nullptr, nullptr, "UE_00269",
     "4|_JoinTasks(s_=M, r_=M, p_=M, out_=M)"},
    {"NoParameters", "_GetCTask", "(1,)", "{}", nullptr, nullptr, nullptr, "UE_00269", "1|_GetCTask()"},
};

class BearArgChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(BearArgChecks, AcceptOrRefuseOnceLeavingTheRequestUnchanged) {
    const CheckCase& c = GetParam();
    BearArgChecksFixture f;
    // Set before the expressions are evaluated, since some of them name out.
    f.ns()["out"] = nb::list();
    const nb::object args = f.Eval(c.args);
    const nb::object kwargs = f.Eval(c.kwargs);
    // Evaluates the expression a second time, so the expected items come from a separate dict that
    // the lookup cannot reach.
    const nb::object kwItemsBefore = f.Eval(("list((" + std::string(c.kwargs) + ").items())").c_str());
    const nb::object request = f.Request(c.api, args, kwargs);

    const nb::object record = _HMGAAOver(f.table(), request);

    const nb::object logged = f.ns()["logged"];
    if (c.code != nullptr) {
        EXPECT_TRUE(record.is_none());
        // Demands exactly one report for a refusal, and also guards the access to the first entry
        // below.
        ASSERT_EQ(nb::len(logged), 1U);
        const nb::object entry = logged[0];
        EXPECT_EQ(StrOf(entry[0]), c.code);
        EXPECT_EQ(StrOf(entry[1]), c.message);
    } else {
        ASSERT_FALSE(record.is_none());
        EXPECT_EQ(nb::len(logged), 0U);
        // A list and a tuple are never equal in Python, so for the positional list [1, 2] this
        // also checks that the record holds a tuple.
        EXPECT_TRUE(record.attr("_hpA").equal(f.Eval(c.recArgs)));
        // Order after renaming: r_=1 enters as q_ in first place, s_=0 follows, and p_=2, also
        // handed on as q_, replaces the value but keeps the place, giving q_=2, s_=0.
        EXPECT_TRUE(ListOf(record.attr("_hpA2").attr("items")()).equal(f.Eval(c.recKwItems)));
        // Compared by identity, which works because the expected expressions name existing
        // objects, None or out. The extra value must be the caller's own list. It does not use up
        // room: three positional arguments plus out_ pass for _JoinTasks, whereas four are
        // refused, and the message then counts out_ too, as 5.
        EXPECT_TRUE(record.attr("_hpA3").is(f.Eval(c.recExtra)));
        EXPECT_TRUE(record.attr("_hpK").is(_HAAAMemberOf(*_HAAAOfApiName(c.api))));
        // The record must own its keyword dict even if nothing was renamed, so that later changes
        // to one do not show in the other.
        EXPECT_FALSE(record.attr("_hpA2").is(kwargs));
    }
    // The request must still hold the very same objects, and its keywords the same items in the
    // same order, whether it was accepted or refused.
    EXPECT_TRUE(request.attr("hpA").is(args));
    EXPECT_TRUE(request.attr("hpA2").is(kwargs));
    EXPECT_TRUE(ListOf(kwargs.attr("items")()).equal(kwItemsBefore));
}

INSTANTIATE_TEST_SUITE_P(Table, BearArgChecks, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// With all three parameters given by position there is nothing to fill in, so the tuple is handed
// on as it is, not copied.
TEST(BearLookup, KeepsTheRequestsOwnTuple) {
    BearArgChecksFixture f;
    const nb::object args = f.Eval("(1, 2, 3)");
    const nb::object record = _HMGAAOver(f.table(), f.Request("SendMessage", args, nb::dict()));
    EXPECT_TRUE(record.attr("_hpA").is(args));
}

TEST(BearLookup, NameOfNoIdGivesNoneSilently) {
    BearArgChecksFixture f;
    // Near misses of real names: wrong case, the enumerator's name, an underscore missing or
    // added. Then come objects that are no str, and last a str with a lone surrogate, which UTF-8
    // cannot encode; that must count as an unknown name too and not raise.
    for (const char* name : {"'sendMessage'", "'eSendMessage'", "'GetCTask'", "'_SendMessage'", "None", "2002",
                             "b'SendMessage'", "'SendMessage\\udc80'"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(_HMGAAOver(f.table(), f.Request(f.Eval(name), nb::tuple(), nb::dict())).is_none());
    }
    EXPECT_EQ(LoggedCount(f), 0U);
    EXPECT_EQ(f.table()._Published(), nullptr);  // no declaration was needed
}

struct PropagationCase {
    const char* name;
    const char* request;  // a Python expression
    const char* error;    // the host's exception class
};

// The first three requests each lack one attribute the lookup reads. In the last row the keywords
// are a list: it has a copy method as a dict does, but the copy lacks the mapping methods, hence
// the AttributeError.
const PropagationCase kPropagationCases[] = {
    {"NoName", "type('R', (), {'hpA': (), 'hpA2': {}})()", "AttributeError"},
    {"NoPositional", "type('R', (), {'hpN': 'SendMessage', 'hpA2': {}})()", "AttributeError"},
    {"NoKeywords", "type('R', (), {'hpN': 'SendMessage', 'hpA': (1,)})()", "AttributeError"},
    {"PositionalNotIterable", "Request('SendMessage', 5, {})", "TypeError"},
    {"KeywordsNone", "Request('SendMessage', (1,), None)", "AttributeError"},
    {"KeywordCopyNoMapping", "Request('SendMessage', (1,), [('b_', 2)])", "AttributeError"},
};

class BearArgChecksPropagate : public testing::TestWithParam<PropagationCase> {};

TEST_P(BearArgChecksPropagate, TheHostsError) {
    const PropagationCase& c = GetParam();
    BearArgChecksFixture f;
    const nb::object request = f.Eval(c.request);
    ExpectHostsError(f, request, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, BearArgChecksPropagate, testing::ValuesIn(kPropagationCases),
                         [](const testing::TestParamInfo<PropagationCase>& p) { return std::string(p.param.name); });

TEST(BearLookup, KeywordCopyOfAnotherMappingIsWorkedOn) {
    BearArgChecksFixture f;
    // UserDict is a mapping but no subclass of dict, so the lookup has to go through the object's
    // own methods here.
    const nb::object kwargs = f.Eval("__import__('collections').UserDict({'b_': 2, 'c_': 3})");
    const nb::object record = _HMGAAOver(f.table(), f.Request("SendMessage", f.Eval("(1,)"), kwargs));
    ASSERT_FALSE(record.is_none());
    EXPECT_TRUE(record.attr("_hpA").equal(f.Eval("(1, 2)")));
    EXPECT_TRUE(record.attr("_hpA2").equal(f.Eval("{'x_': 3}")));
    // b_ moved into the positional tuple and c_ was renamed, but both on the copy; the caller's
    // mapping keeps its two entries.
    EXPECT_EQ(nb::len(kwargs), 2U);
}

struct MissingTextCase {
    const char* name;
    _EFwPhraseID text;
    const char* error;
};

// Without a message text or keyword mark the refusal cannot be reported: the host's
// error of formatting or joining None reaches the caller.
const MissingTextCase kMissingTextCases[] = {
    {"Message", _EFwPhraseID::eLogMsg_ApiSigDecl_TID_002, "AttributeError"},
    {"KeywordMark", _EFwPhraseID::eLogMsg_ApiSigDecl_TID_001, "TypeError"},
};

class BearArgChecksMissingText : public testing::TestWithParam<MissingTextCase> {};

TEST_P(BearArgChecksMissingText, PropagatesTheHostsError) {
    const MissingTextCase& c = GetParam();
    BearArgChecksFixture f;
    // Set to nullopt, not erased: for an erased id the source would answer "-", which is a text.
    f.texts().texts[c.text] = std::nullopt;
    // Four arguments against three parameters lead into the refusal, where both the message and
    // the keyword mark are needed.
    const nb::object request = f.Request("SendMessage", f.Eval("(1, 2, 3, 4)"), nb::dict());
    ExpectHostsError(f, request, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, BearArgChecksMissingText, testing::ValuesIn(kMissingTextCases),
                         [](const testing::TestParamInfo<MissingTextCase>& p) { return std::string(p.param.name); });

TEST(BearLookup, FailedTableBuildReachesTheCallerAndTheNextRequestBuildsAgain) {
    BearArgChecksFixture f;
    // This row belongs to another API, and SendMessage's own text is fine. The request fails all
    // the same, since the table is built as a whole.
    f.texts().texts[_EFwPhraseID::eLogMsg_HCASD_DeclID_110] = "no dash";
    const nb::object request = f.Request("SendMessage", f.Eval("(1, 2)"), nb::dict());
    try {
        (void)_HMGAAOver(f.table(), request);
        ADD_FAILURE() << "no exception";
    } catch (nb::python_error& e) {
        EXPECT_TRUE(e.matches(PyExc_IndexError)) << e.what();
    }
    EXPECT_EQ(f.table()._Published(), nullptr);
    // Without its entry the id answers "-" again. The same request object is then accepted, so the
    // failed attempt left it usable.
    f.texts().texts.erase(_EFwPhraseID::eLogMsg_HCASD_DeclID_110);
    EXPECT_FALSE(_HMGAAOver(f.table(), request).is_none());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
