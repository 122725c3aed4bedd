// The Python classes of lcdelegatedefines: shutdown requests and the delegate's
// operation-mode mask.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kLcdelegatedefinesBoundNames[] = {
    {"unique", "enum", "unique"},
    {"_FwEnum", modpath::basekinds, "_FwEnum"},
    {"_FwIntFlag", modpath::basekinds, "_FwIntFlag"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_ELcOperationModeID", modpath::lcconsts, "_ELcOperationModeID"},
};

using h = nb::handle;

_PyAttr RequestTest(const char* name_, bool (*test_)(_ELcSDRequest)) {
    return {name_, _PyProperty([test_](_ELcSDRequest self) { return test_(self); })};
}

// The mode helpers hand their arguments to _EBitMask unchanged, so a mask of another
// flag type is reported there, as any caller of _EBitMask would see it.
nb::object Flag(_ELcOpModeBitFlag flag_) {
    return nb::cast(flag_);
}

_PyAttr ModeTest(const char* name_, _ELcOpModeBitFlag flag_) {
    return _PyStaticAttr(
        name_, [flag_](nb::handle mask) { return _EBitMask::IsEnumBitFlagSet(mask, Flag(flag_)); },
        nb::arg("eOmBitMask_").none());
}

// ---- Task info and delegate info: live views that copy nothing out of the task.

constexpr const char* kAcoreTaskModule = modpath::acoretask;
constexpr const char* kLcdelegatedefinesTaskKitModule = modpath::taskkit;

_PyProcessRef taskInfoClass;
_PyProcessRef proxyInfoClass;

nb::object Field(h self_, const char* name_) {
    return nb::getattr(self_, name_, nb::none());
}

// Whether obj_ is a framework task: asked of the task module when it defines the class.
bool IsFwTask(h obj_) {
    nb::object cls = nb::getattr(nb::module_::import_(kAcoreTaskModule), "_AbsCoreTask", nb::none());
    return !cls.is_none() && nb::isinstance(obj_, cls);
}

bool TaskInfoInvalid(h self_) {
    nb::object t = Field(self_, "_TaskInfo__t");
    return t.is_none() || t.attr("taskEmblem").is_none() || t.attr("taskError").is_none();
}

bool TaskInfoResponsive(h self_) {
    nb::object t = Field(self_, "_TaskInfo__t");
    if (t.is_none() || t.attr("taskEmblem").is_none())
        return false;
    nb::object thread = t.attr("dHThrd");
    return !thread.is_none() && _PyTruth(thread.attr("is_alive")());
}

nb::object NotApplicablePhase() {
    nb::object cls = nb::getattr(nb::module_::import_(kLcdelegatedefinesTaskKitModule), "_ETaskXPhaseID", nb::none());
    return cls.is_none() ? nb::object(nb::int_(0)) : cls.attr("eNA");
}

// A property that answers neutral_ while the record is invalid, else read_(task).
template <class Read>
_PyAttr TaskView(const char* name_, nb::object neutral_, Read read_) {
    return {name_, _PyProperty([neutral_, read_](h self) -> nb::object {
                if (TaskInfoInvalid(self))
                    return neutral_;
                return read_(self, Field(self, "_TaskInfo__t"));
            })};
}

_PyAttr TaskAttr(const char* name_, const char* attr_, nb::object neutral_) {
    return TaskView(name_, std::move(neutral_), [attr_](h, h t) { return t.attr(attr_); });
}

_PyAttr EmblemAttr(const char* name_, const char* attr_, nb::object neutral_) {
    return TaskView(name_, std::move(neutral_), [attr_](h, h t) { return t.attr("taskEmblem").attr(attr_); });
}

