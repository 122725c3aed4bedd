#include "velmorrte/support/pykit/face.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/class_life.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/fork_reset.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

// Orders binding, unbinding and taking a reference: a face whose carrier is being
// destroyed is never revived. Held only around pointer work, never while calling Python.
// The file's locks in the one lock order: docs/lock-order.md.
std::mutex facesMutex;

// A free-threaded build's hold of facesMutex. With the GIL, binding and unbinding run
// attached (a carrier is made and destroyed by the host), which orders them already;
// every message binds and unbinds a face, so the two task threads would pass one lock.
#ifdef Py_GIL_DISABLED
using _FacesHold = std::lock_guard<std::mutex>;
#else
struct _FacesHold {
    explicit _FacesHold(std::mutex&) noexcept { assert(PyThreadState_GetUnchecked() != nullptr); }
};
#endif

// The C++ hook bodies; their classes live for the process, and so do they.
std::shared_mutex hookBodiesMutex;
std::unordered_set<PyObject*>& HookBodies() {
    static auto* bodies = new std::unordered_set<PyObject*>();
    return *bodies;
}

// Answers per class and hook name, valid while the class keeps its version tag: the
// host gives a class a new tag when its attributes change, and never reuses one. A
// method body in a class whose instances keep a dictionary stands only while the
// instance holds no attribute of that name; a data descriptor stands before it.
enum class _EHookFound : unsigned char { eNone, eBody, eShadowableBody, eOverride };
struct _OverrideAnswer {
    unsigned int versionTag;
    _EHookFound found;
};
std::shared_mutex overridesMutex;
[[maybe_unused]] const bool faceLocksForkReset =
    (_ResetInForkedChild(facesMutex), _ResetInForkedChild(hookBodiesMutex), _ResetInForkedChild(overridesMutex), true);

// Ordered by class, then name; looked up by a view of the name, so that a hot caller's
// question allocates nothing.
struct _OverrideKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const std::pair<PyTypeObject*, A>& a_, const std::pair<PyTypeObject*, B>& b_) const noexcept {
        if (a_.first != b_.first)
            return std::less<PyTypeObject*>()(a_.first, b_.first);
        return std::string_view(a_.second) < std::string_view(b_.second);
    }
};
using _OverrideAnswers = std::map<std::pair<PyTypeObject*, std::string>, _OverrideAnswer, _OverrideKeyLess>;

_OverrideAnswers& OverrideAnswers() {
    static auto* answers = new _OverrideAnswers();
    return *answers;
}

void ForgetClassAnswers(PyTypeObject* type_) noexcept {
    std::unique_lock lock(overridesMutex);
    _OverrideAnswers& answers = OverrideAnswers();
    auto it = answers.lower_bound(std::pair<PyTypeObject*, std::string_view>(type_, std::string_view()));
    while (it != answers.end() && it->first.first == type_)
        it = answers.erase(it);
}
[[maybe_unused]] const bool overridesForgotten = (_PyOnClassDeath(&ForgetClassAnswers), true);


bool IsHookBody(PyObject* fn_) {
    std::shared_lock lock(hookBodiesMutex);
    return HookBodies().contains(fn_);
}

// Whether the class answers attribute reads with a __getattribute__ of its own: it
// may then answer any name its own way.
bool OwnsAttributeReads(PyTypeObject* type_) {
    if (type_->tp_getattro == PyObject_GenericGetAttr)
        return false;
    const nb::object found = nb::steal(_PyType_LookupRef(type_, _PyName("__getattribute__").ptr()));
    return found.is_valid() && !Py_IS_TYPE(found.ptr(), &PyWrapperDescr_Type);
}

bool InstancesKeepDict(PyTypeObject* type_) {
    return type_->tp_dictoffset != 0 || (type_->tp_flags & Py_TPFLAGS_MANAGED_DICT) != 0;
}

_EHookFound LookUpHook(PyTypeObject* type_, const char* name_) {
    nb::str name(name_);
    nb::object found = nb::steal(_PyType_LookupRef(type_, name.ptr()));
    if (!found.is_valid())
        return _EHookFound::eNone;
    if (!IsHookBody(found.ptr()) || OwnsAttributeReads(type_))
        return _EHookFound::eOverride;
    const bool bDataDescriptor = Py_TYPE(found.ptr())->tp_descr_set != nullptr;
    return InstancesKeepDict(type_) && !bDataDescriptor ? _EHookFound::eShadowableBody : _EHookFound::eBody;
}

