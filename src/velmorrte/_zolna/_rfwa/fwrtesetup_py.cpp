// The Python face of fwrtesetup. The flag values follow the API package's policy ids,
// read when the module loads; the configuration's C++ object keeps its own flag order.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zolna/_rfwa/fwrtesetup_py.hpp"

#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <array>
#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kBoundNames[] = {
    {"logging", "logging"},
    {"ERtePolicyID", "velmorrte.api", "ERtePolicyID"},
    {"ELineEnding", "velmorrte.api", "ELineEnding"},
    {"logapi", modpath::logapi},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_ERtePolicyBase", modpath::basekinds, "_ERtePolicyBase"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_TCPListenerSocket", modpath::tcpendpoint, "_TCPListenerSocket"},
};

_PyProcessRef policyIDClass;
_PyProcessRef lineEndingClass;
_PyProcessRef rdFileHandlerClass;
_PyProcessRef rdSinkConfigClass;
_PyProcessRef fwRtePolicyIDClass;
_PyProcessRef fwRteSetupClass;
_PyProcessRef fwRteSetupModule;
_PyProcessRef fwRteSetupInterface;

// The members of _EFwRtePolicyID: the default first, then one per policy, its value the
// bit at the position of the API's id of that policy. Made once, when the module loads.
constexpr std::size_t kFlagCount = std::size(_EnumTable<_ERtePolicy>::entries) + 1;
constexpr const char* kFlagNames[kFlagCount] = {
    "bfEnableAutoStopByDefault",     "bfEnableAutoStop",          "bfEnableForcedAutoStop",
    "bfEnableTerminalMode",          "bfDisableSubSysXMsg",       "bfDisableSubSysXMP",
    "bfDisableSubSysXMPXcpTracking", "bfDisableLogRDConsoleSink", "bfEnableLogRDFileSink",
    "bfEnableLogRDTcpSink"};
std::array<_EnumEntry, kFlagCount> flagEntries;

// ---- _RDFileHandler

// The file handler's record without the one line feed that ends its message: the
// file's own lines end with the handler's terminator.
void Emit(h self_, h record_) {
    nb::object msg = record_.attr("msg");
    if (PyUnicode_Check(msg.ptr()) && _PyTruth(msg.attr("endswith")(_CommonDefines::_CHAR_SIGN_LF.data())))
        nb::setattr(record_, "msg", msg[nb::slice(nb::none(), nb::int_(-1), nb::none())]);
    (void)nb::module_::import_("logging").attr("FileHandler").attr("emit")(self_, record_);
}

// ---- _RDSinkConfig

std::shared_ptr<_RDSinkConfig> SinkConfigOf(h self_) {
    std::shared_ptr<_RDSinkConfig> config = _CppOf<_RDSinkConfig>(self_);
    if (!config)
        throw nb::type_error("_RDSinkConfig: the object was never initialised");
    return config;
}

nb::object SinkConfigFace(const std::shared_ptr<_RDSinkConfig>& config_) {
    if (!config_)
        return nb::none();
    if (PyObject* face = config_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    nb::handle cls = rdSinkConfigClass.Get();
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp(face, config_);
    return face;
}

template <class F>
_PyAttr SinkQuery(const char* name_, F&& get_) {
    return {name_, _PyProperty([get = std::forward<F>(get_)](h self) { return get(*SinkConfigOf(self)); })};
}

// ---- _FwRteSetup

std::shared_ptr<_FwRteSetup> SetupOf(h self_) {
    return _FwObjectOrRaise<_FwRteSetup>(self_, "_FwRteSetup");
}

nb::handle FwRteSetupClass();

nb::object SetupFace(const std::shared_ptr<_FwRteSetup>& cfg_) {
    return _FaceOf(cfg_, FwRteSetupClass());
}

template <class F>
_PyAttr SetupQuery(const char* name_, F&& get_) {
    return {name_, _PyProperty([get = std::forward<F>(get_)](h self) { return get(*SetupOf(self)); })};
}

// The configure operations' parameters after the policy, with their defaults.
template <class Op>
_PyAttr ConfigureAttr(const char* name_, Op op_) {
    return _PyStaticAttr(
        name_,
        [op_](h policy, h path, h encoding, h append, h ip, h port, h lineEnding) {
            const _RDSinkArgs args{nb::borrow(path), nb::borrow(encoding), nb::borrow(append),
                                   nb::borrow(ip),   nb::borrow(port),     nb::borrow(lineEnding)};
            return SetupFace(op_(policy, args));
        },
        "fwrtePolicy_"_a.none(), "fwrdFileSinkPath_"_a.none() = nb::none(),
        "fwrdFileSinkEncoding_"_a.none() = nb::str(_CommonDefines::_STR_ENCODING_UTF8.data()),
        "fwrdFileSinkAppend_"_a.none() = false, "fwrdTcpSinkIpAddr_"_a.none() = nb::none(),
        "fwrdTcpSinkPort_"_a.none() = nb::none(), "fwrdTcpSinkLineEnding_"_a.none() = _ELineEndingClass().attr("NOLE"));
}

}  // namespace

