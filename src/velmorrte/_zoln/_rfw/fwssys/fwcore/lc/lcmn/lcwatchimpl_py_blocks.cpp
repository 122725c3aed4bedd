// The monitor's block registry and its aging store as Python reaches them. A block comes
// back as the face Python knows a task's block by: its dynamic part (its cease part for
// a cease block).
#include <nanobind/nanobind.h>

#include <nanobind/stl/vector.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcmongc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The returned pointer shares ownership, so the monitor outlives the whole call expression it is
// used in.
std::shared_ptr<_LcMonitorImpl> BlocksMonitorOf(h self_) {
    return _FwObjectOrRaise<_LcMonitorImpl>(self_, "_LcMonitorImpl");
}

// A missing block goes through the same converter as a null dynamic part, so _PyLcDynamicTLBOf
// alone decides what Python gets for it.
nb::object BlockFace(const std::shared_ptr<_LcTLB>& tlb_) {
    return _PyLcDynamicTLBOf(tlb_ ? tlb_->lcDynamicTLB() : nullptr);
}

nb::object CreateBlock(h self_, h tskInst_, h tskBadg_, h xcard_, h bUTask_) {
    // The arguments are converted before the monitor is looked up, so a conversion that raises
    // leaves the registry untouched.
    const _PyLcTLBArgs a = _PyLcTLBArgsOf(tskInst_, tskBadg_, xcard_, bUTask_);
    return BlockFace(BlocksMonitorOf(self_)->_CreateTLB(a.tskInst, a.tskBadg, a.xcard, a.bUTask));
}

nb::object CreateCeaseBlock(h self_, h tskID_, h md_, h bEnding_) {
    // PyLong_Check also accepts bool and other subclasses of int; any other object, None included,
    // travels on as an empty id.
    const std::optional<long long> id =
        PyLong_Check(tskID_.ptr()) ? std::optional(_PyLongAsLongLong(tskID_)) : std::nullopt;  // else refused there
    // A lock resource of another kind than _Mutex makes the cast give null, and the null is handed
    // on to the monitor.
    const auto mtx = std::dynamic_pointer_cast<_Mutex>(_LockResOf(md_));
    return _PyLcCeaseTLBOf(BlocksMonitorOf(self_)->_CreateCeaseTLB(id, mtx, _PyTruth(bEnding_)));
}

// A Python object in the aging store. Its clean-up is the object's CleanUp(), if it has
// one; what that raises is reported as unraisable, since the store goes on.
class GcPyItem final : public _ILcTLBTask {
public:
    explicit GcPyItem(nb::object obj_) : obj_(std::move(obj_)) {}
    // The last reference may go on a thread that is not attached to the interpreter, where a plain
    // decref is not allowed. Moving obj_ out leaves the member empty, so its own destructor then
    // has nothing to release.
    ~GcPyItem() override { _PyDropAttached(std::move(obj_)); }
    GcPyItem(const GcPyItem&) = delete;
    GcPyItem& operator=(const GcPyItem&) = delete;

    [[nodiscard]] const nb::object& object() const noexcept { return obj_; }
    bool isValid() const override { return true; }
    void CleanUp() override {
        const _AttachScope attached;
        // Where Python code cannot run, the object's CleanUp() is skipped without a report.
        if (!attached.canRun())
            return;
        try {
            // With None as the default, an object lacking CleanUp and one whose CleanUp is None
            // are treated alike: nothing is called.
            const nb::object cleanUp = nb::getattr(obj_, "CleanUp", nb::none());
            if (!cleanUp.is_none())
                (void)cleanUp();
        } catch (nb::python_error& e) {
            // PyErr_WriteUnraisable reports the interpreter's current error, so the caught one has
            // to be put back first.
            e.restore();
            PyErr_WriteUnraisable(obj_.ptr());
        }
    }
    // The wrapped object's address is used, not the wrapper's: two GcPyItem around one object have
    // the same ID, and it equals what id() gives for that object in CPython. Python callers can
    // therefore pass id() values as allIDs_ to _AddItem.
    std::uintptr_t _itemID() const noexcept override { return reinterpret_cast<std::uintptr_t>(obj_.ptr()); }

private:
    nb::object obj_;
};

// Takes its own reference to the object; None is wrapped like any other object.
std::shared_ptr<_ILcTLBTask> GcItemOf(h obj_) {
    return std::make_shared<GcPyItem>(nb::borrow(obj_));
}

// An entry whose item is not a GcPyItem has no Python object behind it and shows as None.
nb::object GcHeldObject(const _LcMonGCItem& item_) {
    const auto* py = dynamic_cast<const GcPyItem*>(item_.item().get());
    return py != nullptr ? py->object() : nb::none();
}

// None counts as an empty list. The values are cut to the unsigned type _itemID() returns, so that
// both sides compare as the same number.
std::vector<std::uintptr_t> GcIDsOf(h ids_) {
    std::vector<std::uintptr_t> ids;
    if (ids_.is_none())
        return ids;
    for (h id : ids_)
        ids.push_back(static_cast<std::uintptr_t>(_PyLongAsUnsignedLongLongMask(id)));
    return ids;
}

// Filled by _BindLcMonGC; GcItemFace needs it, so the binding has to run before the first entry is
// shown to Python.
_PyProcessRef gcItemClass;

// The store's entries are moved about by its steps, so an entry's face carries a copy.
nb::object GcItemFace(const _LcMonGCItem& item_) {
    // Constructing with None leaves the face empty, and the next step attaches the copy. IncAge()
    // on such a face works on that copy, not on the entry inside the store.
    const nb::object face = gcItemClass.Get()(nb::none());
    _AttachCpp(face, std::make_shared<_LcMonGCItem>(item_));
    return face;
}