// Stops the walk at the first value: one is enough to tell the room is not empty.
int NoteVisited(PyObject*, void* seen_) {
    *static_cast<bool*>(seen_) = true;
    return 1;
}

// Whether obj_ keeps its attributes in the host's managed room and holds none there; asked
// without making its dictionary, which would end the host's fast reads of its attributes.
bool ManagedRoomEmpty(PyObject* obj_) {
    if (!PyType_HasFeature(Py_TYPE(obj_), Py_TPFLAGS_MANAGED_DICT))
        return false;
    bool seen = false;
    (void)PyObject_VisitManagedDict(obj_, NoteVisited, &seen);
    return !seen;
}

// Whether obj_'s own dictionary holds name_ (a host string), which then stands before
// its class's method.
// The instance's own dictionary while it holds anything; null otherwise.
nb::object FilledDictOf(PyObject* obj_) {
    nb::object dict = nb::steal(PyObject_GenericGetDict(obj_, nullptr));
    if (!dict.is_valid()) {
        PyErr_Clear();  // no dictionary after all: nothing stands before the class's
        return {};
    }
    return PyDict_GET_SIZE(dict.ptr()) == 0 ? nb::object() : dict;
}

bool DictHolds(const nb::object& dict_, PyObject* name_) {
    PyObject* held = nullptr;
    if (_PyCheckedStatus(PyDict_GetItemRef(dict_.ptr(), name_, &held)) == 0)
        return false;
    Py_DECREF(held);
    return true;
}

bool InstanceHolds(PyObject* obj_, PyObject* name_) {
    const nb::object dict = FilledDictOf(obj_);
    return dict.is_valid() && DictHolds(dict, name_);
}

// The name is made only for a dictionary that holds anything: most hold nothing.
bool InstanceHolds(PyObject* obj_, const char* name_) {
    const nb::object dict = FilledDictOf(obj_);
    return dict.is_valid() && DictHolds(dict, nb::str(name_).ptr());
}

// The class's answer about obj_ itself: a body its own attribute shadows is overridden.
_EHookFound InstanceHook(PyObject* obj_, _EHookFound classFound_, const char* name_) {
    if (classFound_ != _EHookFound::eShadowableBody)
        return classFound_;
    return InstanceHolds(obj_, name_) ? _EHookFound::eOverride : _EHookFound::eBody;
}

// The names of kept answers, numbered as first asked; each a copy kept for the process,
// since a caller may pass a temporary's text. Numbers beyond the room are not kept.
constexpr std::size_t kKnownHookNames = 1024;
std::atomic<const char*> knownHookNames[kKnownHookNames];
std::mutex hookNamesMutex;  // guards the map below and the count; taken only to learn a name
std::size_t knownHookNameCount = 0;
std::unordered_map<std::string, std::size_t>& HookNameNumbers() {
    static auto* numbers = new std::unordered_map<std::string, std::size_t>();
    return *numbers;
}
[[maybe_unused]] const bool hookNamesForkReset = (_ResetInForkedChild(hookNamesMutex), true);

// The number of name_, or kKnownHookNames when there is no room left.
std::size_t HookNameNumber(const char* name_) {
    std::lock_guard lock(hookNamesMutex);
    auto [it, fresh] = HookNameNumbers().try_emplace(name_, knownHookNameCount);
    if (!fresh)
        return it->second;
    if (knownHookNameCount == kKnownHookNames) {
        HookNameNumbers().erase(it);
        return kKnownHookNames;
    }
    knownHookNames[knownHookNameCount++].store(it->first.c_str(), std::memory_order_release);  // the node stays
    return it->second;
}

// The latest answers in front of the shared map, shared by all threads: one word each
// (version tag << 32 | name number << 2 | answer), in pairs chosen by the tag and the
// name's address. A hit reads a word and the name's text, with no lock and no per-thread
// table. As for _PySlotName: each word is written and read whole, a lost or displaced
// answer only costs a look-up, and the host never gives two classes, nor one class twice,
// the same tag, so a word under the tag a class has now is that class's. The text is
// compared, not the address: a temporary's text may sit where another's did.
constexpr std::size_t kKnownHookPairs = 512;
std::atomic<std::uint64_t> knownHooks[2 * kKnownHookPairs];

std::atomic<std::uint64_t>* KnownHookPair(unsigned int tag_, const char* name_) noexcept {
    const auto key = (std::uint64_t{tag_} * 0x9E3779B97F4A7C15ULL) ^ (reinterpret_cast<std::uintptr_t>(name_) >> 2);
    return knownHooks + 2 * ((key ^ (key >> 29)) % kKnownHookPairs);
}