nb::handle _ERtePolicyIDClass() {
    return policyIDClass.GetOrBind([] { return nb::module_::import_("velmorrte.api").attr("ERtePolicyID"); });
}

nb::handle _ELineEndingClass() {
    return lineEndingClass.GetOrBind([] { return nb::module_::import_("velmorrte.api").attr("ELineEnding"); });
}

nb::handle _RDFileHandlerClass() {
    return rdFileHandlerClass.GetOrImport(kFwRteSetupModule);
}

void _BindFwRteSetupNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindFwRtePolicyID(nb::module_& m_) {
    flagEntries[0] = {kFlagNames[0], static_cast<long long>(_EFwRtePolicyID::bfEnableAutoStopByDefault)};
    for (std::size_t i = 0; i + 1 < kFlagCount; ++i) {
        const nb::object id = _ERtePolicyIDClass().attr(_EnumTable<_ERtePolicy>::entries[i].name);
        flagEntries[i + 1] = {kFlagNames[i + 1], 1LL << nb::cast<int>(id.attr("value"))};
    }
    nb::object cls = _MakePyEnum(
        m_, {.name = "_EFwRtePolicyID",
             .base = nb::module_::import_(kBaseKindsModule).attr("_ERtePolicyBase"),
             .members = flagEntries,
             .attrs = {_PyStaticAttr(
                 "_FromFwRtePolicyID",
                 [](h policyID) -> nb::object {
                     if (_PyCheckedStatus(PyObject_IsInstance(policyID.ptr(), _ERtePolicyIDClass().ptr())) != 1)
                         return nb::none();
                     return fwRtePolicyIDClass.Get()(nb::int_(1) << policyID.attr("value"));
                 },
                 "policyID_"_a.none())},
             .unique = true});
    (void)fwRtePolicyIDClass.BindOnce(cls);
}

void _BindRDFileHandler(nb::module_& m_) {
    nb::object fileHandler = nb::module_::import_("logging").attr("FileHandler");
    (void)rdFileHandlerClass.BindOnce(_MakePyClass(
        m_, {.name = "_RDFileHandler",
             .bases = nb::make_tuple(fileHandler),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [fileHandler](h self, h filename, h mode, h encoding) {
                                            // A character the encoding lacks is escaped: the line is kept.
                                            (void)fileHandler.attr("__init__")(self, filename, "mode"_a = mode,
                                                                               "encoding"_a = encoding, "delay"_a = false,
                                                                               "errors"_a = "backslashreplace");
                                        },
                                        "filename_"_a.none(),
                                        "mode_"_a.none() = nb::str(_CommonDefines::_CHAR_SIGN_FILE_MODE_APPEND.data()),
                                        "encoding_"_a.none() = nb::none())},
                       {"emit", _PyMethod("emit", &Emit, "record_"_a.none())}},
             .slots = nb::none()}));
}

void _BindRDSinkConfig(nb::module_& m_) {
    using S = _RDSinkConfig;
    (void)rdSinkConfigClass.BindOnce(_MakePyClass(
        m_, {.name = "_RDSinkConfig",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h bFileSink, h filePath, h fileMode, h pyLogger, h ip, h port,
                                           h lineEnding) {
                                            _AttachCpp(self, std::make_shared<S>(_PyTruth(bFileSink), nb::borrow(filePath),
                                                                                 nb::borrow(fileMode), nb::borrow(pyLogger),
                                                                                 nb::borrow(ip), nb::borrow(port),
                                                                                 nb::borrow(lineEnding)));
                                        },
                                        "bFileSink_"_a.none(), "filePath_"_a.none() = nb::none(),
                                        "fileMode_"_a.none() = nb::none(), "pyLogger_"_a.none() = nb::none(),
                                        "ip_"_a.none() = nb::none(), "port_"_a.none() = nb::none(),
                                        "lineEnding_"_a.none() = nb::none(), _PyLockSelf)},
                       SinkQuery("isTcpSinkConfig", [](const S& s) { return s.isTcpSinkConfig(); }),
                       SinkQuery("isFileSinkConfig", [](const S& s) { return s.isFileSinkConfig(); }),
                       SinkQuery("filePath", [](const S& s) { return s.filePath(); }),
                       SinkQuery("fileMode", [](const S& s) { return s.fileMode(); }),
                       SinkQuery("pyLogger", [](const S& s) { return s.pyLogger(); }),
                       SinkQuery("ip", [](const S& s) { return s.ip(); }),
                       SinkQuery("port", [](const S& s) { return s.port(); }),
                       SinkQuery("lineEnding", [](const S& s) { return s.lineEnding(); })}}));
}

