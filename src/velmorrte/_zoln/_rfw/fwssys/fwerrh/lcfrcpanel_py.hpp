#pragma once
// The Python face of lcfrcpanel for C++ modules: the class _LcFrcPanel, from which the
// failure records derive, and the views its instances carry. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kLcFrcPanelModule = modpath::lcfrcpanel;

// The class _LcFrcPanel; imports lcfrcpanel first when it is not loaded yet, and
// throws nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _LcFrcPanelClass();

// The view an instance carries (a derived record's too), or null.
[[nodiscard]] std::shared_ptr<_LcFrcPanel> _LcFrcPanelOf(nanobind::handle obj_);
// Lets self_ (an instance of _LcFrcPanel or of a class derived from it) carry panel_.
void _AttachLcFrcPanel(nanobind::handle self_, std::shared_ptr<_LcFrcPanel> panel_);
// A new instance of cls_ (by default _LcFrcPanel) carrying panel_, without running
// its constructor; None for null.
[[nodiscard]] nanobind::object _PyLcFrcPanelOf(const std::shared_ptr<_LcFrcPanel>& panel_,
                                               nanobind::handle cls_ = nanobind::handle());
// The view that the constructor's arguments describe, as _LcFrcPanel.__init__ builds
// it. A cid_ that is neither None nor an _ELcCompID member is a TypeError.
[[nodiscard]] std::shared_ptr<_LcFrcPanel> _NewLcFrcPanel(nanobind::handle cid_, nanobind::handle ferr_,
                                                          nanobind::handle bFFE_, nanobind::handle bRTT_,
                                                          nanobind::handle thrdName_, nanobind::handle thrdID_);

// The set-up of the module lcfrcpanel.
void _BindLcFrcPanel(nanobind::module_& m_);

}  // namespace velmor