// The answer kept in word_ for name_, if the word holds name_'s.
std::optional<_EHookFound> KnownAnswer(std::uint64_t word_, const char* name_) noexcept {
    const char* known = knownHookNames[(word_ >> 2) % kKnownHookNames].load(std::memory_order_acquire);
    if (known == nullptr || std::strcmp(known, name_) != 0)  // the library's vector compare
        return std::nullopt;
    return static_cast<_EHookFound>(word_ & 3);
}

void RememberHook(unsigned int tag_, const char* name_, _EHookFound found_) {
    if (tag_ == 0)
        return;
    const std::size_t number = HookNameNumber(name_);
    if (number == kKnownHookNames)
        return;
    // The newest answer first, the one before it kept beside it.
    std::atomic<std::uint64_t>* pair = KnownHookPair(tag_, name_);
    pair[1].store(pair[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
    pair[0].store(std::uint64_t{tag_} << 32 | std::uint64_t{number} << 2 | static_cast<std::uint64_t>(found_),
                  std::memory_order_relaxed);
}

// The answer as the process knows it, kept while the class keeps tag_ (0: not kept).
_EHookFound SharedTypeHook(PyTypeObject* type_, unsigned int tag_, const char* name_) {
    if (tag_ != 0) {
        std::shared_lock lock(overridesMutex);
        const auto it = OverrideAnswers().find(std::pair<PyTypeObject*, std::string_view>(type_, name_));
        if (it != OverrideAnswers().end() && it->second.versionTag == tag_)
            return it->second.found;
    }
    const _EHookFound found = LookUpHook(type_, name_);
    if (tag_ != 0 && _PyWatchClassLife(type_)) {
        std::unique_lock lock(overridesMutex);
        OverrideAnswers().insert_or_assign(std::pair<PyTypeObject*, std::string>(type_, name_), _OverrideAnswer{tag_, found});
    }
    return found;
}

_EHookFound TypeHook(PyTypeObject* type_, const char* name_) {
    // The tag as it stands: a class asked before has one until it changes.
    const unsigned int seen = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    const std::atomic<std::uint64_t>* pair = KnownHookPair(seen, name_);
    for (int i = 0; seen != 0 && i < 2; ++i)
        if (const std::uint64_t word = pair[i].load(std::memory_order_relaxed); word >> 32 == seen)
            if (const std::optional<_EHookFound> known = KnownAnswer(word, name_))
                return *known;
    const unsigned int tag = _PyClassVersionTag(type_);
    const _EHookFound found = SharedTypeHook(type_, tag, name_);
    RememberHook(tag, name_, found);
    return found;
}

bool ObjectOverrides(PyObject* obj_, const char* name_) {
    return InstanceHook(obj_, TypeHook(Py_TYPE(obj_), name_), name_) == _EHookFound::eOverride;
}

// The face's bound override of name_, or a null object. Needs an attached thread.
nb::object OverrideOf(const _PyFace& face_, const char* name_) {
    nb::object face = nb::steal(face_.AcquireRef());
    if (!face.is_valid() || !ObjectOverrides(face.ptr(), name_))
        return {};
    return _PyChecked(PyObject_GetAttrString(face.ptr(), name_));
}

}  // namespace

unsigned int _PyAssignClassVersionTag(PyTypeObject* type_) {
    return PyUnstable_Type_AssignVersionTag(type_) != 0 ? __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE) : 0;
}

void _PyFace::Bind(_object* face_, const void* token_) noexcept {
#ifdef Py_GIL_DISABLED
    PyUnstable_EnableTryIncRef(face_);
#endif
    const _FacesHold hold(facesMutex);
    this->face_.store(face_, std::memory_order_release);
    this->token_.store(token_, std::memory_order_release);
}

void _PyFace::Unbind(const void* token_) noexcept {
    // A carrier binds once, before it can go away, so a binding that is not its own now
    // never becomes its own: it is told without the lock (most carriers' objects were
    // bound again later, or never).
    if (this->token_.load(std::memory_order_acquire) != token_)
        return;
    const _FacesHold hold(facesMutex);
    if (this->token_.load(std::memory_order_relaxed) != token_)
        return;
    face_.store(nullptr, std::memory_order_release);
    this->token_.store(nullptr, std::memory_order_release);
}

