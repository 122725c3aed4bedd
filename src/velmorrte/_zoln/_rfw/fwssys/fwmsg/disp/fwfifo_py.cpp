// The Python face of the framework queue: each instance carries its C++ queue, which
// has its own lock, so only __init__ runs locked on the instance.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <climits>

// Builds the Python class _FwFifo from tables of attributes and forwards calls on an instance to
// the C++ queue it carries. __init__ makes and attaches that queue; the instance methods and
// properties fetch it again through Carried before they act. The static factories go the other
// way: C++ builds the queue, and _FwFifoFace supplies the Python instance for it. _BindFwFifo must
// make the two flag classes before the queue class, which takes them as attributes, and it leaves
// the finished class in fifoClass for later faces.
VELMOR_PY_ENUM_CASTER(velmor::_EQOption)
VELMOR_PY_ENUM_CASTER(velmor::_EQState)

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

// Read by _BindFwFifoNames, which the module entry runs before the class is made. The array takes
// its length from the list, so a new name needs only a new line here.
constexpr _ModuleImport kBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_Timeout", modpath::gdeadline, "_Timeout"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
};

// Filled by _BindFwFifo and read by _FwFifoFace, which may be called from C++ before this module
// has been loaded.
_PyProcessRef fifoClass;

// Returns a shared pointer rather than a reference, so the queue stays alive for the whole call
// made through it.
std::shared_ptr<_FwFifo> Carried(h self_) { return _FwObjectOrRaise<_FwFifo>(self_, "_FwFifo"); }

template <class E>
nb::object Member(E e_) {
    return nb::cast(e_);
}

// A state test that answers false for no mask at all, as for a cleaned-up queue.
template <class Test>
_PyAttr StateTest(const char* name_, Test&& test_) {
    // The test is moved into the closure because it runs long after this function has returned.
    // The None check comes first, so the test itself never sees None.
    return _PyStaticAttr(
        name_, [test = std::forward<Test>(test_)](h qsMask) { return !qsMask.is_none() && test(qsMask); },
        "qsMask_"_a.none());
}

// Only IsQOptionFlagSet settles a None mask here, with False. None flags, and a None mask given to
// the add and remove functions, go on to _EBitMask unchanged.
_PyAttrs OptionStatics() {
    return {_PyStaticAttr(
                "IsQOptionFlagSet",
                [](h mask, h flags) { return !mask.is_none() && _EBitMask::IsEnumBitFlagSet(mask, flags); },
                "qoptMask_"_a.none(), "qoptFlags_"_a.none()),
            _PyStaticAttr(
                "AddQOptionFlag", [](h mask, h flags) { return _EBitMask::AddEnumBitFlag(mask, flags); },
                "qoptMask_"_a.none(), "qoptFlags_"_a.none()),
            _PyStaticAttr(
                "RemoveQOptionFlag", [](h mask, h flags) { return _EBitMask::RemoveEnumBitFlag(mask, flags); },
                "qoptMask_"_a.none(), "qoptFlags_"_a.none())};
}

_PyAttrs StateStatics() {
    // Member is called inside the lambdas, when a test runs, and must stay there: this table is
    // built as an argument of the very call that creates EQState, so its members do not exist yet.
    // IsBlockingState compares the whole mask with eIdle, while the three tests after it look for
    // a bit. IsQStateSet has no None check of its own, unlike IsQOptionFlagSet.
    return {StateTest("IsBlockingState", [](h m) { return m.equal(Member(_EQState::eIdle)); }),
            StateTest("IsBlockingEmptyState", [](h m) { return _EBitMask::IsEnumBitFlagSet(m, Member(_EQState::eEmpty)); }),
            StateTest("IsBlockingFullState", [](h m) { return _EBitMask::IsEnumBitFlagSet(m, Member(_EQState::eFull)); }),
            StateTest("IsBlockingDtorState", [](h m) { return _EBitMask::IsEnumBitFlagSet(m, Member(_EQState::eDtor)); }),
            _PyStaticAttr(
                "IsQStateSet", [](h mask, h flags) { return _EBitMask::IsEnumBitFlagSet(mask, flags); },
                "qsMask_"_a.none(), "qsFlags_"_a.none()),
            _PyStaticAttr(
                "AddQState", [](h mask, h flags) { return _EBitMask::AddEnumBitFlag(mask, flags); },
                "qsMask_"_a.none(), "qsFlags_"_a.none()),
            _PyStaticAttr(
                "RemoveQState", [](h mask, h flags) { return _EBitMask::RemoveEnumBitFlag(mask, flags); },
                "qsMask_"_a.none(), "qsFlags_"_a.none())};
}

