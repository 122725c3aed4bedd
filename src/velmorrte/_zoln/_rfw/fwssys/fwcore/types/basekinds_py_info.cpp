// The Python classes of basekinds that hold no enumeration: limits, common constants,
// version information and system information, and the host facilities it binds.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

// The fallback marker: a wrapper that calls method_ with what it receives and carries
// nothing else of it; a name with a leading underscore keeps one. Stored in a class it
// binds like a function, so the instance arrives first.
nb::object FwOverride(nb::handle method_) {
    // The name is read when the marker is applied, so an object without __name__ raises
    // AttributeError there and not at the first call.
    const bool bUnderscored = _PyTruth(method_.attr("__name__").attr("startswith")("_"));
    // An owning reference, captured by the wrapper: it keeps the method alive for as long as the
    // wrapper exists, after the handle passed in is gone.
    nb::object method = nb::borrow(method_);
    return nb::cpp_function(
        [method](nb::args args_, nb::kwargs kwargs_) {
            return _PyChecked(PyObject_Call(method.ptr(), args_.ptr(), kwargs_.ptr()));
        },
        nb::name(bUnderscored ? "_FwDecoFunc" : "FwDecoFunc"), nb::is_method());
}

// Passes the length along, because a string_view need not end in a null character.
nb::str Text(std::string_view text_) {
    return nb::str(text_.data(), text_.size());
}

// An int (bool included, as the host counts it) clamped to the C++ range; none for
// anything else.
std::optional<long long> IntegerOf(nb::handle obj_) {
    // A type check, not a conversion: 3.0 and "3" give none, while True counts as 1.
    if (!PyLong_Check(obj_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    // Clamping keeps the order against real version numbers: 10**30 becomes LLONG_MAX, still above
    // every host version, and -10**30 becomes LLONG_MIN, still below.
    if (overflow != 0)
        return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return value;
}

// Takes any Python objects and answers false, without raising, for a major or minor that is no
// int: (3, "11") is false. A minor of None is different and means that only the major counts. The
// truth of bExactMatch_ is asked last, so it is never evaluated when a number was rejected.
bool IsPythonVersionCompatible(nb::handle verMajor_, nb::handle verMinor_, nb::handle bExactMatch_) {
    const std::optional<long long> major = IntegerOf(verMajor_);
    if (!major)
        return false;
    std::optional<long long> minor;
    if (!verMinor_.is_none()) {
        minor = IntegerOf(verMinor_);
        if (!minor)
            return false;
    }
    return _SystemInfo::_IsPythonVersionCompatible(*major, minor, _PyTruth(bExactMatch_));
}

// The parts of a raw version record as texts, at most as many as a record uses. Reading
// it raises what the host raises for an object without a length or indexing, and a part
// whose formatting raises passes that on; nothing is recorded then.
std::vector<_VersionPart> PartsOf(nb::handle record_, bool bZeroMicroIsAbsent_) {
    constexpr std::size_t kMaxParts = 5;
    // Sized up front with every part absent, so skipping a part below leaves it absent at its own
    // position. Items past the fifth are not read.
    std::vector<_VersionPart> parts(std::min(nb::len(record_), kMaxParts));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        nb::object part = record_[nb::int_(i)];
        // With the flag set, (1, 2, 0) loses its third part and later reads "v1.2"; without it the
        // zero stays and the text is "v1.2.0". The comparison is Python's ==, so 0.0 and False
        // count as zero too. A zero in another position is kept.
        if (part.is_none() || (bZeroMicroIsAbsent_ && i == 2 && part.equal(nb::int_(0))))
            continue;
        parts[i] = _PyFormatted(part);
    }
    return parts;
}

std::string GetVersionInfo(nb::handle rawInfo_, nb::handle bShort_, nb::handle bSkipPrefix_) {
    // Declared out here because the formatter receives only a span into this vector, which must
    // live until the call returns. None leaves it empty and gives "-", whereas an empty tuple is a
    // record with too few parts.
    std::optional<std::vector<_VersionPart>> parts;
    if (!rawInfo_.is_none())
        parts = PartsOf(rawInfo_, false);
    std::optional<std::string> text = _FwVersion::_GetVersionInfo(
        parts ? std::optional<std::span<const _VersionPart>>(*parts) : std::nullopt, _PyTruth(bShort_),
        _PyTruth(bSkipPrefix_));
    // Raises IndexError, the error Python itself gives for reading past the end of a tuple.
    if (!text)
        throw nb::index_error("version record has too few parts");
    return *text;
}

}  // namespace