void _BindFwRteSetup(nb::module_& m_) {
    constexpr const char* kQueries[] = {"_isValid",
                                        "_isAutoStopEnabled",
                                        "_isForcedAutoStopEnabled",
                                        "_isTerminalModeEnabled",
                                        "_isSubSystemMessagingDisabled",
                                        "_isSubSystemMultiProcessingDisabled",
                                        "_isExceptionTrackingOfChildProcessesDisabled",
                                        "_isLogRDConsoleSinkDisabled",
                                        "_isLogRDFileSinkEnabled",
                                        "_isLogRDTcpSinkEnabled"};
    // The interface: every operation has an empty body.
    _PyAttrs interfaceAttrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                               {"__str__", _PyMethod("__str__", [](h) { return nb::none(); })}};
    for (const char* query : kQueries)
        interfaceAttrs.push_back({query, _PyProperty([](h) { return nb::none(); })});
    nb::object interface = _MakePyClass(
        m_, {.name = "_IFwRteSetup", .bases = nb::tuple(), .attrs = std::move(interfaceAttrs), .slots = nb::tuple()});

    (void)fwRteSetupModule.BindOnce(m_);
    (void)fwRteSetupInterface.BindOnce(interface);
    if (_AbsSlotsObjectClass().is_valid()) {
        (void)FwRteSetupClass();
        return;
    }
    // Loaded while the object bases are still loading (they reach this module through the
    // logging interface): the class that derives from them is made at its first use.
    nb::object before = nb::getattr(m_, "__getattr__", nb::none());
    // Set, not defined: a definition would only add an overload to the one of the names
    // deferred at load, which answers first.
    nb::setattr(m_, "__getattr__", nb::cpp_function(
                                       [before = std::move(before)](const nb::str& name) -> nb::object {
                                           if (name.equal(nb::str("_FwRteSetup")))
                                               return nb::borrow(FwRteSetupClass());
                                           if (!before.is_none())
                                               return before(name);
                                           const std::string text = std::string("module '") + kFwRteSetupModule +
                                                                    "' has no attribute '" +
                                                                    _PyText(name) + "'";
                                           throw nb::attribute_error(text.c_str());
                                       },
                                       nb::name("__getattr__")));
}

namespace {

nb::object MakeFwRteSetupClass() {
    using C = _FwRteSetup;
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, C::_New()); }, _PyLockSelf)},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("ToString")(); })},
        _PyStaticAttr("_GetInstance", [](h bFreeze) { return SetupFace(C::_GetInstance(_PyTruth(bFreeze))); },
                      "bFreeze_"_a.none() = false),
        ConfigureAttr("_ConfigureRtePolicy", &C::_ConfigureRtePolicy),
        ConfigureAttr("_ConfigureRDSink", &C::_ConfigureRDSink),
        SetupQuery("_isValid", [](const C& c) { return c._isValid(); }),
        SetupQuery("_isAutoStopEnabled", [](const C& c) { return c._isAutoStopEnabled(); }),
        SetupQuery("_isForcedAutoStopEnabled", [](const C& c) { return c._isForcedAutoStopEnabled(); }),
        SetupQuery("_isTerminalModeEnabled", [](const C& c) { return c._isTerminalModeEnabled(); }),
        SetupQuery("_isSubSystemMessagingDisabled", [](const C& c) { return c._isSubSystemMessagingDisabled(); }),
        SetupQuery("_isSubSystemMultiProcessingDisabled",
                   [](const C& c) { return c._isSubSystemMultiProcessingDisabled(); }),
        SetupQuery("_isExceptionTrackingOfChildProcessesDisabled",
                   [](const C& c) { return c._isExceptionTrackingOfChildProcessesDisabled(); }),
        SetupQuery("_isLogRDConsoleSinkDisabled", [](const C& c) { return c._isLogRDConsoleSinkDisabled(); }),
        SetupQuery("_isLogRDFileSinkEnabled", [](const C& c) { return c._isLogRDFileSinkEnabled(); }),
        SetupQuery("_isLogRDTcpSinkEnabled", [](const C& c) { return c._isLogRDTcpSinkEnabled(); }),
        SetupQuery("_isFrozen", [](const C& c) { return c._isFrozen(); }),
        SetupQuery("_isRteCfgFrozen", [](const C& c) { return c._isRteCfgFrozen(); }),
        SetupQuery("_isAutoStopEnabledByDefault", [](const C& c) { return c._isAutoStopEnabledByDefault(); }),
        SetupQuery("_isLogRDActiveServiceRequired", [](const C& c) { return c._isLogRDActiveServiceRequired(); }),
        SetupQuery("_rdTcpSinkConfig", [](const C& c) { return SinkConfigFace(c._rdTcpSinkConfig()); }),
        SetupQuery("_rdFileSinkConfig", [](const C& c) { return SinkConfigFace(c._rdFileSinkConfig()); }),
        _PyHookAttr("_ToString", [](h self) { return SetupOf(self)->_Text(); }),
        _PyHookAttr("_CleanUp", [](h self) { SetupOf(self)->_CleanUp(); })};
    return _MakePyClass(fwRteSetupModule.Get(), {.name = "_FwRteSetup",
                                                 .bases = nb::make_tuple(_AbsSlotsObjectClass(), fwRteSetupInterface.Get()),
                                                 .attrs = std::move(attrs)});
}

nb::handle FwRteSetupClass() {
    return fwRteSetupClass.GetOrBind([] {
        (void)fwRteSetupModule.GetOrImport(kFwRteSetupModule);
        return MakeFwRteSetupClass();
    });
}

}  // namespace

}  // namespace velmor
