// The module taskdirector: the accessor of the published task manager and the face
// through which the host asks it for task emblems.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace {

using h = nb::handle;
using velmor::_ITTMgr;

velmor::_PyProcessRef managerClass;

std::shared_ptr<_ITTMgr> ManagerOf(h self_) {
    std::shared_ptr<_ITTMgr> mgr = velmor::_CppOf<_ITTMgr>(self_);
    if (!mgr)
        throw nb::type_error("_TaskManager: the object carries no task manager");
    return mgr;
}

// The published manager's face: the instance that carries it while one lives, else a new one.
nb::object TaskDirector() {
    const std::shared_ptr<_ITTMgr> mgr = velmor::_TTaskDirector();
    if (!mgr)
        return nb::none();
    if (PyObject* face = mgr->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const h cls = managerClass.Get();
    nb::object inst = cls.attr("__new__")(cls);
    velmor::_AttachCpp<_ITTMgr>(inst, mgr);
    return inst;
}

nb::object TaskEmblem(h self_, h taskID_, h bDoWarn_) {
    if (!PyLong_Check(taskID_.ptr()))
        return nb::none();
    int overflow = 0;
    const long long uid = PyLong_AsLongLongAndOverflow(taskID_.ptr(), &overflow);
    if (overflow != 0)
        return nb::none();  // no task has such a UID
    return velmor::_PyTaskEmblemOf(ManagerOf(self_)->GetTaskEmblem(uid, velmor::_PyTruth(bDoWarn_)));
}

}  // namespace

VELMOR_MODULE(taskdirector, m) {
    using namespace velmor;
    (void)managerClass.BindOnce(_MakePyClass(
        m, {.name = "_TaskManager",
            .bases = nb::tuple(),
            .attrs = {{"GetCurTaskEmblem",
                       _PyMethod("GetCurTaskEmblem", [](h self) { return _PyTaskEmblemOf(ManagerOf(self)->GetCurTaskEmblem()); })},
                      {"GetTaskEmblem", _PyMethod("GetTaskEmblem", &TaskEmblem, nb::arg("taskID_").none(),
                                                  nb::arg("bDoWarn_").none() = true)}}}));
    m.def("_TaskDirector", &TaskDirector);
}
