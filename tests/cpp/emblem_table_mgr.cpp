/*
 * Builds a task emblem by calling its Python class with keyword arguments and returns the C++
 * object behind it. Name, UID and the two flags come from the spec; thread UID and task type are
 * fixed.
 */
#include "emblem_table_mgr.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/module_paths.hpp"

namespace nb = nanobind;

namespace velmor::test {

std::shared_ptr<_TaskEmblem> MakeEmblem(const EmblemSpec& spec_) {
    const nb::object kit = nb::module_::import_(modpath::taskkit);
    nb::dict kw;
    kw["taskName_"] = spec_.name;
    kw["taskID_"] = spec_.uid;
    kw["threadUID_"] = 77;
    kw["taskType_"] = kit.attr("_ETaskType").attr("eCoreTask");
    kw["bXQ_"] = spec_.bXQ;
    kw["bIQ_"] = spec_.bIQ;
    const nb::object emblem = _TaskEmblemClass()(**kw);
    return _TaskEmblemOf(emblem);
}

}  // namespace velmor::test
