// The Python class _TaskEmblem over the C++ emblem, with its thirty queries as tables.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstdint>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using T = _TaskEmblem;
using M = _ETaskEmblemMiscInfo;

// Filled once by _BindTaskEmblem and read through _TaskEmblemClass, so every user in this process
// module gets the same class object.
_PyProcessRef emblemClass;

// The strict counterpart of _TaskEmblemOf: the bound methods and queries come through here, so an
// object that carries no emblem gives a Python error instead of a null pointer to follow.
std::shared_ptr<T> EmblemOf(h self_) {
    return _FwObjectOrRaise<T>(self_, "_TaskEmblem");
}

// Turns a C++ value into the member of the Python enumeration registered for E. The lookup takes a
// signed number, hence the cast, and _PyChecked passes on a failed lookup as an exception.
template <class E>
nb::object MemberOf(std::uint64_t value_) {
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<E>::Get(), static_cast<long long>(value_)));
}

// Keeps an absent value apart from zero: nullopt becomes None, while 0 is looked up as a member
// like any other number.
nb::object OptionalMember(PyObject* cls_, std::optional<long long> value_) {
    if (!value_)
        return nb::none();
    return _PyChecked(_PyEnumFromValue(cls_, *value_));
}

// Accepts None explicitly and also defaults to it, so an omitted argument and a passed None look
// the same to the bound function.
nb::arg_v Any(const char* name_) {
    return nb::arg(name_).none() = nb::none();
}

// None is let through here and only judged later by _PyTruth in InitEmblem, so the caller may pass
// an arbitrary Python object as a flag.
nb::arg_v Flag(const char* name_) {
    return nb::arg(name_).none() = false;
}

// The body of __init__, with two ways to fill the emblem: from the single arguments when cloneBy_
// is None, otherwise from cloneBy_ alone. In the second case the other arguments are not looked
// at, not even for their truth value.
void InitEmblem(h self_, h taskName_, h taskID_, h threadUID_, h taskType_, h trMask_, h threadNID_, h fwsID_,
                h bEnclHThrd_, h bEnclSThrd_, h bAEnclHThrd_, h bXQ_, h bIQ_, h bRcTask_, h cloneBy_) {
    auto emblem = std::make_shared<T>();
    // Attached before it is filled, so if a truth test or _Construct throws, the Python object
    // already carries this emblem.
    _AttachFwObject(self_, emblem);
    if (cloneBy_.is_none()) {
        emblem->_Construct({.taskName = taskName_,
                            .taskID = taskID_,
                            .threadUID = threadUID_,
                            .taskType = taskType_,
                            .trMask = trMask_,
                            .threadNID = threadNID_,
                            .fwsID = fwsID_,
                            .bEnclHThrd = _PyTruth(bEnclHThrd_),
                            .bEnclSThrd = _PyTruth(bEnclSThrd_),
                            .bAEnclHThrd = _PyTruth(bAEnclHThrd_),
                            .bXQ = _PyTruth(bXQ_),
                            .bIQ = _PyTruth(bIQ_),
                            .bRcTask = _PyTruth(bRcTask_)});
        return;
    }
    // An object of another class is not rejected here: it goes to _CopyFrom as null. The instance
    // test can run Python code and fail, so its status is checked before it is compared with 1.
    if (_PyCheckedStatus(PyObject_IsInstance(cloneBy_.ptr(), _TaskEmblemClass().ptr())) != 1) {
        emblem->_CopyFrom(nullptr);
        return;
    }
    // An instance of the class can still carry no C++ emblem, for example when it was made by
    // __new__ without __init__. A fresh emblem that was cleaned up then serves as the source,
    // which keeps this case apart from the null passed for a foreign object.
    std::shared_ptr<T> source = _TaskEmblemOf(cloneBy_);
    if (!source) {  // never initialised: an invalid source
        source = std::make_shared<T>();
        source->CleanUp();
    }
    emblem->_CopyFrom(source.get());
}

// ---- The queries, written once as tables.

struct _TypeQuery {
    const char* name;
    bool (*pred)(_ETaskType);
};
// The predicates come from the task vocabulary and overlap on purpose. For eMainXTaskThread (214),
// isCoreThread, isXTaskThread and isMainXTaskThread are all true and the other seven are false.
constexpr _TypeQuery kTypeQueries[] = {
    {"isCCoreThread", &IsCCoreThread}, {"isCoreThread", &IsCoreThread},     {"isCoreTask", &IsCoreTask},
    {"isFwHub", &IsFwHub},             {"isFwHubThread", &IsFwHubThread},   {"isFwHubTask", &IsFwHubTask},
    {"isXTaskThread", &IsXTaskThread}, {"isMainXTaskThread", &IsMainXTaskThread},
    {"isXTaskTask", &IsXTaskTask},     {"isMainXTaskTask", &IsMainXTaskTask}};