// A face is empty when Python made it with None, or when a subclass skipped __init__; using it
// raises TypeError instead of dereferencing null.
std::shared_ptr<_LcMonGCItem> GcItemOrRaise(h self_) {
    std::shared_ptr<_LcMonGCItem> item = _CppOf<_LcMonGCItem>(self_);
    if (!item)
        throw nb::type_error("_LcMonGCItem: no entry");
    return item;
}

std::shared_ptr<_LcMonGC> GcOrRaise(h self_) {
    std::shared_ptr<_LcMonGC> gc = _CppOf<_LcMonGC>(self_);
    if (!gc)
        throw nb::type_error("_LcMonGC: no store");
    return gc;
}

}  // namespace

// The none() marks let None reach CreateBlock and CreateCeaseBlock, which do their own conversion.
_PyAttrs _LcMonitorBlockAttrs() {
    return {
        {"_mainTLB", _PyProperty([](h self) { return BlockFace(BlocksMonitorOf(self)->_mainTLB()); })},
        {"_isCurThreadAttachedToFW",
         _PyProperty([](h self) { return nb::bool_(BlocksMonitorOf(self)->_isCurThreadAttachedToFW()); })},
        {"_GetCurrentTLB", _PyMethod("_GetCurrentTLB", [](h self) { return BlockFace(BlocksMonitorOf(self)->_GetCurrentTLB()); })},
        {"_CreateTLB", _PyMethod("_CreateTLB", &CreateBlock, nb::arg("tskInst_").none(), nb::arg("tskBadg_").none(),
                                 nb::arg("xcard_").none(), nb::arg("bUTask_").none())},
        {"_CreateCeaseTLB", _PyMethod("_CreateCeaseTLB", &CreateCeaseBlock, nb::arg("tskID_").none(),
                                      nb::arg("md_").none(), nb::arg("bEnding_").none())},
    };
}

void _BindLcMonGC(nb::module_& m_) {
    // _LcMonGCItem(item_) holds item_ at age 0; made with None by the store's own faces.
    _PyAttrs itemAttrs = {
        {"__init__", _PyMethod("__init__", [](h self, h item) {
             if (!item.is_none())
                 _AttachCpp(self, std::make_shared<_LcMonGCItem>(GcItemOf(item)));
         }, nb::arg("item_").none())},
        {"item", _PyProperty([](h self) { return GcHeldObject(*GcItemOrRaise(self)); })},
        {"itemID", _PyProperty([](h self) { return nb::int_(GcItemOrRaise(self)->itemID()); })},
        {"itemAge", _PyProperty([](h self) { return nb::int_(GcItemOrRaise(self)->itemAge()); })},
        {"IncAge", _PyMethod("IncAge", [](h self) { GcItemOrRaise(self)->IncAge(); })},
        {"__eq__", _PyMethod("__eq__", [](h self, h rhs) -> nb::object {
             // The right side is looked at first: compared with something that holds no entry,
             // NotImplemented goes back and Python falls back to its own rules, so a face == 5 is
             // False. As __hash__ is None, faces cannot be dict keys or set members.
             const std::shared_ptr<_LcMonGCItem> other = _CppOf<_LcMonGCItem>(rhs);
             return other ? nb::object(nb::bool_(*GcItemOrRaise(self) == *other)) : nb::borrow(Py_NotImplemented);
         }, nb::arg("rhs_").none())},
        {"__hash__", nb::none()},
    };
    (void)gcItemClass.BindOnce(_MakePyClass(m_, {.name = "_LcMonGCItem", .bases = nb::tuple(), .attrs = std::move(itemAttrs)}));

    _PyAttrs gcAttrs = {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<_LcMonGC>()); })},
        {"CleanUpItems", _PyMethod("CleanUpItems", [](h self, h items) {
             // Every object is wrapped before the store is called, so an iteration that raises
             // halfway leaves the store as it was. None still calls the store, with an empty list.
             std::vector<std::shared_ptr<_ILcTLBTask>> held;
             if (!items.is_none())
                 for (h obj : items)
                     held.push_back(GcItemOf(obj));
             GcOrRaise(self)->CleanUpItems(held);
         }, nb::arg("lstItems_").none())},
        {"_AddItem", _PyMethod("_AddItem", [](h self, h item, h allIDs) -> nb::object {
             // The pointer refers to an entry inside the store, so GcItemFace copies it at once,
             // before another step can move it. Null becomes None.
             const _LcMonGCItem* added = GcOrRaise(self)->_AddItem(GcItemOf(item), GcIDsOf(allIDs));
             return added != nullptr ? GcItemFace(*added) : nb::none();
         }, nb::arg("item_").none(), nb::arg("allIDs_").none())},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { GcOrRaise(self)->CleanUp(); })},
        // The entries in insertion order, None once released.
        {"_items", _PyProperty([](h self) -> nb::object {
             // A released store gives None, while one that is merely empty gives []. The list is a
             // snapshot, and changing it does not change the store.
             const std::vector<_LcMonGCItem>* items = GcOrRaise(self)->_items();
             if (items == nullptr)
                 return nb::none();
             nb::list faces;
             for (const _LcMonGCItem& e : *items)
                 faces.append(GcItemFace(e));
             return faces;
         })},
    };
    (void)_MakePyClass(m_, {.name = "_LcMonGC", .bases = nb::tuple(), .attrs = std::move(gcAttrs)});
}

}  // namespace velmor
