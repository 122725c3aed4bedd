// The dispatch: each id's row of the id table names the registry slot, the operation
// and the rule. Slots are read at the moment of the call, so a slot filled or replaced
// later is what the next request reaches. Every failure leaves as
// nanobind::python_error for the executor to judge.
#include "velmorrte/_zolng/_rfwg/gbind_xtor_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_slots.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <string_view>

namespace nb = nanobind;

namespace velmor {
namespace {

struct DispatchRow {
    const char* slot;
    const char* op;  // empty: the slot's class itself is called
    _EApiDispatchRule rule;
};

constexpr DispatchRow kDispatchRows[] = {
#define VELMOR_HAAA_DISPATCH_(id_, value_, declText_, slot_, op_, rule_, ...) {#slot_, #op_, _EApiDispatchRule::rule_},
    VELMOR_HAAA_TABLE(VELMOR_HAAA_DISPATCH_)
#undef VELMOR_HAAA_DISPATCH_
};
static_assert(std::size(kDispatchRows) == _kHAAACount);

// Every row reads a slot of the registry, of the stage its group has filled.
constexpr bool DispatchSlotsAreInTheirStage() {
    for (std::size_t i = 0; i < _kHAAACount; ++i) {
        const _EGImpStage stage = _HpP(_HAAAAt(i)) ? _EGImpStage::eFirst : _EGImpStage::eSecond;
        bool found = false;
        for (const _GImpSlot& s : kGImpSlots)
            found = found || (s.slot != nullptr && std::string_view(s.slot) == kDispatchRows[i].slot && s.stage == stage);
        if (!found)
            return false;
    }
    return true;
}
static_assert(DispatchSlotsAreInTheirStage(), "a dispatch row names a slot its group's stage does not fill");

// The class of a main-task agent: the one slot the table cannot name, since its row
// names the agent class that a false first argument selects.
constexpr const char* kDispatchMainAgentSlot = "_CRCMTAgent";

struct DispatchNames {
    PyObject* slot;
    PyObject* op;  // null: the slot's class itself
};

// The row's names as interned strings, made once for the process.
const DispatchNames& DispatchNamesOf(_HAAA id_) {
    static const std::array<DispatchNames, _kHAAACount> names = [] {
        const auto intern = [](const char* text_) {
            return _PyChecked(PyUnicode_InternFromString(text_)).release().ptr();
        };
        std::array<DispatchNames, _kHAAACount> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].slot = intern(kDispatchRows[i].slot);
            made[i].op = *kDispatchRows[i].op == '\0' ? nullptr : intern(kDispatchRows[i].op);
        }
        return made;
    }();
    return names[_HAAAIndex(id_)];
}

nb::object DispatchSlot(PyObject* slot_) {
    return _PyChecked(PyObject_GetAttr(_GImpDpyClass().ptr(), slot_));
}

// What the row calls: the operation of what the slot holds, or the slot's class.
nb::object DispatchTarget(_HAAA id_) {
    const DispatchNames& names = DispatchNamesOf(id_);
    nb::object slot = DispatchSlot(names.slot);
    return names.op == nullptr ? slot : _PyChecked(PyObject_GetAttr(slot.ptr(), names.op));
}

// fn_(*args_, **kwargs_) without building either anew; kwargs_ may be invalid (none).
nb::object DispatchCall(nb::handle fn_, nb::handle args_, nb::handle kwargs_ = nb::handle()) {
    const bool bKeywords = kwargs_.is_valid() && PyDict_Check(kwargs_.ptr()) && PyDict_GET_SIZE(kwargs_.ptr()) > 0;
    return _PyChecked(PyObject_VectorcallDict(fn_.ptr(), PySequence_Fast_ITEMS(args_.ptr()),
                                              static_cast<std::size_t>(PyTuple_GET_SIZE(args_.ptr())),
                                              bKeywords ? kwargs_.ptr() : nullptr));
}

nb::object DispatchEmptyArgs() {
    return _PyChecked(PyTuple_New(0));
}

// first, second = pair_, as the host unpacks: any iterable of exactly two items.
std::array<nb::object, 2> DispatchUnpackPair(nb::handle pair_) {
    const nb::object it = _PyChecked(PyObject_GetIter(pair_.ptr()));
    std::array<nb::object, 2> items;
    for (std::size_t got = 0; got < items.size(); ++got) {
        items[got] = nb::steal(PyIter_Next(it.ptr()));
        if (items[got].is_valid())
            continue;
        _PyThrowIfErrorSet();
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zu)", got);
        throw nb::python_error();
    }
    const nb::object extra = nb::steal(PyIter_Next(it.ptr()));
    _PyThrowIfErrorSet();
    if (extra.is_valid()) {
        _PyRaise(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    return items;
}

// The caller's own list receives what was not joined; anything but a list is left alone.
void DispatchRefillOutput(nb::handle xv_, nb::handle notJoined_) {
    if (!PyList_Check(xv_.ptr()))
        return;
    (void)_PyChecked(PyObject_CallMethod(xv_.ptr(), "clear", nullptr));
    if (PyList_Check(notJoined_.ptr()) && PyList_GET_SIZE(notJoined_.ptr()) > 0)
        (void)_PyChecked(PyObject_CallMethod(xv_.ptr(), "extend", "O", notJoined_.ptr()));
}

}  // namespace

void _ApiDispatch(_HAAA id_, const _HCAAParts& parts_, nb::object& result_) {
    switch (kDispatchRows[_HAAAIndex(id_)].rule) {
    case _EApiDispatchRule::eCall:
        result_ = DispatchCall(DispatchTarget(id_), parts_.args, parts_.kwargs);
        return;
    case _EApiDispatchRule::eNewPayload:
        result_ = DispatchCall(DispatchTarget(id_), parts_.args, parts_.kwargs);
        if (!_PyTruth(nb::getattr(result_, "isValidPayload")))
            result_ = nb::none();
        return;
    case _EApiDispatchRule::eJoin: {
        const std::array<nb::object, 2> pair = DispatchUnpackPair(DispatchCall(DispatchTarget(id_), parts_.args, parts_.kwargs));
        result_ = pair[0];
        DispatchRefillOutput(parts_.xv, pair[1]);
        return;
    }
    case _EApiDispatchRule::eNoArgs:
        result_ = DispatchCall(DispatchTarget(id_), DispatchEmptyArgs());
        return;
    case _EApiDispatchRule::eConfigureRte:
        (void)DispatchCall(DispatchTarget(id_), parts_.args, parts_.kwargs);
        // The view of what holds now, also when the change was refused.
        result_ = DispatchCall(DispatchTarget(_HAAA::eRtePolicyGetConfig), DispatchEmptyArgs());
        return;
    case _EApiDispatchRule::eNewRCTAgent: {
        const nb::object first = _PyChecked(PySequence_GetItem(parts_.args.ptr(), 0));
        const nb::object cls = _PyTruth(first) ? DispatchSlot(nb::str(kDispatchMainAgentSlot).ptr())
                                               : DispatchTarget(id_);
        result_ = DispatchCall(cls, parts_.args);
        return;
    }
    }
}

}  // namespace velmor