// Matches in two steps. The first passes false for the flag, so an empty result means that no word
// matched; only then is the flag's truth asked, and the second call, without a text, leaves the
// answer to it.
std::optional<bool> _PyStrToBool(nb::handle str_, nb::handle bOneWayMatch_) {
    const std::optional<bool> matched = _CommonDefines::_StrToBool(_PyUtf8Of(str_), false);
    if (matched.has_value())
        return matched;
    return _CommonDefines::_StrToBool(std::nullopt, _PyTruth(bOneWayMatch_));
}

void _BindHostFacilities(nb::module_& m_) {
    // Outside the try block on purpose of effect: a failure here passes to the caller, while the
    // two lookups below have a fallback.
    nb::object cpuCount = nb::module_::import_("multiprocessing").attr("cpu_count");
    nb::object gilQuery = nb::none();
    nb::object hostOverride;
    try {
        gilQuery = nb::module_::import_("sys").attr("_is_gil_enabled");
        hostOverride = nb::module_::import_("typing").attr("override");
    } catch (const nb::python_error&) {
        // Both come from the host or neither does: without them the host is taken to
        // have the lock, and our own marker stands in.
        gilQuery = nb::none();
        hostOverride = nb::object();
    }
    // The query is passed as None, not as a null handle, when the host has none: None is a bound
    // answer, which _PyIsGilEnabled reads as "has the lock".
    _SetHostFacilities(gilQuery, cpuCount);
    // Python code sees the same function object, but _GetCpuCoresCount calls the reference stored
    // above, so assigning another object to this attribute does not change its result.
    m_.attr("_PyCpuCount") = cpuCount;
    m_.def("_PyIsGilEnabled", [] { return _PyIsGilEnabled(); });
    // An invalid object marks the fallback case; a marker taken from the host is stored unchanged.
    if (hostOverride.is_valid())
        m_.attr("override") = hostOverride;
    else
        m_.def("override", &FwOverride, nb::arg("method_").none());
}

void _BindLimits(nb::module_& m_) {
    // Stops the build on a platform where Py_ssize_t has another maximum than MAX_INT.
    static_assert(_Limits::MAX_INT == PY_SSIZE_T_MAX, "MAX_INT is the host's sys.maxsize");
    (void)_MakePyClass(m_, {.name = "_Limits",
                            .bases = nb::tuple(),
                            .attrs = {{"MAX_INT", nb::cast(_Limits::MAX_INT)}, {"MIN_INT", nb::cast(_Limits::MIN_INT)}}});
}

void _BindCommonDefines(nb::module_& m_) {
// Expands once per entry of the shared list, using the constant's own name as the attribute name,
// so a constant added to that list shows up in Python without a change here. The two dash lines
// are appended separately.
#define VELMOR_COMMON_DEFINE_ATTR_(name, text) {#name, Text(_CommonDefines::name)},
    _PyAttrs attrs{VELMOR_COMMON_DEFINES(VELMOR_COMMON_DEFINE_ATTR_)};
#undef VELMOR_COMMON_DEFINE_ATTR_
    attrs.push_back({"_DASH_LINE_LONG", Text(_CommonDefines::_DASH_LINE_LONG)});
    attrs.push_back({"_DASH_LINE_SHORT", Text(_CommonDefines::_DASH_LINE_SHORT)});
    // Both arguments are taken as plain objects and may be None, so unsuitable ones reach
    // _PyStrToBool instead of being refused at the call.
    attrs.push_back(_PyStaticAttr("_StrToBool", &_PyStrToBool, nb::arg("str_").none(),
                                  nb::arg("bOneWayMatch_").none() = false));
    (void)_MakePyClass(m_, {.name = "_CommonDefines", .bases = nb::tuple(), .attrs = std::move(attrs)});
}

