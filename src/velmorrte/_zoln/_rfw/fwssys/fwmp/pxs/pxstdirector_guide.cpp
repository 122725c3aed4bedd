// The token header, its loader and the token size guide of pxstdirector.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kBoundNames[] = {
    {"SharedMemory", "multiprocessing.shared_memory", "SharedMemory"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_EPxsTXErrorID", kPxsConstsModule, "_EPxsTXErrorID"},
    {"_ChildProcExitData", kPxsDataSwapModule, "_ChildProcExitData"},
    {"_PxsException", kPxsFaultModule, "_PxsException"},
    {"_PxsPSException", kPxsFaultModule, "_PxsPSException"},
    {"_PxsTSException", kPxsFaultModule, "_PxsTSException"},
};

constexpr long long kHeaderOffset = 0x80000000LL;
constexpr long long kExtraDataSize = 512;
constexpr long long kMaxSuppliedDataSize = 0x7FF00000LL;
constexpr long long kMaxXcpPayloadSize = 9728;
constexpr long long kDefaultSuppliedDataSize = 10240;

constexpr const char* kHeaderSize = "_sz";
// Each of these keys is the mangled form of a name in the guide's __slots__: Python turns the slot
// __ip of _PxsTokenGuide into the attribute _PxsTokenGuide__ip. Change a key and its slot
// together, or setting the field raises AttributeError, as the instances have no dictionary.
constexpr const char* kIp = "_PxsTokenGuide__ip";
constexpr const char* kFp = "_PxsTokenGuide__fp";
constexpr const char* kHo = "_PxsTokenGuide__ho";
constexpr const char* kXdps = "_PxsTokenGuide__xdps";
constexpr const char* kD = "_PxsTokenGuide__d";
constexpr const char* kMpsds = "_PxsTokenGuide__mpsds";
constexpr const char* kMxps = "_PxsTokenGuide__mxps";
// This and the next name are class attributes and must stay out of __slots__: Python refuses a
// class in which one name is both.
constexpr const char* kDefaultAttr = "_PxsTokenGuide__DPSDS";
constexpr const char* kRegisteredAttr = "_mstr";

_PyProcessRef headerClass;
_PyProcessRef loaderClass;
_PyProcessRef guideClass;

// Set while an unforced guide is being built: two racing builders never both register.
std::atomic<bool> registering{false};

// Guards the building of an unforced guide. It raises a _PxsPSException when a guide is registered
// or another one is being built; otherwise it holds the flag until it goes out of scope, on
// success and on error alike. A forced guide makes no claim.
class RegistrationClaim {
public:
    explicit RegistrationClaim(bool bForce_) {
        if (bForce_)
            return;
        // A registered guide ends the test before the flag is touched. If the flag was set
        // already, exchange leaves it set for its holder, and as a constructor that throws gets no
        // destructor call, the failed claim cannot clear it.
        if (!_PxsRegisteredGuide().is_none() || registering.exchange(true))
            _PxsRaise(_NewPxsPSException({}));
        held_ = true;
    }
    ~RegistrationClaim() {
        if (held_)
            registering.store(false);
    }
    RegistrationClaim(const RegistrationClaim&) = delete;
    RegistrationClaim& operator=(const RegistrationClaim&) = delete;

private:
    bool held_ = false;
};

// Compares as Python objects, so integers beyond long long work too; a comparison that fails
// raises.
bool Greater(h lhs_, h rhs_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(lhs_.ptr(), rhs_.ptr(), Py_GT)) == 1;
}

// The API's default supplied-data size, raised to the minimum or lowered to the
// maximum; the guide's fallback when the API gives no positive integer.
nb::object DefaultSuppliedDataSize(h minSize_, h maxSize_) {
    nb::object member = nb::module_::import_("velmorrte.api").attr("EXmpPredefinedID").attr("DefaultSuppliedDataMaxSize");
    // A member that is no integer, or is 0 or below, gives the class's own default of 10240.
    if (!PyLong_Check(member.ptr()) || !Greater(member, nb::int_(0)))
        return nb::getattr(_PxsTokenGuideClass(), kDefaultAttr);
    if (Greater(minSize_, member))
        return nb::borrow(minSize_);
    // With the guide's maximum of 0x7FF00000, a member of 0x80000000 comes back as 0x7FF00000,
    // while 20000 is returned unchanged.
    if (Greater(member, maxSize_))
        return nb::borrow(maxSize_);
    return member;
}

