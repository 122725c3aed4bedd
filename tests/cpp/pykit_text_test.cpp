// Texts between the host and C++, and a host lock held from C++ for a scope.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/support/pykit/lock_scope.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::test::RunPython;

struct ToUtf8Case { const char* name; const char* source; const char* utf8; };
// Each source sets `v`; utf8 is the text C++ gets, what UTF-8 cannot carry escaped.
constexpr ToUtf8Case kToUtf8Cases[] = {
    {"Ascii", "v = 'abc'", "abc"},
    {"NonAscii", "v = 'gr\\u00fc\\u00df'", "gr\xc3\xbc\xc3\x9f"},
    {"LoneSurrogates", "v = 'a\\udcff\\ud800b'", "a\\udcff\\ud800b"},
    {"StrSubclass", "class S(str): pass\nv = S('x\\udc80')", "x\\udc80"},
};

TEST(PyKitText, StrBecomesUtf8WithWhatUtf8CannotCarryEscaped) {
    for (const ToUtf8Case& c : kToUtf8Cases) {
        SCOPED_TRACE(c.name);
        const nb::object v = RunPython(c.source)["v"];
        EXPECT_EQ(velmor::_PyTextOf(v), std::optional<std::string>(c.utf8));
        EXPECT_EQ(velmor::_PyStrText(v), c.utf8);
    }
}

TEST(PyKitText, NoStrHasNoTextButItsStrForm) {
    const nb::dict ns = RunPython("class R:\n    def __str__(self): return 'r\\udcff'\nv = R()\n"
                                  "class Bad:\n    def __str__(self): raise ValueError('no text')\nbad = Bad()");
    EXPECT_EQ(velmor::_PyTextOf(ns["v"]), std::nullopt);
    EXPECT_EQ(velmor::_PyText(ns["v"]), "");
    EXPECT_EQ(velmor::_PyStrText(ns["v"]), "r\\udcff");
    EXPECT_THROW((void)velmor::_PyStrText(ns["bad"]), nb::python_error);  // the object's own error passes
}

struct ToStrCase { const char* name; const char* bytes; const char* expected; };
constexpr ToStrCase kToStrCases[] = {
    {"Utf8", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
    {"CutSequence", "ab\xc3", "ab\\xc3"},
    {"StrayByte", "a\xff" "b", "a\\xffb"},
};

TEST(PyKitText, CppTextBecomesStrWithBytesThatAreNoUtf8Escaped) {
    for (const ToStrCase& c : kToStrCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(velmor::_PyStr(c.bytes).equal(nb::str(c.expected)));
    }
}

TEST(PyKitLockScope, ReleasesOnEveryExitACppExceptionIncluded) {
    const nb::object lock = RunPython("import threading\nlock = threading.Lock()")["lock"];
    {
        const velmor::_PyLockScope locked(lock);
        EXPECT_TRUE(nb::cast<bool>(lock.attr("locked")()));
    }
    EXPECT_FALSE(nb::cast<bool>(lock.attr("locked")()));
    try {
        const velmor::_PyLockScope locked(lock);
        throw std::runtime_error("not a host error");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(nb::cast<bool>(lock.attr("locked")()));
}

TEST(PyKitLockScope, AReleaseThatFailsRaisesNothingAndKeepsAPendingError) {
    const nb::dict ns = RunPython(
        "import sys\nseen = []\nsys.unraisablehook = lambda u: seen.append(type(u.exc_value).__name__)\n"
        "class Odd:\n    def acquire(self): pass\n    def release(self): raise RuntimeError('refused')\nodd = Odd()");
    {
        const velmor::_PyLockScope locked(ns["odd"]);
        PyErr_SetString(PyExc_KeyError, "pending");
    }
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
    PyErr_Clear();
    EXPECT_EQ(nb::len(nb::object(ns["seen"])), 1U);
    (void)RunPython("import sys\nsys.unraisablehook = sys.__unraisablehook__");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
