/*
 * Finds the Python instance of the published log director: None without a director, its existing
 * face if it has one, otherwise whatever the registered maker builds.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {
namespace {

std::atomic<_LogDirectorFaceMaker> logDirectorFaceMaker{nullptr};

}  // namespace

void _SetLogDirectorFaceMaker(_LogDirectorFaceMaker maker_) noexcept {
    logDirectorFaceMaker.store(maker_, std::memory_order_release);
}

nb::object _PublishedLogDirectorFace() {
    const std::shared_ptr<_AbsLogDirector> director = _AbsLogDirector::GetInstance();
    if (!director)
        return nb::none();
    if (auto* faced = dynamic_cast<_PyFaced*>(director.get())) {
        // The face may be gone although the director can carry one; a null result falls through to
        // the maker.
        if (PyObject* face = faced->_PyFaceLink().AcquireRef())
            return nb::steal(face);
    }
    const _LogDirectorFaceMaker maker = logDirectorFaceMaker.load(std::memory_order_acquire);
    return maker != nullptr ? maker(director) : nb::none();
}

}  // namespace velmor