// Fills the slots and registers the guide as the last step, so _PxsRegisteredGuide does not hand
// out a half-built one. A forced guide is filled in the same way but stays unregistered.
void InitGuide(h self_, h bXcpTrackingDisabled_, h bForce_) {
    const bool force = _PyTruth(bForce_);
    // The claim needs a name so that it lives until the function returns: the flag is cleared only
    // after the registration, or while a failed step unwinds, and then another build can be tried.
    const RegistrationClaim claim(force);
    nb::setattr(self_, kHo, nb::int_(kHeaderOffset));
    // A placeholder: the real default needs the length of the failure payload as its lower bound,
    // which is known only further down.
    nb::setattr(self_, kD, nb::int_(-1));
    // 0 switches the tracking off: _isTrackingProcessXcp tests this number, and an exchange
    // exception takes a budget of 0 as none and keeps its parts whole.
    nb::setattr(self_, kMxps, nb::int_(_PyTruth(bXcpTrackingDisabled_) ? 0 : kMaxXcpPayloadSize));
    nb::setattr(self_, kXdps, nb::int_(kExtraDataSize));
    nb::setattr(self_, kMpsds, nb::int_(kMaxSuppliedDataSize));
    nb::bytes failurePayload = _PxsPickle(nb::none());
    nb::setattr(self_, kFp, failurePayload);
    // _headerSize is the length of this sample pickle. The length of a pickled integer depends on
    // its value, so another kHeaderOffset can change the header size.
    nb::setattr(self_, kIp, _PxsPickle(_PxsTokenHeaderClass()(nb::int_(kHeaderOffset))));
    nb::setattr(self_, kD, DefaultSuppliedDataSize(nb::int_(failurePayload.size()), nb::int_(kMaxSuppliedDataSize)));
    if (!force)
        nb::setattr(_PxsTokenGuideClass(), kRegisteredAttr, self_);
}

nb::object Field(h self_, const char* attr_) {
    return self_.attr(attr_);
}

// The larger of the supplied-data size and the exception size counts, so the payload has room for
// either. With tracking on, 1000 gives the header length + 512 + 9728; with tracking off, the
// header length + 512 + 1000. None stands for the guide's default.
nb::object PayloadSize(h self_, h maxSDSize_) {
    nb::object m = maxSDSize_.is_none() ? Field(self_, kD) : nb::borrow(maxSDSize_);
    nb::object mxps = Field(self_, kMxps);
    nb::object larger = Greater(mxps, m) ? mxps : m;
    return nb::int_(PyObject_Length(Field(self_, kIp).ptr())) + Field(self_, kXdps) + larger;
}

template <class F>
_PyAttr GuideProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty(std::forward<F>(f_))};
}

nb::object LengthOf(h self_, const char* attr_) {
    return nb::int_(PyObject_Length(Field(self_, attr_).ptr()));
}

// Only the header class may be named by a header's pickle: anything else could run
// code of the writer's choosing when it is loaded.
nb::object FindHeaderClass(h, h module_, h name_) {
    // Both names must match in full, so a dotted name such as _PxsTokenHeader._Loader is refused
    // as well. An empty result of _PyUtf8Of equals neither string and is refused too.
    const std::optional<std::string_view> module = _PyUtf8Of(module_);
    const std::optional<std::string_view> name = _PyUtf8Of(name_);
    if (module == std::string_view(kPxsTDirectorModule) && name == std::string_view("_PxsTokenHeader"))
        return nb::borrow(_PxsTokenHeaderClass());
    nb::object error = nb::module_::import_("pickle").attr("UnpicklingError");
    _PyRaise(error, nb::str("{}.{}").attr("format")(module_, name_));
}

}  // namespace

nb::handle _PxsTokenHeaderClass() {
    return headerClass.GetOrImport(kPxsTDirectorModule);
}

nb::handle _PxsTokenGuideClass() {
    return guideClass.GetOrImport(kPxsTDirectorModule);
}

// None as long as no unforced guide has been completed; a forced one is not found here.
nb::object _PxsRegisteredGuide() {
    return nb::getattr(_PxsTokenGuideClass(), kRegisteredAttr, nb::none());
}

// Reads the guide through its Python properties, so C++ callers get the sizes as plain numbers.
// The exception size and the failure payload stay Python objects, ready to be passed on.
_PxsGuideSizes _PxsReadGuide(h guide_) {
    return {.headerSize = nb::cast<long long>(guide_.attr("_headerSize")),
            .headerOffset = nb::cast<long long>(guide_.attr("_headerOffset")),
            .minTokenPldSize = nb::cast<long long>(guide_.attr("_minTokenPldSize")),
            .maxTokenPldSize = nb::cast<long long>(guide_.attr("_maxTokenPldSize")),
            .maxXcpPayloadSize = guide_.attr("_maxXcpPayloadSize"),
            .tracking = _PyTruth(guide_.attr("_isTrackingProcessXcp")),
            .failurePayload = guide_.attr("_processFailurePayload")};
}

