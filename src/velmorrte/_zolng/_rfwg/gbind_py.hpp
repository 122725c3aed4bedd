#pragma once
// The factories of the API value objects (module gbind): each builds the value class
// it finds in the registry's slot around the runtime object it is given. C++ callers
// (the runtime subsystems that hand such objects to applications) use these entries;
// a slot still empty raises the host's type error for calling None. Needs an attached
// thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"

namespace velmor {

class _PlainMsg;

[[nodiscard]] nanobind::object _GbindMakeMessage(nanobind::handle msg_);            // _HMCM
[[nodiscard]] nanobind::object _GbindMakeTaskError(nanobind::handle terr_);         // _HMCTE
[[nodiscard]] nanobind::object _GbindMakeTaskException(nanobind::handle txcp_);     // _HMCTX
[[nodiscard]] nanobind::object _GbindMakePTException(nanobind::handle xcp_);        // _HMCPTX
[[nodiscard]] nanobind::object _GbindMakePayload(nanobind::handle cont_, nanobind::handle bSkipSerDes_);  // _HMCP

// Whether the registry's payload slot holds the runtime's own payload class (judged once
// per version of the registry class).
[[nodiscard]] bool _GbindSlotHoldsPlainPayload();

// The view of an API message the runtime hands a hook; None while the registry holds
// no view class yet (the hook then gets the message itself).
[[nodiscard]] nanobind::object _GbindMessageViewOrNone(nanobind::handle msg_);
// view_._Detach() of a view made there; directly while the view's class keeps ours.
void _GbindDetachMessageView(nanobind::handle view_);

// The views a delivery hands the hooks of many messages: the registry's view class is
// judged once, and again only when the registry's or that class's version moves; while it
// is the runtime's own class keeping our bodies, each view is made and ended in C++, and a
// view that nobody kept is emptied at its end and filled for the next message; else as the
// two functions above do. For one thread at a time.
// (Make and End beside the runtime's own view, gbindad_msg_py.cpp.)
class _GbindMessageViews {
public:
    // What the caller of Make knows: it found MakesInCpp() with no Python code run since
    // (current), and msg_ names an application message it rebuilt just now, valid and reached
    // by nothing else yet (rebuilt). Neither is asked again.
    struct _Known {
        bool current = false;
        bool rebuilt = false;
    };
    // As _GbindMessageViewOrNone(msg_), held here for the caller until End (None: no view);
    // plain_: msg_ as C++ reads it, when the caller knows.
    [[nodiscard]] nanobind::handle Make(nanobind::handle msg_, const _PlainMsg* plain_, _Known known_);
    // Ends the view the last Make made for msg_, as _GbindDetachMessageView does; msg_ itself,
    // given in place of a view, is only let go.
    void End(nanobind::handle msg_);
    // Whether the next Make makes the runtime's own view in C++ alone, no Python code run
    // for it: the classes it depends on are of the versions judged, the plain ones.
    [[nodiscard]] bool MakesInCpp() const noexcept { return plain_ && Current(); }

private:
    // In line: every message asks it before and after its hook.
    [[nodiscard]] bool Current() const noexcept {
        if (regTag_ == 0 || __atomic_load_n(&reg_->tp_version_tag, __ATOMIC_ACQUIRE) != regTag_)
            return false;
        if (!PyType_Check(cls_.ptr()))
            return true;  // None or a factory: judged again when the registry's version moves
        auto* cls = reinterpret_cast<PyTypeObject*>(cls_.ptr());
        return clsTag_ != 0 && __atomic_load_n(&cls->tp_version_tag, __ATOMIC_ACQUIRE) == clsTag_;
    }
    void Judge();

    PyTypeObject* reg_ = nullptr;  // the registry's class, found at the first judgement
    unsigned int regTag_ = 0;      // 0: unjudged
    unsigned int clsTag_ = 0;
    nanobind::object cls_;
    bool plain_ = false;
    // Where cls_'s instances hold their members, while plain_.
    _XMessageWords words_{};
    // The view the last Make made, until End; after an End that emptied it (of cls_ while
    // plain_), the spare the next Make fills again. Held in place: no reference of it passes
    // through a caller.
    nanobind::object view_;
    bool made_ = false;  // view_ is the last Make's, not ended yet
};

// The factories as module functions, and the hooks through which the runtime reaches them.
void _BindGbindFactories(nanobind::module_& m_);

}  // namespace velmor
