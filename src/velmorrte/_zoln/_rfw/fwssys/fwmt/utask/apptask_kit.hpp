#pragma once
// What the app task's files share: its texts, formatted as the host formats them, and
// the classes of its neighbours, looked up once. Needs an attached thread.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <string>

namespace velmor {

// str(obj_) as the host gives it.
[[nodiscard]] inline nanobind::str _AtStr(nanobind::handle obj_) {
    return nanobind::borrow<nanobind::str>(_PyChecked(PyObject_Str(obj_.ptr())));
}

[[nodiscard]] inline std::string _AtText(_EFwPhraseID id_) { return _FwTDbCore::GetText(id_); }

// The text of id_ filled by the host's str.format with args_, in their order.
template <class... Args>
[[nodiscard]] std::string _AtFormat(_EFwPhraseID id_, const Args&... args_) {
    return _PyText(_PyStr(_AtText(id_)).attr("format")(args_...));
}

enum class _EAtClass { eIUTAgent, eITaskConfig, eXTaskSetupExt, eUTaskMirror, eAppTaskConn, eCompoundTUID, eAppTask };
// Whether a shutdown is under way, as the published run state says.
[[nodiscard]] bool _AtShutdownUnderWay();

// The class, imported from its module on first use; eAppTask once the module bound it.
[[nodiscard]] nanobind::handle _AtClass(_EAtClass cls_);

}  // namespace velmor
