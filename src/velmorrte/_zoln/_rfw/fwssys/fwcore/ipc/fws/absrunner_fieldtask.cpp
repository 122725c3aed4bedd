#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fieldtask.hpp"

#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace velmor {

_RblTaskView _RblFieldTask::FieldView(nb::handle face_) const {
    // Each tag before its judgement: a class changed after it moves the tag.
    PyTypeObject* const faceType = Py_TYPE(face_.ptr());
    const unsigned int faceTag = _PyClassVersionTag(faceType);
    const Py_ssize_t fieldOffset = faceTag != 0 ? _rblFieldAttrs[static_cast<int>(_ERblField::ft)].OffsetOn(faceType) : 0;
    nb::object task = _RblTask(face_);
    PyTypeObject* const type = Py_TYPE(task.ptr());
    const unsigned int tag = TagOf(type);
    std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task);
    if (part && tag != 0)
        kept_.store(std::make_shared<const Kept>(task, part, type, tag, faceTag, fieldOffset));
    return {std::move(task), std::move(part)};
}

_AbsCoreTask* _RblFieldTask::FieldPart(nb::handle face_) const {
    (void)FieldView(face_);  // keeps the field's task where it can be kept
    const Kept* kept = kept_.get();
    return kept != nullptr && Stands(face_, *kept) ? kept->part.get() : nullptr;
}

}  // namespace velmor