void BindTaskInfo(nb::module_& m_) {
    const nb::object f = nb::bool_(false);
    const nb::object none = nb::none();
    (void)taskInfoClass.BindOnce(_MakePyClass(
        m_, {.name = "_TaskInfo",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h taskInst, h mm) {
                                            nb::setattr(self, "_TaskInfo__t", nb::none());
                                            nb::setattr(self, "_TaskInfo__m", nb::none());
                                            (void)_PySuper(taskInfoClass.Get(), self)
                                                .attr("__init__")();
                                            nb::setattr(self, "_TaskInfo__m", mm);
                                            nb::setattr(self, "_TaskInfo__t", taskInst);
                                        },
                                        nb::arg("taskInst_").none(), nb::arg("mm_").none(), _PyLockSelf)},
                       TaskAttr("isInLcCeaseMode", "isInLcCeaseMode", f),
                       TaskView("isFwHub", f, [](h self, h) { return nb::bool_(!Field(self, "_TaskInfo__m").is_none()); }),
                       EmblemAttr("isAutoEnclosed", "isAutoEnclosed", f),
                       EmblemAttr("isEnclosingPyThread", "isEnclosingPyThread", f),
                       EmblemAttr("isDrivingXTask", "isDrivingXTask", f),
                       EmblemAttr("dtaskUID", "dtaskUID", none),
                       EmblemAttr("dtaskName", "dtaskName", none),
                       TaskAttr("taskError", "taskError", none),
                       TaskAttr("taskEmblem", "taskEmblem", none),
                       TaskAttr("utConn", "_utConn", none),
                       TaskAttr("xrNumber", "xrNumber", none),
                       {"taskXPhase", _PyProperty([](h self) -> nb::object {
                            return TaskInfoInvalid(self) ? NotApplicablePhase() : Field(self, "_TaskInfo__t").attr("taskXPhase");
                        })},
                       {"_isInvalid", _PyProperty(&TaskInfoInvalid)},
                       TaskView("_errorImpactSyncMutex", none, [](h self, h) { return Field(self, "_TaskInfo__m"); }),
                       {"_isResponsive", _PyProperty(&TaskInfoResponsive)},
                       {"_taskInst", _PyProperty([](h self) { return Field(self, "_TaskInfo__t"); })},
                       {"_ToString", _PyMethod("_ToString", [](h) { return nb::str("_TaskInfo"); })},
                       {"_CleanUp", _PyMethod(
                                        "_CleanUp",
                                        [](h self) {
                                            // Borrowed: neither the task nor the delegate's mutex is cleaned up here.
                                            nb::setattr(self, "_TaskInfo__m", nb::none());
                                            nb::setattr(self, "_TaskInfo__t", nb::none());
                                        },
                                        _PyLockSelf)}},
             .slots = nb::make_tuple("_TaskInfo__t", "_TaskInfo__m")}));
}

bool ProxyInfoUnusable(h ci_, h mi_, h curTask_, bool bIgnoreCeaseMode_) {
    if (_PyTruth(ci_.attr("_isInvalid")) || !_PyTruth(ci_.attr("_isResponsive")))
        return true;
    if (!mi_.is_none() && !_PyTruth(mi_.attr("_isResponsive")))
        return true;
    if (bIgnoreCeaseMode_)
        return false;
    if (_PyTruth(curTask_.attr("isInLcCeaseMode")))
        return true;
    return !mi_.is_none() && _PyTruth(mi_.attr("_taskInst").attr("isInLcCeaseMode"));
}

void InitProxyInfo(h self_, h curTaskInst_, h fwHubTaskInfo_, h bIgnoreCeaseMode_) {
    nb::setattr(self_, "_ProxyInfo__ci", nb::none());
    nb::setattr(self_, "_ProxyInfo__mi", nb::none());
    (void)_PySuper(proxyInfoClass.Get(), self_).attr("__init__")();
    if (!IsFwTask(curTaskInst_) || !nb::isinstance(fwHubTaskInfo_, taskInfoClass.Get())) {
        (void)self_.attr("CleanUp")();
        return;
    }
    nb::object hubTask = fwHubTaskInfo_.attr("_taskInst");
    const bool onHubThread = !hubTask.is_none() && curTaskInst_.attr("threadUID").equal(hubTask.attr("threadUID"));
    if (onHubThread) {
        nb::setattr(self_, "_ProxyInfo__ci", fwHubTaskInfo_);
    } else {
        nb::setattr(self_, "_ProxyInfo__ci", taskInfoClass.Get()(curTaskInst_, nb::none()));
        nb::setattr(self_, "_ProxyInfo__mi", fwHubTaskInfo_);
    }
    if (ProxyInfoUnusable(Field(self_, "_ProxyInfo__ci"), Field(self_, "_ProxyInfo__mi"), curTaskInst_,
                          _PyTruth(bIgnoreCeaseMode_)))
        (void)self_.attr("CleanUp")();
}