// The pause a caller names: None for none; any integer or float, the truth values too.
std::optional<double> PauseOf(h sleepTimeMS_) {
    if (sleepTimeMS_.is_none())
        return std::nullopt;
    // bool is a subclass of int in Python, so True arrives here and becomes 1.0.
    if (PyLong_Check(sleepTimeMS_.ptr())) {
        int overflow = 0;
        // An integer beyond 64 bits sets overflow to 1 or -1 and raises no Python error, so there
        // is none to clear.
        const long long ms = PyLong_AsLongLongAndOverflow(sleepTimeMS_.ptr(), &overflow);
        // Keeps the sign and gives up the size: 2**70 becomes the double nearest LLONG_MAX, and
        // -2**70 becomes -1.0, still a negative pause.
        if (overflow != 0)
            return overflow > 0 ? static_cast<double>(LLONG_MAX) : -1.0;
        return static_cast<double>(ms);
    }
    // Floats pass through unchanged, negative values, infinities and NaN included.
    if (PyFloat_Check(sleepTimeMS_.ptr()))
        return PyFloat_AS_DOUBLE(sleepTimeMS_.ptr());
    throw nb::type_error("_FwFifo.PopBlockingQueue: sleepTimeMS_ must be a number of milliseconds or None");
}

// What PushWait and PopWait accept: a _Timeout that is finite; anything else is
// answered at once (a value that is no _Timeout is reported by the check).
bool IsFiniteTimeout(h timeout_) { return _PyTruth(_TimeoutClass().attr("IsFiniteTimeout")(timeout_)); }

template <class F>
_PyAttr Query(const char* name_, F&& f_) {
    // The temporary from Carried lives until f has returned, and f answers by value, so no result
    // refers into the queue afterwards.
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) { return f(*Carried(self)); })};
}

// The factory is a template argument, so the lambda captures nothing and each factory gets a
// function of its own.
template <auto Factory>
_PyAttr FactoryAttr(const char* name_) {
    return _PyStaticAttr(
        name_, [](h maxSize, h bFIFO) { return _FwFifoFace(Factory(maxSize, _PyTruth(bFIFO))); },
        "maxSize_"_a.none() = nb::none(), "bFIFO_"_a.none() = true);
}

