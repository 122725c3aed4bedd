#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef xtcfgBaseClass;
_PyProcessRef xtcfgInterfaceClass;

// The interface's public names, by query.
constexpr const char* kXtsiQueryNames[] = {
    "isValid",
    "isFrozen",
    "isSyncTask",
    "isPrivilegedTask",
    "isRunPhaseEnabled",
    "isSetupPhaseEnabled",
    "isTeardownPhaseEnabled",
    "isExternalQueueEnabled",
    "isExternalQueueBlocking",
    "aliasName",
    "runPhaseFrequencyMS",
    "runPhaseMaxProcessingTimeMS",
};
static_assert(std::size(kXtsiQueryNames) == static_cast<std::size_t>(_ETaskCfgQuery::eRunPhaseMaxProcessingTimeMS) + 1);

// Another implementation of the interface (the API's own configuration object).
class XtsiForeignSource final : public _TaskCfgSource {
public:
    explicit XtsiForeignSource(nb::handle cfg_) : cfg_(nb::borrow(cfg_)) {}
    [[nodiscard]] nb::object Read(_ETaskCfgQuery query_) const override {
        return cfg_.attr(kXtsiQueryNames[static_cast<std::size_t>(query_)]);
    }

private:
    nb::object cfg_;
};

// One of ours, kept alive while it is read.
class XtsiOwnedProfileSource final : public _TaskCfgSource {
public:
    explicit XtsiOwnedProfileSource(std::shared_ptr<_XTaskCfgBase> prf_) : prf_(std::move(prf_)) {}
    [[nodiscard]] nb::object Read(_ETaskCfgQuery query_) const override { return _ProfileCfgSource(*prf_).Read(query_); }

private:
    std::shared_ptr<_XTaskCfgBase> prf_;
};

nb::handle XtsiInterfaceClass() {
    return xtcfgInterfaceClass.GetOrBind(
        [] { return nb::module_::import_(modpath::ifxtasks).attr("_ITaskConfig"); });
}

}  // namespace

std::shared_ptr<_XTaskSetupImpl> _XTaskSetupImplOf(nb::handle cfg_) noexcept {
    return _CppOf<_XTaskSetupImpl>(cfg_);
}

std::unique_ptr<_TaskCfgSource> _TaskCfgSourceOf(nb::handle cfg_) {
    if (_PyCheckedStatus(PyObject_IsInstance(cfg_.ptr(), XtsiInterfaceClass().ptr())) == 0)
        return nullptr;
    if (std::shared_ptr<_XTaskSetupImpl> ours = _XTaskSetupImplOf(cfg_))
        return std::make_unique<XtsiOwnedProfileSource>(ours->_profile());
    return std::make_unique<XtsiForeignSource>(cfg_);
}

nb::object _XTaskCfgBaseFace(const std::shared_ptr<_XTaskCfgBase>& prf_) {
    if (PyObject* face = prf_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::handle cls = xtcfgBaseClass.GetOrImport(modpath::xtasksetupimpl);
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp(inst, prf_);
    return inst;
}

_PyAttrs _TaskPrfFlagAttrs() {
    using h = nb::handle;
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    return {{"compactName", _PyProperty([](h self) -> nb::object {
                 const nb::object name = self.attr("name");  // None for an unnamed combination
                 return name.is_none() ? name : nb::str(nb::cast<std::string>(name).substr(2).c_str());
             })},
            _PyStaticAttr("AddTaskPrfFlag", [](h mask, h flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
                          any("tprfBM_"), any("tprfBF_")),
            _PyStaticAttr("RemoveTaskPrfFlag", [](h mask, h flag) { return _EBitMask::RemoveEnumBitFlag(mask, flag); },
                          any("tprfBM_"), any("tprfBF_")),
            _PyStaticAttr("IsTaskPrfFlagSet", [](h mask, h flag) { return _EBitMask::IsEnumBitFlagSet(mask, flag); },
                          any("tprfBM_"), any("tprfBF_"))};
}

void _SetXTaskCfgBaseClass(nb::handle cls_) {
    (void)xtcfgBaseClass.BindOnce(cls_);
}

}  // namespace velmor