void BindProxyInfo(nb::module_& m_) {
    (void)proxyInfoClass.BindOnce(_MakePyClass(
        m_, {.name = "_ProxyInfo",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {{"__init__", _PyMethod("__init__", &InitProxyInfo, nb::arg("curTaskInst_").none(),
                                              nb::arg("fwHubTaskInfo_").none(), nb::arg("bIgnoreCeaseMode_").none() = true)},
                       {"curTaskInfo", _PyProperty([](h self) { return Field(self, "_ProxyInfo__ci"); })},
                       {"fwHubInfo", _PyProperty([](h self) { return Field(self, "_ProxyInfo__mi"); })},
                       {"_ToString", _PyMethod("_ToString", [](h) { return nb::none(); })},
                       {"_CleanUp", _PyMethod("_CleanUp", [](h self) {
                            nb::object ci = Field(self, "_ProxyInfo__ci");
                            // Only a current-task record built here is ours to clean up.
                            if (!ci.is_none() && !Field(self, "_ProxyInfo__mi").is_none())
                                (void)ci.attr("CleanUp")();
                            nb::setattr(self, "_ProxyInfo__ci", nb::none());
                            nb::setattr(self, "_ProxyInfo__mi", nb::none());
                        })}},
             .slots = nb::make_tuple("_ProxyInfo__ci", "_ProxyInfo__mi")}));
}

}  // namespace

void _BindLcDelegateInfo(nb::module_& m_) {
    BindTaskInfo(m_);
    BindProxyInfo(m_);
}

void _BindLcDelegateDefinesNames(nb::module_& m_) {
    _BindModuleImports(m_, kLcdelegatedefinesBoundNames);
}

void _BindLcDelegateEnums(nb::module_& m_) {
    (void)_BindPyEnum<_ELcSDRequest>(m_, {.name = "_ELcSDRequest",
                                          .base = _FwEnumClass(),
                                          .members = _EnumTable<_ELcSDRequest>::entries,
                                          .attrs = {RequestTest("isFailureHandling", &IsFailureHandling),
                                                    RequestTest("isPreShutdown", &IsPreShutdown),
                                                    RequestTest("isShutdown", &IsShutdown)},
                                          .unique = true});
    const auto maskArg = nb::arg("eOmBitMask_").none();
    const auto flagArg = nb::arg("eOmBitFlag_").none();
    (void)_BindPyEnum<_ELcOpModeBitFlag>(
        m_, {.name = "_ELcOpModeBitFlag",
             .base = _FwIntFlagClass(),
             .members = _EnumTable<_ELcOpModeBitFlag>::entries,
             .attrs = {{"_toLcOperationModeID", _PyProperty(&ToLcOperationModeID)},
                       {"_toLcShutdownRequest", _PyProperty(&ToLcShutdownRequest)},
                       {"compactName", _PyProperty([](nb::handle self) -> nb::object {
                            // A combination of bits has no name of its own: the host's flag name stands.
                            nb::object name = self.attr("name");
                            if (name.is_none())
                                return name;
                            return name[nb::slice(nb::int_(3), nb::none(), nb::none())];
                        })},
                       _PyStaticAttr("DefaultMask", [] { return DefaultMask(); }),
                       ModeTest("IsNormal", _ELcOpModeBitFlag::ebfLcNormal),
                       ModeTest("IsPreShutdown", _ELcOpModeBitFlag::ebfLcPreShutdown),
                       ModeTest("IsShutdown", _ELcOpModeBitFlag::ebfLcShutdown),
                       _PyStaticAttr(
                           "IsBitFlagSet", [](nb::handle mask, nb::handle flag) { return _EBitMask::IsEnumBitFlagSet(mask, flag); },
                           maskArg, flagArg),
                       _PyStaticAttr(
                           "AddBitFlag", [](nb::handle mask, nb::handle flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
                           maskArg, flagArg),
                       _PyStaticAttr(
                           "RemoveBitFlag",
                           [](nb::handle mask, nb::handle flag) { return _EBitMask::RemoveEnumBitFlag(mask, flag); }, maskArg,
                           flagArg)},
             .unique = true});
}

}  // namespace velmor
