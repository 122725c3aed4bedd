// The registry's stages: imported outside any lock, assigned guard last, filled once.
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindaa_slots.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/held_interrupt.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// Who fills a stage. The imports run unlocked (they run the host's code); the lock only
// decides who imports and lets the others wait for the outcome.
class GimpStageFill {
public:
    // True: the caller fills now and must call Finish. False: the stage is filled, or
    // the caller is the filler itself, re-entering from one of its own imports.
    [[nodiscard]] bool Claim() VELMOR_EXCLUDES(mtx_) {
        const std::thread::id me = std::this_thread::get_id();
        {
            std::lock_guard lock(mtx_);
            if (filled_ || (filling_ && filler_ == me))
                return false;
            if (!filling_)
                return Take(me);
        }
        _DetachScope detached;  // before waiting: the filler needs the interpreter to import
        std::unique_lock lock(mtx_);
        changed_.wait(lock, [this] { return filled_ || !filling_; });
        return filled_ ? false : Take(me);
    }

    void Finish(bool bFilled_) VELMOR_EXCLUDES(mtx_) {
        {
            std::lock_guard lock(mtx_);
            filling_ = false;
            filled_ = bFilled_;
        }
        changed_.notify_all();
    }

private:
    bool Take(std::thread::id me_) VELMOR_REQUIRES(mtx_) {
        filling_ = true;
        filler_ = me_;
        return true;
    }

    std::mutex mtx_;                                 // guards the members below
    std::condition_variable changed_;                // signalled when a fill ends
    bool filled_ VELMOR_GUARDED_BY(mtx_) = false;
    bool filling_ VELMOR_GUARDED_BY(mtx_) = false;
    std::thread::id filler_ VELMOR_GUARDED_BY(mtx_);
};

GimpStageFill gimpFirstFill;
GimpStageFill gimpSecondFill;
_PyProcessRef gimpClass;

GimpStageFill& GimpFillOf(_EGImpStage stage_) {
    return stage_ == _EGImpStage::eFirst ? gimpFirstFill : gimpSecondFill;
}

// As the host's 'from module import member': a missing member is an import error.
nb::object GimpImport(const _GImpSlot& s_) {
    nb::module_ mod = nb::module_::import_(s_.module);
    if (s_.member == nullptr)
        return mod;
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttrString(mod.ptr(), s_.member, &value) < 0)
        throw nb::python_error();
    if (value == nullptr) {
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", s_.member, s_.module);
        throw nb::python_error();
    }
    return nb::steal(value);
}

// Every import first; the slots only once all succeeded, the guard last.
void GimpFill(nb::handle cls_, _EGImpStage stage_) {
    std::vector<std::pair<const char*, nb::object>> found;
    for (const _GImpSlot& s : kGImpSlots) {
        if (s.stage != stage_)
            continue;
        nb::object value = GimpImport(s);
        if (s.slot != nullptr)
            found.emplace_back(s.slot, std::move(value));
    }
    const char* guard = _GImpGuardOf(stage_);
    nb::object guardValue;
    for (auto& [slot, value] : found) {
        if (std::strcmp(slot, guard) == 0) {
            guardValue = std::move(value);
            continue;
        }
        nb::setattr(cls_, slot, value);
    }
    nb::setattr(cls_, guard, guardValue);
}

}  // namespace

nb::handle _GImpDpyClass() {
    return gimpClass.GetOrImport(modpath::gbindaa);
}

nb::object _GImpLogErrorEC() {
    const nb::object logapi = _PyChecked(PyObject_GetAttrString(_GImpDpyClass().ptr(), "_Mlogapi"));
    return _PyChecked(PyObject_GetAttrString(logapi.ptr(), "_LogErrorEC"));
}

bool _GImpStageFilled(_EGImpStage stage_) {
    return !nb::getattr(_GImpDpyClass(), _GImpGuardOf(stage_), nb::none()).is_none();
}

void _GImpFillStage(_EGImpStage stage_) {
    if (_GImpStageFilled(stage_))
        return;
    const nb::handle cls = _GImpDpyClass();
    GimpStageFill& fill = GimpFillOf(stage_);
    if (!fill.Claim())
        return;
    try {
        // Whole or not at all: a Ctrl-C in the middle of an extension's initialisation
        // would leave its module half made. One that arrives comes after the imports.
        _WithHeldInterrupt([cls, stage_] { GimpFill(cls, stage_); });
    } catch (...) {
        fill.Finish(false);
        throw;
    }
    fill.Finish(true);
}

void _BindGImpDpy(nb::module_& m_) {
    _PyAttrs attrs;
    for (const _GImpSlot& s : kGImpSlots) {
        if (s.slot != nullptr)
            attrs.push_back({s.slot, nb::none()});
    }
    attrs.push_back({"__init__", _PyMethod("__init__", [](nb::handle) {})});
    attrs.push_back(_PyStaticAttr("_Do", [] { _GImpFillStage(_EGImpStage::eFirst); }));
    attrs.push_back(_PyStaticAttr("_DoP", [] { _GImpFillStage(_EGImpStage::eSecond); }));
    (void)gimpClass.BindOnce(_MakePyClass(m_, {.name = "_GImpDpy", .bases = nb::tuple(), .attrs = attrs, .slots = nb::tuple()}));
}

}  // namespace velmor
