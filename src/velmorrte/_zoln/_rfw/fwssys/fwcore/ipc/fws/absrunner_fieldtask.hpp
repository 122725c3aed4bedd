#pragma once
// The driving task of one runnable's face as a holder asks it again and again from any
// thread (a dispatch agent of its runnable, the dispatcher of itself): while the face's
// field holds the very task of the record kept last, of the class version its C++ part
// was judged for, the record answers without the field's value, a count or a lock taken.
// Every record found is kept for the holder's life (_KeptShared), so a view, or the part
// itself, is borrowed; a runnable's field holds one task until its clean-up. Beside it, one
// reading of such a part's phase word. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace velmor {

// One reading of the phase word of a plain task's C++ part, answering the task predicates
// as a task view answers them of its part. The reading is in line where it is made (the
// compiler is told): a send makes three, and each was a call of its own.
class _RblPartPhase {
public:
    [[gnu::always_inline]] explicit _RblPartPhase(const _AbsCoreTask& part_)
        : phase_(static_cast<const _CoreTask&>(part_)._PlainPhaseCode()) {}
    [[nodiscard]] bool Is(_ERblTaskPredicate predicate_) const noexcept {
        return phase_ != _TaskPhase::kNoStateCode && (kRblPredicateStates[static_cast<std::size_t>(predicate_)] >> phase_ & 1U) != 0;
    }
    // The state's value as read (_TaskPhase::kNoStateCode for none), for a view of the same reading.
    [[nodiscard]] int code() const noexcept { return phase_; }

private:
    int phase_;
};

class _RblFieldTask {
public:
    _RblFieldTask() = default;
    _RblFieldTask(const _RblFieldTask&) = delete;
    _RblFieldTask& operator=(const _RblFieldTask&) = delete;

    // The task face_'s field holds now.
    [[nodiscard]] _RblTaskView View(nanobind::handle face_) const {
        if (const Kept* kept = kept_.get(); kept != nullptr && Stands(face_, *kept))
            return _RblTaskView::Borrowing(kept->obj, kept->part.get());
        return FieldView(face_);
    }

    // The C++ part of that task, borrowed for the holder's life, while it is of the
    // framework's own class and kept; null otherwise (View answers then). The record
    // answers in line; the field is read only where the record does not stand.
    [[nodiscard]] _AbsCoreTask* KeptPart(nanobind::handle face_) const {
        if (const Kept* kept = kept_.get(); kept != nullptr && Stands(face_, *kept))
            return kept->part.get();
        return FieldPart(face_);
    }

private:
    // The task's record with the member that held it on the face's class of the version
    // faceTag (offset 0: the field is asked by name), so that the record alone answers
    // whether the face's field still holds it.
    struct Kept : _RblKeptTask {
        Kept(nanobind::object obj_, std::shared_ptr<_AbsCoreTask> part_, PyTypeObject* type_, unsigned int tag_,
             unsigned int faceTag_, Py_ssize_t fieldOffset_)
            : _RblKeptTask(std::move(obj_), std::move(part_), type_, tag_), faceTag(faceTag_), fieldOffset(fieldOffset_) {}
        const unsigned int faceTag;
        const Py_ssize_t fieldOffset;
    };
    [[nodiscard]] static unsigned int TagOf(PyTypeObject* type_) noexcept {
        return __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    }
    // In line in both readings (the compiler is told): every serve asks twice. A class's tag
    // is no other class's, so the face's tag alone says that the member is the one found.
    [[nodiscard, gnu::always_inline]] static bool Stands(nanobind::handle face_, const Kept& kept_) {
        PyTypeObject* const type = Py_TYPE(kept_.obj.ptr());
        if (type != kept_.type || TagOf(type) != kept_.tag)
            return false;
        if (kept_.fieldOffset > 0 && TagOf(Py_TYPE(face_.ptr())) == kept_.faceTag)
            return _PySlotName::MemberHolds(face_, kept_.fieldOffset, kept_.obj);
        return _FieldHolds(face_, _ERblField::ft, kept_.obj);
    }
    // The task read from the field, kept for the next reading when it is of the framework's
    // own class.
    [[nodiscard]] _RblTaskView FieldView(nanobind::handle face_) const;
    // KeptPart's answer once the field is read: the part of the record that reading kept.
    [[nodiscard]] _AbsCoreTask* FieldPart(nanobind::handle face_) const;

    mutable _KeptShared<const Kept> kept_;
};

}  // namespace velmor
