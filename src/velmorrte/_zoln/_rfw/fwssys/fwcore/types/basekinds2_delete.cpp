// The container clean-up of the object bases over Python lists and dictionaries.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

// One call of _AODelete in the whole-container form. The walk keeps the containers it
// is emptying on a stack of its own, so nesting as deep as the host can build costs heap,
// not C stack; each container still finishes before the items after it begin, as a
// recursive walk would. The containers entered stay alive until the call ends, so that
// a container met again is recognised and no freed one's address is mistaken for it.
class _ContainerRelease {
public:
    void Release(nb::handle anobject_) {
        Visit(anobject_);
        while (!open_.empty()) {
            nb::object item = open_.back().Next();
            if (item.is_valid()) {
                Visit(item);
                continue;
            }
            const nb::object container = std::move(open_.back().container);
            open_.pop_back();
            if (PyList_Check(container.ptr()))
                nb::borrow<nb::list>(container).clear();
            else
                nb::borrow<nb::dict>(container).clear();
            Visit(container);  // now empty: cleaned up only when the container is a framework object
        }
    }

private:
    // A container being emptied. A list's slot is emptied before its item is released,
    // so the list holds None at the positions handled should a hook raise. A dictionary's
    // keys and values are taken first, so a hook that changes it cannot break the walk;
    // its entries stay until all are released.
    struct _Open {
        nb::object container;
        nb::object pending;      // a dictionary's keys, then its values
        std::size_t count = 0;  // how many items: a list's length when it was entered
        std::size_t next = 0;

        nb::object Next() {
            if (next >= count)
                return {};
            if (!PyList_Check(container.ptr()))
                return nb::borrow<nb::list>(pending)[next++];
            nb::list list = nb::borrow<nb::list>(container);
            if (next >= nb::len(list))
                return {};  // shortened by a hook
            nb::object item = list[next];
            list[next++] = nb::none();
            return item;
        }
    };

    void Visit(nb::handle anobject_) {
        if (anobject_.is_none())
            return;
        if (PyList_Check(anobject_.ptr()) && PyList_GET_SIZE(anobject_.ptr()) > 0) {
            if (Enter(anobject_))
                open_.push_back({nb::borrow(anobject_), nb::object(), nb::len(anobject_)});
            return;
        }
        if (PyDict_Check(anobject_.ptr()) && PyDict_GET_SIZE(anobject_.ptr()) > 0) {
            if (Enter(anobject_)) {
                nb::dict dict = nb::borrow<nb::dict>(anobject_);
                nb::object pending = dict.keys() + dict.values();
                const std::size_t count = nb::len(pending);
                open_.push_back({std::move(dict), std::move(pending), count});
            }
            return;
        }
        if (_IsFwObject(anobject_))
            (void)anobject_.attr("CleanUp")();  // the most derived: a banned object stays untouched
    }

    bool Enter(nb::handle container_) {
        if (!entered_.insert(container_.ptr()).second)
            return false;
        kept_.push_back(nb::borrow(container_));
        return true;
    }

    std::vector<_Open> open_;
    std::unordered_set<PyObject*> entered_;
    std::vector<nb::object> kept_;
};

bool IsEmptyText(nb::handle pos_) {
    return PyUnicode_Check(pos_.ptr()) && PyUnicode_GET_LENGTH(pos_.ptr()) == 0;
}

// A list position as an index: an integer (a negative one, like the empty text, stands
// for the last position), or none for anything else.
std::optional<Py_ssize_t> ListPosition(nb::handle pos_, Py_ssize_t n_) {
    if (IsEmptyText(pos_))
        return n_ - 1;
    if (!PyLong_Check(pos_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long pos = PyLong_AsLongLongAndOverflow(pos_.ptr(), &overflow);  // an int: cannot fail
    // Tested before the sign: an overflowing value reads as -1.
    if (overflow > 0 || pos > PY_SSIZE_T_MAX)
        return PY_SSIZE_T_MAX;
    if (overflow < 0 || pos < 0)
        return n_ - 1;
    return static_cast<Py_ssize_t>(pos);
}

void DeleteDictItem(nb::dict dict_, nb::handle key_, nb::handle posTo_) {
    if (!dict_.contains(key_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00477);
        return;
    }
    if (!posTo_.is_none()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00478);
        return;
    }
    nb::object value = dict_[key_];
    (void)_PyCheckedStatus(PyDict_DelItem(dict_.ptr(), key_.ptr()));
    _AODelete(value);
}

void DeleteListItems(nb::list list_, nb::handle posFrom_, nb::handle posTo_) {
    const auto n = static_cast<Py_ssize_t>(nb::len(list_));
    const std::optional<Py_ssize_t> from = ListPosition(posFrom_, n);
    if (!from) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00479);
        return;
    }
    if (*from >= n) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00481);
        return;
    }
    Py_ssize_t to = *from + 1;
    if (!posTo_.is_none()) {
        const std::optional<Py_ssize_t> given = ListPosition(posTo_, n);
        if (!given) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00482);
            return;
        }
        if (*given > n) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00484);
            return;
        }
        to = *given;
    }
    const Py_ssize_t start = std::min(*from, to);
    const Py_ssize_t end = std::max(*from, to);
    for (Py_ssize_t i = start; i < end; ++i) {
        nb::object item = list_.attr("pop")(start);  // the next item moves up into start
        _AODelete(item);
    }
}

}  // namespace

void _AODelete(nb::handle anobject_, nb::handle posFromOrKey_, nb::handle posTo_) {
    if (anobject_.is_none())
        return;
    if (posFromOrKey_.is_none()) {
        _ContainerRelease().Release(anobject_);
        return;
    }
    const bool isList = PyList_Check(anobject_.ptr());
    if (!isList && !PyDict_Check(anobject_.ptr())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00474);
        return;
    }
    if (nb::len(anobject_) == 0) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00476);
        return;
    }
    if (isList)
        DeleteListItems(nb::borrow<nb::list>(anobject_), posFromOrKey_, posTo_);
    else
        DeleteDictItem(nb::borrow<nb::dict>(anobject_), posFromOrKey_, posTo_);
}

}  // namespace velmor
