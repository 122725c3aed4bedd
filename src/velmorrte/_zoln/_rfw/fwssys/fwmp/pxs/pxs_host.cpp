/*
 * Wraps the Python calls that the process exchange shares: pickling both ways, database texts as
 * str, slices and class names. Two process-wide references keep pickle's functions after their
 * first use, so later calls skip the import.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <unistd.h>

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef pickleDumps;
_PyProcessRef pickleLoads;

nb::handle Dumps() {
    return pickleDumps.GetOrBind([] { return nb::module_::import_("pickle").attr("dumps"); });
}

nb::handle Loads() {
    return pickleLoads.GetOrBind([] { return nb::module_::import_("pickle").attr("loads"); });
}

}  // namespace

nb::bytes _PxsPickle(nb::handle obj_) {
    nb::object data = Dumps()(obj_);
    return nb::borrow<nb::bytes>(data);
}

nb::object _PxsUnpickle(nb::handle data_) {
    return Loads()(data_);
}

// The object is really pickled and the bytes are then dropped, so asking for the size costs as
// much as serialising.
std::optional<std::size_t> _PxsPickledSize(nb::handle obj_) {
    try {
        return _PxsPickle(obj_).size();
    } catch (nb::python_error& err) {
        // KeyboardInterrupt and SystemExit are outside the Exception family, so they travel on
        // instead of reading as "cannot be pickled".
        if (!_PxsIsOrdinaryError(err))
            throw;
        return std::nullopt;
    }
}

nb::str _PxsText(_EFwPhraseID id_) {
    const std::string text = _FwTDbCore::GetText(id_);
    return nb::str(text.data(), text.size());
}

bool _PxsIsOrdinaryError(const nb::python_error& err_) {
    return err_.matches(PyExc_Exception);
}

void _PxsRaise(nb::handle xcp_) {
    _PyRaise(xcp_);
}

// The end is clamped to the length by slicing, so "_PxsSeed" gives "PxsSeed" and an empty text
// stays empty.
nb::object _PxsWithoutFirstChar(nb::handle text_) {
    return _PyChecked(PySequence_GetSlice(text_.ptr(), 1, PY_SSIZE_T_MAX));
}

nb::slice _PxsSlice(Py_ssize_t start_, Py_ssize_t stop_) {
    return nb::slice(start_, stop_, Py_ssize_t{1});
}

nb::str _PxsTypeName(nb::handle obj_) {
    return nb::str(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj_.ptr()))).attr("__name__"));
}

long long _PxsProcessID() {
    return static_cast<long long>(::getpid());
}

}  // namespace velmor