struct _MiscQuery {
    const char* name;
    const char* staticName;  // the static test of _EMiscInfo
    M flag;
};
// Each row is used twice: AddQueries makes the instance property from name, and BindMiscInfo makes
// the static mask test from staticName. The two names may differ by more than the first letter, as
// in isSupportingExternalQueue and IsSupportingExtQueue.
constexpr _MiscQuery kMiscQueries[] = {
    {"isRcTask", "IsRcTask", M::ebfRcTask},
    {"isEnclosingPyThread", "IsEnclosingPyThread", M::ebfEnclPyThrd},
    {"isEnclosingStartupThread", "IsEnclosingStartupThread", M::ebfEnclStartupThrd},
    {"isAutoEnclosed", "IsAutoEnclosed", M::ebfAutoEnclPyThrd},
    {"isSupportingExternalQueue", "IsSupportingExtQueue", M::ebfExtQueueSupport},
    {"isSupportingInternalQueue", "IsSupportingIntQueue", M::ebfIntQueueSupport}};

struct _RightQuery {
    const char* name;
    bool (*pred)(std::uint64_t);
};
// The predicates get the whole mask rather than one flag, since some combine or negate bits. For
// the mask 0x4000 only HasAppTaskRight answers true, because 0x8000 is not set.
constexpr _RightQuery kRightQueries[] = {
    {"hasCoreTaskRight", &HasCoreTaskRight},
    {"hasAppTaskRight", &HasAppTaskRight},
    {"hasXTaskTaskRight", &HasXTaskTaskRight},
    {"hasErrorObserverTaskRight", &HasErrorObserverTaskRight},
    {"hasDieXcpTargetTaskRight", &HasDieXcpTargetTaskRight},
    {"hasDieExceptionDelegateTargetTaskRight", &HasDieExceptionDelegateTargetTaskRight},
    {"hasForeignErrorListnerTaskRight", &HasForeignErrorListnerTaskRight}};

struct _ValueQuery {
    const char* name;
    // A pointer to a const member function of the emblem; AddQueries calls it and converts the
    // resulting log value to a Python object.
    _LogValue (T::*read)() const;
};
constexpr _ValueQuery kValueQueries[] = {
    {"fwSID", &T::fwSID}, {"dtaskUID", &T::dtaskUID}, {"threadUID", &T::threadUID}, {"threadNID", &T::threadNID}};

// Wraps a reader of the C++ emblem as a read-only style property. The emblem is looked up anew at
// each access, and the temporary shared pointer keeps it alive until the reader has returned.
template <class Read>
_PyAttr TaskemblemQuery(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*EmblemOf(self)); })};
}

// Turns the tables into properties. Each lambda copies just the field it needs from its row, so a
// new query of a known kind takes only a new table row.
void AddQueries(_PyAttrs& attrs_) {
    attrs_.push_back(TaskemblemQuery("isValid", [](const T& e) { return e.isValid(); }));
    for (const _TypeQuery& q : kTypeQueries)
        attrs_.push_back(TaskemblemQuery(q.name, [pred = q.pred](const T& e) { return e.IsOfType(pred); }));
    attrs_.push_back(TaskemblemQuery("isDrivingXTask", [](const T& e) { return e.isDrivingXTask(); }));
    for (const _MiscQuery& q : kMiscQueries)
        attrs_.push_back(TaskemblemQuery(q.name, [flag = q.flag](const T& e) { return e.HasMiscInfo(flag); }));
    for (const _RightQuery& q : kRightQueries)
        attrs_.push_back(TaskemblemQuery(q.name, [pred = q.pred](const T& e) { return e.HasRight(pred); }));
    for (const _ValueQuery& q : kValueQueries)
        attrs_.push_back(TaskemblemQuery(q.name, [read = q.read](const T& e) { return _PyObjectOf((e.*read)()); }));
    attrs_.push_back(TaskemblemQuery("dtaskName", [](const T& e) { return e.dtaskName(); }));
}

