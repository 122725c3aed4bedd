#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fieldtask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

unsigned int FieldTaskTagOf(PyTypeObject* type_) noexcept {
    return __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
}

}  // namespace

bool _RblFieldTask::Stands(nb::handle face_, const Kept& kept_) {
    PyTypeObject* const type = Py_TYPE(kept_.obj.ptr());
    return type == kept_.type && FieldTaskTagOf(type) == kept_.tag && _FieldHolds(face_, _ERblField::ft, kept_.obj);
}

_RblTaskView _RblFieldTask::FieldView(nb::handle face_) const {
    nb::object task = _RblTask(face_);
    PyTypeObject* const type = Py_TYPE(task.ptr());
    const unsigned int tag = FieldTaskTagOf(type);  // before the judgement: a class changed after it moves the tag
    std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task);
    if (part && tag != 0)
        kept_.store(std::make_shared<const Kept>(task, part, type, tag));
    return {std::move(task), std::move(part)};
}

}  // namespace velmor
