// _XTaskConfig: the front end's task configuration. It carries one _XTaskSetupImpl and
// publishes its face, less the runtime's own operations; the flag setters pass the
// truth value of any object. Its two factories build a configuration and hand it out
// only when it turned out as asked.
#include "velmorrte/_zolng/_rfwg/gbindae_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"

#include <string_view>

namespace nb = nanobind;

namespace velmor {
namespace {

using XtcfgH = nb::handle;

_PyProcessRef xtcfgClass;

// The configuration asked for, or None when a setting was refused on the way (the
// configuration logged why) or did not keep the value given.
nb::object XtcfgCreate(bool bSync_, XtcfgH alias_, XtcfgH bPrivileged_, XtcfgH runFreqMS_) {
    nb::object res = xtcfgClass.Get()();
    if (bSync_) {
        nb::setattr(res, "isPrivilegedTask", bPrivileged_);
        nb::setattr(res, "isSyncTask", nb::bool_(true));
        nb::setattr(res, "runPhaseFrequencyMS", runFreqMS_);  // None too: refused, so no profile
        if (!alias_.is_none())
            nb::setattr(res, "aliasName", alias_);
    } else {
        nb::setattr(res, "isSyncTask", nb::bool_(false));
        nb::setattr(res, "isPrivilegedTask", bPrivileged_);
        if (!alias_.is_none())
            nb::setattr(res, "aliasName", alias_);
        if (!runFreqMS_.is_none())
            nb::setattr(res, "runPhaseFrequencyMS", runFreqMS_);
    }
    if (!_PyTruth(res.attr("isValid")))
        return nb::none();
    if (res.attr("aliasName").not_equal(alias_) || res.attr("isPrivilegedTask").not_equal(bPrivileged_))
        return nb::none();
    return res;
}

_PyAttr XtcfgFactory(const char* name_, bool bSync_, nb::object runFreqDefault_) {
    return _PyStaticAttr(
        name_, [bSync_](XtcfgH alias_, XtcfgH bPrivileged_, XtcfgH runFreqMS_) { return XtcfgCreate(bSync_, alias_, bPrivileged_, runFreqMS_); },
        nb::arg("alias_").none() = nb::none(), nb::arg("bPrivileged_").none() = false,
        nb::arg("runFreqMS_").none() = std::move(runFreqDefault_));
}

}  // namespace

void _BindXTaskConfig(nb::module_& m_) {
    _PyAttrs attrs = _TaskSetupPublicAttrs();
    for (_PyAttr& attr : attrs) {
        const std::string_view name = attr.name;
        if (name == "CloneProfile" || name == "_AssignProfile")
            attr.value = _GbindOverride(attr.value);
    }
    attrs.push_back(XtcfgFactory("_CreateSyncTaskProfile", true, nb::int_(0)));
    attrs.push_back(XtcfgFactory("_CreateAsyncTaskProfile", false, nb::none()));
    (void)xtcfgClass.BindOnce(_MakePyClass(
        m_, {.name = "_XTaskConfig",
             .bases = nb::make_tuple(nb::module_::import_(modpath::ifxtasks).attr("_ITaskConfig")),
             .attrs = std::move(attrs),
             .doc = "A task's settings, read by the task made with it: set them before."}));
}

}  // namespace velmor
