// The text ids on the C++ side, and their crossing to Python as members of _EFwPhraseID.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwPhraseID;

// Three callers compute ids from values; these anchors pin the runs they rely on.
static_assert(static_cast<int>(_EFwPhraseID::eInvalidText) == 0);
static_assert(static_cast<int>(_EFwPhraseID::eELogLevel_Fatal) == 92);
static_assert(static_cast<int>(_EFwPhraseID::eEUTaskApiID_RunXTask) == 148);
static_assert(static_cast<int>(_EFwPhraseID::eEUTaskXState_ToString_01) == 251);
static_assert(static_cast<int>(_EFwPhraseID::eLogMsg_HCASD_DeclID_119) == velmor::_kFwPhraseIdCount - 1);

struct NameCase {
    const char* label;
    _EFwPhraseID id;
    const char* name;
    const char* compactName;
};
const NameCase kNameCases[] = {
    {"First", _EFwPhraseID::eInvalidText, "eInvalidText", "InvalidText"},
    {"AfterNumberGap", _EFwPhraseID::eMisc_Shared_FmtStr_024, "eMisc_Shared_FmtStr_024", "Misc_Shared_FmtStr_024"},
    {"Last", _EFwPhraseID::eLogMsg_HCASD_DeclID_119, "eLogMsg_HCASD_DeclID_119", "LogMsg_HCASD_DeclID_119"},
    {"BeyondLast", static_cast<_EFwPhraseID>(velmor::_kFwPhraseIdCount), "", ""},
    {"Negative", static_cast<_EFwPhraseID>(-1), "", ""},
};

class FwPhraseIdName : public testing::TestWithParam<NameCase> {};

TEST_P(FwPhraseIdName, IsTheMemberNameOrEmpty) {
    const NameCase& c = GetParam();
    EXPECT_EQ(velmor::_FwPhraseIdName(c.id), c.name);
    EXPECT_EQ(velmor::_FwPhraseIdCompactName(c.id), c.compactName);
}

INSTANTIATE_TEST_SUITE_P(Table, FwPhraseIdName, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.label); });

TEST(FwPhraseId, CrossesToPythonAsItsMembers) {
    nb::object cls = nb::module_::import_("velmorrte._zoln._rfw.fwtdb.fwphraseid").attr("_EFwPhraseID");
    for (const auto id : {_EFwPhraseID::eInvalidText, _EFwPhraseID::eELogLevel_KPI, _EFwPhraseID::eLogMsg_HCASD_DeclID_119}) {
        const std::string name(velmor::_FwPhraseIdName(id));
        SCOPED_TRACE(name);
        EXPECT_TRUE(nb::cast(id).is(cls.attr(name.c_str())));
        EXPECT_EQ(nb::cast<_EFwPhraseID>(cls.attr(name.c_str())), id);
        EXPECT_EQ(nb::cast<std::string>(cls.attr(name.c_str()).attr("compactName")), name.substr(1));
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