// The flags arrive as objects and go through _PyTruth, so 1 or a non-empty string works as true
// and None as false. In _SetFeVersionRawInfo the parts are all read and formatted before anything
// is stored; if that raises, the earlier record stays in place. The temporary vector lives until
// the call ends, long enough for the setter to copy from it.
void _BindFwVersion(nb::module_& m_) {
    using F = _FwVersion;
    (void)_MakePyClass(
        m_, {.name = "_FwVersion",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr(
                           "_GetFeVersionInfo",
                           [](nb::handle s, nb::handle p) { return F::_GetFeVersionInfo(_PyTruth(s), _PyTruth(p)); },
                           nb::arg("bShort_").none() = false, nb::arg("bSkipPrefix_").none() = false),
                       _PyStaticAttr(
                           "_GetRteVersionInfo",
                           [](nb::handle s, nb::handle p) { return F::_GetRteVersionInfo(_PyTruth(s), _PyTruth(p)); },
                           nb::arg("bShort_").none() = false, nb::arg("bSkipPrefix_").none() = false),
                       _PyStaticAttr("_GetVersionInfo", &GetVersionInfo, nb::arg("rawInfo_").none(),
                                     nb::arg("bShort_").none() = false, nb::arg("bSkipPrefix_").none() = false),
                       _PyStaticAttr("_GetRteVersionRawInfo",
                                     [] {
                                         const std::array<int, 3> raw = F::_GetRteVersionRawInfo();
                                         // Python receives an immutable tuple, (1, 0, 0).
                                         return nb::make_tuple(raw[0], raw[1], raw[2]);
                                     }),
                       _PyStaticAttr(
                           "_SetFeVersionRawInfo",
                           [](nb::handle feVersion_) { F::_SetFeVersionRawInfo(PartsOf(feVersion_, true)); },
                           nb::arg("feVersion_").none())}});
}

// Binds the queries directly, except _IsPythonVersionCompatible: that name goes to the wrapper
// above, which accepts any object and answers false where a typed signature would raise TypeError.
// The results that are strings or tuples cross through the nanobind/stl converters included at the
// top.
void _BindSystemInfo(nb::module_& m_) {
    using S = _SystemInfo;
    (void)_MakePyClass(
        m_, {.name = "_SystemInfo",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr("_IsBigEndian", &S::_IsBigEndian),
                       _PyStaticAttr("_IsLittleEndian", &S::_IsLittleEndian),
                       _PyStaticAttr("_IsPlatformLinux", &S::_IsPlatformLinux),
                       _PyStaticAttr("_IsPlatformMacOS", &S::_IsPlatformMacOS),
                       _PyStaticAttr("_IsPlatformWindows", &S::_IsPlatformWindows),
                       _PyStaticAttr("_IsGilDisabled", &S::_IsGilDisabled),
                       _PyStaticAttr("_IsPyVersionSupported", &S::_IsPyVersionSupported),
                       _PyStaticAttr("_IsPyVersionSupportedFTPython", &S::_IsPyVersionSupportedFTPython),
                       _PyStaticAttr("_IsPyVersionSupportedOfficialFTPython", &S::_IsPyVersionSupportedOfficialFTPython),
                       _PyStaticAttr("_IsPythonVersionCompatible", &IsPythonVersionCompatible,
                                     nb::arg("verMajor_").none(), nb::arg("verMinor_").none() = nb::none(),
                                     nb::arg("bExactMatch_").none() = false),
                       _PyStaticAttr("_GetPythonVer", &S::_GetPythonVer),
                       _PyStaticAttr("_GetPythonVerInfo", &S::_GetPythonVerInfo),
                       _PyStaticAttr("_GetPlatform", &S::_GetPlatform),
                       _PyStaticAttr("_GetCpuCoresCount", &S::_GetCpuCoresCount)}});
}

}  // namespace velmor