_object* _PyFace::AcquireRef() const noexcept {
#ifdef Py_GIL_DISABLED
    std::lock_guard lock(facesMutex);
    PyObject* face = face_.load(std::memory_order_acquire);
    return face != nullptr && PyUnstable_TryIncRef(face) != 0 ? face : nullptr;
#else
    // With the GIL the attached caller excludes the face's destruction, which runs attached
    // too: only a free-threaded build needs the lock to keep the face's memory meanwhile.
    // The host's own try for this build, in line: the call cost more than the test.
    PyObject* face = face_.load(std::memory_order_acquire);
    if (face == nullptr || Py_REFCNT(face) <= 0)
        return nullptr;
    return Py_NewRef(face);
#endif
}

void _RegisterPyHookBody(nb::handle fn_) {
    std::unique_lock lock(hookBodiesMutex);
    if (HookBodies().insert(fn_.ptr()).second)
        fn_.inc_ref();  // kept with the classes that hold it
}

bool _PyIsHookBody(nb::handle fn_) {
    return IsHookBody(fn_.ptr());
}

bool _PyTakesHookBody(nb::handle obj_, const char* name_) {
    return InstanceHook(obj_.ptr(), TypeHook(Py_TYPE(obj_.ptr()), name_), name_) == _EHookFound::eBody;
}

_EPyHookTake _PyClassHookTake(nb::handle obj_, const char* name_) {
    return _PyTypeHookTake(Py_TYPE(obj_.ptr()), name_);
}

_EPyHookTake _PyTypeHookTake(PyTypeObject* type_, const char* name_) {
    switch (TypeHook(type_, name_)) {
        case _EHookFound::eBody: return _EPyHookTake::eBody;
        case _EHookFound::eShadowableBody: return _EPyHookTake::eUnlessInstanceHolds;
        case _EHookFound::eNone:
        case _EHookFound::eOverride: break;
    }
    return _EPyHookTake::eOther;
}

bool _PyInstanceHolds(nb::handle obj_, nb::handle name_) {
    return InstanceHolds(obj_.ptr(), name_.ptr());
}

bool _PyInstanceHoldsNothing(nb::handle obj_) {
    return ManagedRoomEmpty(obj_.ptr());
}

bool _PyClassTakesHookBody(nb::handle cls_, const char* name_) {
    if (!PyType_Check(cls_.ptr()))
        return false;
    const _EHookFound found = TypeHook(reinterpret_cast<PyTypeObject*>(cls_.ptr()), name_);
    return found == _EHookFound::eBody || found == _EHookFound::eShadowableBody;
}

nb::object _PyNewForHookInit(nb::handle cls_) {
    if (!PyType_Check(cls_.ptr()) || Py_TYPE(cls_.ptr()) != &PyType_Type)
        return {};
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    if (type->tp_new != PyBaseObject_Type.tp_new || !_PyClassTakesHookBody(cls_, "__init__"))
        return {};
    const nb::object noArgs = _PyChecked(PyTuple_New(0));
    return _PyChecked(type->tp_new(type, noArgs.ptr(), nullptr));
}

nb::object _PyOverrideOf(const _PyFace& face_, const char* name_) {
    return face_.IsBound() ? OverrideOf(face_, name_) : nb::object();
}

bool _PyHasOverride(const _PyFace& face_, const char* name_) {
    if (!face_.IsBound())
        return false;
    _AttachScope attached;
    return attached.canRun() && OverrideOf(face_, name_).is_valid();
}

bool _PyRunOverride(const _PyFace& face_, const char* name_) {
    if (!face_.IsBound())
        return false;
    _AttachScope attached;
    if (!attached.canRun())
        return false;
    nb::object hook = OverrideOf(face_, name_);
    if (!hook.is_valid())
        return false;
    (void)_PyChecked(PyObject_CallNoArgs(hook.ptr()));  // a hook's answer plays no part
    return true;
}

std::optional<std::optional<std::string>> _PyRunTextOverride(const _PyFace& face_, const char* name_) {
    if (!face_.IsBound())
        return std::nullopt;
    _AttachScope attached;
    if (!attached.canRun())
        return std::nullopt;
    nb::object hook = OverrideOf(face_, name_);
    if (!hook.is_valid())
        return std::nullopt;
    nb::object text = _PyChecked(PyObject_CallNoArgs(hook.ptr()));
    if (!PyUnicode_Check(text.ptr()))
        return std::optional<std::string>();
    return std::optional<std::string>(_PyText(text));
}

}  // namespace velmor