// The stored type and masks as members, readable for diagnosis.
void AddPrivateFields(_PyAttrs& attrs_) {
    // Moves an optional mask to the signed type that OptionalMember takes, without turning a
    // missing mask into 0.
    const auto asInt = [](std::optional<std::uint64_t> v_) -> std::optional<long long> {
        if (!v_)
            return std::nullopt;
        return static_cast<long long>(*v_);
    };
    // The name is what Python's private name mangling makes of __t inside the class _TaskEmblem;
    // the two masks below follow the same pattern.
    attrs_.push_back(TaskemblemQuery("_TaskEmblem__t", [](const T& e) {
        const std::optional<_ETaskType> t = e.taskType();
        return OptionalMember(_PyEnumClass<_ETaskType>::Get(),
                              t ? std::optional<long long>(static_cast<long long>(*t)) : std::nullopt);
    }));
    attrs_.push_back(TaskemblemQuery("_TaskEmblem__bm", [asInt](const T& e) {
        return OptionalMember(_PyEnumClass<M>::Get(), asInt(e.miscInfoMask()));
    }));
    attrs_.push_back(TaskemblemQuery("_TaskEmblem__rm", [asInt](const T& e) {
        return OptionalMember(_PyEnumClass<_ETaskRightFlag>::Get(), asInt(e.rightsMask()));
    }));
}

// Builds the enumeration together with its static helpers, which must be collected first because
// the class is made in one call. The dotted qualname shows it as nested, and _BindTaskEmblem
// stores the result as a class attribute.
nb::object BindMiscInfo(nb::module_& m_) {
    _PyAttrs attrs;
    for (const _MiscQuery& q : kMiscQueries)
        attrs.push_back(_PyStaticAttr(
            q.staticName, [flag = q.flag](h mask) { return _EBitMask::IsEnumBitFlagSet(mask, MemberOf<M>(static_cast<std::uint64_t>(flag))); },
            nb::arg("eInfoBitMask_").none()));
    // The member is looked up at each call, not while the enumeration that owns it is still being
    // built.
    attrs.push_back(_PyStaticAttr("DefaultMask", [] { return MemberOf<M>(static_cast<std::uint64_t>(M::ebfNone)); }));
    attrs.push_back(_PyStaticAttr(
        "AddInfoBitFlag", [](h mask, h flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
        nb::arg("eInfoBitMask_").none(), nb::arg("eInfoBitFlag_").none()));
    return _BindPyEnum<M>(m_, {.name = "_EMiscInfo",
                               .base = _FwIntFlagClass(),
                               .members = _EnumTable<M>::entries,
                               .attrs = std::move(attrs),
                               .unique = true,
                               .qualname = "_TaskEmblem._EMiscInfo"});
}

}  // namespace

nb::handle _TaskEmblemClass() {
    return emblemClass.GetOrImport(kTaskEmblemModule);
}

// The lenient lookup: an invalid handle and None are answered before _FwObjectOf is asked, and the
// caller has to test the result for null.
std::shared_ptr<_TaskEmblem> _TaskEmblemOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_TaskEmblem>(obj_);
}

nb::object _PyTaskEmblemOf(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return _FaceOf(emblem_, _TaskEmblemClass());
}

void _BindTaskEmblem(nb::module_& m_) {
    // Braced initialisers run from left to right, so _EMiscInfo is bound before the methods. The
    // default of trMask_ is fetched right here, once, so the Python class of _ETaskRightFlag must
    // be obtainable at binding time. All arguments of __init__ are keyword-only.
    _PyAttrs attrs = {
        {"_EMiscInfo", BindMiscInfo(m_)},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitEmblem, nb::kw_only(), Any("taskName_"), Any("taskID_"),
                               Any("threadUID_"), Any("taskType_"),
                               nb::arg("trMask_").none() = MemberOf<_ETaskRightFlag>(
                                   static_cast<std::uint64_t>(_ETaskRightFlag::eAppTask)),
                               Any("threadNID_"), Any("fwsID_"), Flag("bEnclHThrd_"), Flag("bEnclSThrd_"),
                               Flag("bAEnclHThrd_"), Flag("bXQ_"), Flag("bIQ_"), Flag("bRcTask_"), Any("cloneBy_"))},
        {"_UpdateRuntimeIDs", _PyMethod(
                                  "_UpdateRuntimeIDs",
                                  [](h self, h threadUID, h threadNID) { EmblemOf(self)->_UpdateRuntimeIDs(threadUID, threadNID); },
                                  Any("threadUID_"), Any("threadNID_"))},
        {"_Clone", _PyMethod("_Clone", [](h self) { return _PyTaskEmblemOf(EmblemOf(self)->_Clone()); })},
        _PyHookAttr(
            "_ToString",
            [](h self, h bCompact, h bExcludeUID) { return EmblemOf(self)->_ToText(_PyTruth(bCompact), _PyTruth(bExcludeUID)); },
            nb::arg("bCompact_").none() = true, nb::arg("bExcludeUID_").none() = true),
        _PyHookAttr("_CleanUp", [](h self) { EmblemOf(self)->_CleanUp(); })};
    // Both calls append to the list and must precede _MakePyClass, which takes the list over by
    // move.
    AddQueries(attrs);
    AddPrivateFields(attrs);
    (void)emblemClass.BindOnce(_MakePyClass(
        m_, {.name = "_TaskEmblem", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