_PyAttrs QueueAttrs() {
    using Q = _FwFifo;
    // elem is only a borrowed handle; nb::borrow takes a reference of its own, which the queue can
    // keep after the call ends.
    const auto push = [](h self, h elem) { return Carried(self)->PushNowait(nb::borrow(elem)); };
    // An element queued for a C++ reader is handed to Python as its face (PopNowait makes it).
    const auto pop = [](h self) { return Carried(self)->PopNowait(); };
    // PushWait and PopWait check the timeout before they touch the queue: a refused one gives
    // False with the element not queued, or None with nothing taken out. An accepted timeout is
    // not passed on to the queue.
    return {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h optFlags, h maxSize, h bFIFO) {
                             auto q = std::make_shared<Q>();
                             // Attached before _Init, so self already carries the queue while
                             // _Init runs, and still does if _Init throws.
                             _AttachFwObject(self, q);
                             q->_Init(optFlags, maxSize, _PyTruth(bFIFO));
                         },
                         "optFlags_"_a.none() = nb::none(), "maxSize_"_a.none() = nb::none(), "bFIFO_"_a.none() = true,
                         _PyLockSelf)},
        FactoryAttr<&Q::CreateInstance>("CreateInstance"),
        FactoryAttr<&Q::CreateInstanceBlockingOnSize>("CreateInstanceBlockingOnSize"),
        FactoryAttr<&Q::CreateInstanceExceptionOnSize>("CreateInstanceExceptionOnSize"),
        _PyStaticAttr("GetFiniteQueueMinSize", [] { return Q::GetFiniteQueueMinSize(); }),
        _PyStaticAttr("GetFiniteQueueDefaultSize", [] { return Q::GetFiniteQueueDefaultSize(); }),
        Query("isFIFO", [](const Q& q) { return q.isFIFO(); }),
        Query("isEmpty", [](const Q& q) { return q.isEmpty(); }),
        Query("isFull", [](const Q& q) { return q.isFull(); }),
        Query("isBlockingOnQueueSize", [](const Q& q) { return q.isBlockingOnQueueSize(); }),
        Query("isRaisingExceptionOnQueueSize", [](const Q& q) { return q.isRaisingExceptionOnQueueSize(); }),
        Query("hasInfiniteSize", [](const Q& q) { return q.hasInfiniteSize(); }),
        Query("hasFiniteSize", [](const Q& q) { return q.hasFiniteSize(); }),
        Query("capacity", [](const Q& q) { return q.capacity(); }),
        Query("qsize", [](const Q& q) { return q.qsize(); }),
        // Pushes and pops never wait for another caller inside the queue: the blocking,
        // timed and non-blocking variants differ only in what they accept.
        {"Push", _PyMethod("Push", push, "elem_"_a.none())},
        {"PushWait", _PyMethod(
                         "PushWait",
                         [push](h self, h elem, h timeout) { return IsFiniteTimeout(timeout) && push(self, elem); },
                         "elem_"_a.none(), "timeout_"_a.none())},
        {"PushNowait", _PyMethod("PushNowait", push, "elem_"_a.none())},
        {"Pop", _PyMethod("Pop", pop)},
        {"PopWait", _PyMethod(
                        "PopWait", [pop](h self, h timeout) { return IsFiniteTimeout(timeout) ? pop(self) : nb::none(); },
                        "timeout_"_a.none())},
        {"PopNowait", _PyMethod("PopNowait", pop)},
        {"PopBlockingQueue", _PyMethod(
                                 "PopBlockingQueue",
                                 [](h self, h sleepTimeMS) {
                                     // PauseOf runs before the queue's method is entered, so a
                                     // sleep time of the wrong type raises with no element taken.
                                     return Carried(self)->PopBlockingQueue(PauseOf(sleepTimeMS));
                                 },
                                 "sleepTimeMS_"_a.none() = nb::none())},
        _PyHookAttr("_ToString", [](h self) { return Carried(self)->_ToString(); }),
        _PyHookAttr("_CleanUp", [](h self) { Carried(self)->_CleanUp(); }),
    };
}

}  // namespace

nb::object _FwFifoFace(const std::shared_ptr<_FwFifo>& q_) {
    // The class is fetched before _FaceOf sees q_, so a null queue can trigger the import as well.
    return _FaceOf(q_, fifoClass.GetOrImport(kFwFifoModule));
}

void _BindFwFifoNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindFwFifo(nb::module_& m_) {
    // With IntFlag as base the members are also integers, and members joined with | stay members
    // of their class.
    nb::object intFlag = _HostEnumBase("IntFlag");
    // The flag class is made before the class it belongs to, so its nested name has to be spelled
    // out here.
    nb::object option = _BindPyEnum<_EQOption>(m_, {.name = "EQOption",
                                                     .base = intFlag,
                                                     .members = _EnumTable<_EQOption>::entries,
                                                     .attrs = OptionStatics(),
                                                     .unique = true,
                                                     .qualname = "_FwFifo.EQOption"});
    nb::object state = _BindPyEnum<_EQState>(m_, {.name = "EQState",
                                                   .base = intFlag,
                                                   .members = _EnumTable<_EQState>::entries,
                                                   .attrs = StateStatics(),
                                                   .unique = true,
                                                   .qualname = "_FwFifo.EQState"});
    // Makes the flag classes reachable as _FwFifo.EQOption and _FwFifo.EQState, matching the
    // qualified names given above.
    _PyAttrs attrs = {{"EQOption", option}, {"EQState", state}};
    // The temporary list lives until the loop ends, so its entries can be moved out instead of
    // copied.
    for (_PyAttr& attr : QueueAttrs())
        attrs.push_back(std::move(attr));
    (void)fifoClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwFifo", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