// Needs _BindPxsTokenHeader to have run, which binds both the loader and the header class.
nb::object _PxsLoadTokenHeader(h data_) {
    nb::object stream = nb::module_::import_("io").attr("BytesIO")(data_);
    nb::object header = loaderClass.Get()(stream).attr("load")();
    // find_class is asked only when a pickle names a global. A pickle of just a number or None
    // never gets there, so the type of the result is tested as well.
    if (_PyCheckedStatus(PyObject_IsInstance(header.ptr(), _PxsTokenHeaderClass().ptr())) != 1) {
        nb::object error = nb::module_::import_("pickle").attr("UnpicklingError");
        _PyRaise(error, _PxsTypeName(header));
    }
    return header;
}

void _BindPxsTDirectorNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindPxsTokenHeader(nb::module_& m_) {
    // _sz is the only slot and there is no instance dictionary, so the size is the whole state
    // that a header's pickle carries.
    const nb::object header = _MakePyClass(
        m_, {.name = "_PxsTokenHeader",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](h self, h sz) { nb::setattr(self, kHeaderSize, sz); },
                                              nb::arg("sz_").none())}},
             .slots = nb::make_tuple(kHeaderSize)});
    (void)headerClass.BindOnce(header);
    // Unpickler calls find_class for the globals that a pickle names, so replacing this one method
    // puts FindHeaderClass in charge of them.
    const nb::object loader = _MakePyClass(
        m_, {.name = "_Loader",
             .bases = nb::make_tuple(nb::module_::import_("pickle").attr("Unpickler")),
             .attrs = {{"find_class", _PyMethod("find_class", &FindHeaderClass, nb::arg("module").none(),
                                                nb::arg("name").none())}},
             .qualname = "_PxsTokenHeader._Loader",
             .slots = nb::tuple()});
    (void)loaderClass.BindOnce(loader);
}

// The sizes are worked out from the slots at each read and not stored a second time. The smallest
// token payload is a header and the failure payload, without the 512 extra bytes.
void _BindPxsTokenGuide(nb::module_& m_) {
    (void)guideClass.BindOnce(_MakePyClass(
        m_, {.name = "_PxsTokenGuide",
             .bases = nb::tuple(),
             .attrs = {{kRegisteredAttr, nb::none()},
                       {kDefaultAttr, nb::int_(kDefaultSuppliedDataSize)},
                       {"__init__", _PyMethod("__init__", &InitGuide,
                                              nb::arg("bXcpTrackingDisabled_").none() = nb::bool_(false),
                                              nb::arg("bForce_").none() = nb::bool_(false))},
                       GuideProperty("_isTrackingProcessXcp", [](h self) { return Greater(Field(self, kMxps), nb::int_(0)); }),
                       GuideProperty("_headerSize", [](h self) { return LengthOf(self, kIp); }),
                       GuideProperty("_headerOffset", [](h self) { return Field(self, kHo); }),
                       GuideProperty("_minProcessSDataSize", [](h self) { return LengthOf(self, kFp); }),
                       GuideProperty("_maxProcessSDataSize", [](h self) { return Field(self, kMpsds); }),
                       GuideProperty("_defaultProcessSDataSize", [](h self) { return Field(self, kD); }),
                       GuideProperty("_maxXcpPayloadSize", [](h self) { return Field(self, kMxps); }),
                       GuideProperty("_minTokenPldSize",
                                     [](h self) { return nb::object(LengthOf(self, kIp) + LengthOf(self, kFp)); }),
                       GuideProperty("_maxTokenPldSize", [](h self) {
                           // The extra bytes count here as in _GetProcessPayloadSize: 512 +
                           // 0x7FF00000 is 0x7FF00200, to which the header length is added. The
                           // sum is made of Python integers and cannot overflow.
                           return nb::object(LengthOf(self, kIp) + Field(self, kXdps) + Field(self, kMpsds));
                       }),
                       GuideProperty("_initialPayload", [](h self) { return Field(self, kIp); }),
                       GuideProperty("_processFailurePayload", [](h self) { return Field(self, kFp); }),
                       {"_GetProcessPayloadSize", _PyMethod("_GetProcessPayloadSize", &PayloadSize,
                                                            nb::arg("maxSDSize_").none() = nb::none())}},
             .slots = nb::make_tuple("__ip", "__fp", "__ho", "__xdps", "__d", "__mpsds", "__mxps")}));
}

}  // namespace velmor
