#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/payload_memo.hpp"

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/held_alone.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include <cassert>

namespace nb = nanobind;

namespace velmor {

struct _FwCargo::_AdoptTag {};

namespace {

// The host's critical section over a container's mutex for its scope, suspended by the
// host while its thread waits as any of its sections is; nothing on a build with the
// interpreter lock.
class _CargoSection {
public:
    explicit _CargoSection(PyMutex& mtx_) noexcept {
#ifdef Py_GIL_DISABLED
        PyCriticalSection_BeginMutex(&section_, &mtx_);
#else
        (void)mtx_;
#endif
    }
    ~_CargoSection() {
#ifdef Py_GIL_DISABLED
        PyCriticalSection_End(&section_);
#endif
    }
    _CargoSection(const _CargoSection&) = delete;
    _CargoSection& operator=(const _CargoSection&) = delete;

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
#endif
};

}  // namespace

_FwCargo::_FwCargo(nb::handle cont_, bool bSkipSerDes_) : bSkipSerDes_(bSkipSerDes_) {
    if (!cont_.is_valid())
        return;
    if (cont_.is_none())
        d_ = nb::dict();
    else if (PyDict_Check(cont_.ptr()))
        d_ = _PyChecked(PyDict_Copy(cont_.ptr()));
    held_.store(d_.is_valid(), std::memory_order_release);
}

// No other thread knows the container while it is made.
_FwCargo::_FwCargo(const _AdoptTag&, nb::dict dict_, bool bSkipSerDes_, bool bBorrowed_) noexcept
    : bSkipSerDes_(bSkipSerDes_) {
    d_ = std::move(dict_);
    this->bBorrowed_ = bBorrowed_;
    held_.store(true, std::memory_order_release);
}

std::shared_ptr<_FwCargo> _FwCargo::_Adopt(nb::dict dict_, bool bSkipSerDes_) {
    return std::make_shared<_FwCargo>(_AdoptTag{}, std::move(dict_), bSkipSerDes_);
}

std::shared_ptr<_FwCargo> _FwCargo::_Borrow(nb::dict dict_) {
    return std::make_shared<_FwCargo>(_AdoptTag{}, std::move(dict_), false, true);
}

// The last owner lets go: no other thread can reach the reference.
_FwCargo::~_FwCargo() {
    nb::object d = std::move(d_);
    if (!d.is_valid())
        return;
    _AttachScope attached;
    if (!attached.canRun()) {
        (void)d.release();  // no interpreter left to take it back
        return;
    }
    d.reset();
}

nb::object _FwCargo::Dict() const {
    if (!held_.load(std::memory_order_acquire))
        return {};
    const _CargoSection section(mtx_);
    return d_;
}

nb::object _FwCargo::Owned() {
    nb::object d;
    {
        const _CargoSection section(mtx_);
        if (!bBorrowed_ || !d_.is_valid())
            return d_;
        d = d_;
    }
    return OwnedCopy(std::move(d));
}

// Apart from Owned: most reads are of a dictionary the container owns, and leave at once.
[[gnu::cold]] nb::object _FwCargo::OwnedCopy(nb::object borrowed_) {
    // Copied outside the section, which is held only to swap the reference: the copy may run
    // a collection. The first copy swapped in stands.
    nb::object copy = _PyChecked(PyDict_Copy(borrowed_.ptr()));
    nb::object mine;
    {
        const _CargoSection section(mtx_);
        if (bBorrowed_ && d_.is(borrowed_)) {
            d_ = std::move(copy);
            bBorrowed_ = false;
        }
        mine = d_;
    }
    return mine;  // the caller's dictionary and a copy not swapped in go after the section
}

nb::object _FwCargo::Take(bool* borrowed_) {
    if (!held_.load(std::memory_order_acquire))
        return {};
    const _CargoSection section(mtx_);
    held_.store(false, std::memory_order_release);
    if (borrowed_ != nullptr)
        *borrowed_ = bBorrowed_;
    bBorrowed_ = false;
    return std::move(d_);
}

void _FwCargo::_Readopt(nb::dict&& dict_, bool bBorrowed_) noexcept {
    assert(_isCleanedUp() && !held_.load(std::memory_order_relaxed));
    ResetCleanupFlag();
    {
        const _CargoSection section(mtx_);
        d_ = std::move(dict_);
        this->bBorrowed_ = bBorrowed_;
    }
    held_.store(true, std::memory_order_release);
}

bool _FwCargo::_ReleaseUnseen(bool bKeep_) noexcept {
    nb::object d;
    {
        const _CargoSection section(mtx_);
        const bool dictAlone = !d_.is_valid() || _HeldAlone(d_);
        if (!bKeep_)
            return dictAlone;  // it goes with its holder
        if (!dictAlone && !bBorrowed_)
            return false;
        if (_MarkCleanedUp().value_or(true))
            return true;
        held_.store(false, std::memory_order_release);
        bBorrowed_ = false;
        d = std::move(d_);
    }
    return true;  // d goes after the section: its values' release may run host code
}

long long _FwCargo::numParameters() const {
    const nb::object d = Dict();
    return d.is_valid() ? static_cast<long long>(PyDict_Size(d.ptr())) : 0;
}

bool _FwCargo::_Borrows(nb::handle dict_) const {
    const _CargoSection section(mtx_);
    return bBorrowed_ && d_.is(dict_);
}

nb::object _FwCargo::ContentsToRead() const {
    nb::object d = Dict();
    if (d.is_valid())
        return d;  // moved, as above
    return nb::none();
}

bool _FwCargo::IsIncludingParameter(nb::handle paramKey_) const {
    const nb::object d = Dict();
    if (!d.is_valid())
        return false;
    const int found = PyDict_Contains(d.ptr(), paramKey_.ptr());
    if (found < 0) {
        PyErr_Clear();  // an unhashable key is simply not there
        return false;
    }
    return found == 1;
}

nb::object _FwCargo::GetParameter(nb::handle paramKey_) const {
    const nb::object d = Dict();
    if (!d.is_valid())
        return nb::none();
    PyObject* value = nullptr;
    if (PyDict_GetItemRef(d.ptr(), paramKey_.ptr(), &value) < 0) {
        PyErr_Clear();
        return nb::none();
    }
    return value != nullptr ? nb::steal(value) : nb::none();
}

bool _FwCargo::AddParameter(nb::handle paramKey_, nb::handle paramValue_) {
    if (!held_.load(std::memory_order_acquire))
        return false;
    const nb::object d = Owned();
    if (!d.is_valid())
        return false;
    if (PyDict_SetItem(d.ptr(), paramKey_.ptr(), paramValue_.ptr()) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool _FwCargo::UpdateContainer(nb::handle dictParams_, bool bShallowCopy_) {
    if (!held_.load(std::memory_order_acquire))
        return false;
    const nb::object d = Owned();
    if (!d.is_valid() || !PyDict_Check(dictParams_.ptr()))
        return false;
    nb::object source = nb::borrow(dictParams_);
    if (!bShallowCopy_)
        source = nb::module_::import_("copy").attr("deepcopy")(dictParams_);
    _PyCheckedStatus(PyDict_Update(d.ptr(), source.ptr()));
    return true;
}

nb::object _FwCargo::DetachContainer() {
    bool borrowed = false;
    nb::object d = Take(&borrowed);
    if (!d.is_valid())
        return nb::none();
    if (borrowed)
        return _PyChecked(PyDict_Copy(d.ptr()));
    return d;  // moved, not copied as the conditional's form would
}

void _FwCargo::_GiveBackHold(bool bCleanUpLast_) {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1 && bCleanUpLast_)
        CleanUp();
}

void _FwCargo::_CleanUp() {
    bool borrowed = false;
    const nb::object d = Take(&borrowed);
    if (!borrowed && d.is_valid() && PyDict_Check(d.ptr()))
        PyDict_Clear(d.ptr());  // the caller's own dictionary stays as it is
}

// ---- The byte form.

namespace {

enum class _ETag : char {
    eNone = 'N', eTrue = 'T', eFalse = 'F', eInt = 'i', eBigInt = 'I', eFloat = 'd', eStr = 's',
    eBytes = 'b', eList = 'l', eTuple = 't', eDict = 'm', eExtra = 'P'
};

// Runs body_ in the host's critical section on obj_ (nothing on a build with the GIL),
// which a C++ exception leaves as well.
template <class Body>
void InCriticalSection(PyObject* obj_, Body body_) {
    std::exception_ptr failed;
    (void)obj_;  // unused where the GIL stands for the section
    Py_BEGIN_CRITICAL_SECTION(obj_);
    try {
        body_();
    } catch (...) {
        failed = std::current_exception();
    }
    Py_END_CRITICAL_SECTION();
    if (failed)
        std::rethrow_exception(failed);
}

// The byte form as it is written: small pieces go into a buffer of its own, inline,
// and reach the caller's text in one append when it fills or the value ends.
class _FormSink {
public:
    explicit _FormSink(std::string& out_) noexcept : out_(out_) {}
    _FormSink(const _FormSink&) = delete;
    _FormSink& operator=(const _FormSink&) = delete;

    void Put(char c_) {
        if (n_ == kRoom)
            Flush();
        buf_[n_++] = c_;
    }
    // A scalar's bytes: a copy of known size, which the compiler makes a plain store.
    template <class T>
    void PutScalar(const T& v_) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kRoom);
        if (sizeof(T) > kRoom - n_)
            Flush();
        std::memcpy(buf_ + n_, &v_, sizeof(T));
        n_ += sizeof(T);
    }
    void Put(const char* data_, std::size_t len_) {
        if (len_ > kRoom - n_) {
            Flush();
            if (len_ > kRoom)
                return (void)out_.append(data_, len_);
        }
        std::memcpy(buf_ + n_, data_, len_);
        n_ += len_;
    }
    // Hands what is buffered to the text; what is left unflushed when an encoding fails is dropped.
    void Flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }

private:
    static constexpr std::size_t kRoom = 256;
    std::string& out_;
    char buf_[kRoom];
    std::size_t n_ = 0;
};

// Inline, as the sink's own puts are: a small container's form is a few dozen of them.
inline void PutTag(_FormSink& out_, _ETag tag_) {
    out_.Put(static_cast<char>(tag_));
}

inline void PutSize(_FormSink& out_, std::size_t n_) {
    out_.PutScalar(static_cast<std::uint64_t>(n_));
}

void PutText(_FormSink& out_, const char* data_, std::size_t n_) {
    PutSize(out_, n_);
    out_.Put(data_, n_);
}

// An integer beyond 64 bits as the pickler carries it: its bytes, little-endian two's
// complement, not its decimal text, which the host bounds (sys.int_max_str_digits).
[[gnu::noinline]] void PutBigInt(_FormSink& out_, PyObject* o_) {
    constexpr int kOrder = Py_ASNATIVEBYTES_LITTLE_ENDIAN;
    const Py_ssize_t n = PyLong_AsNativeBytes(o_, nullptr, 0, kOrder);
    if (n < 0)
        throw nb::python_error();
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (PyLong_AsNativeBytes(o_, bytes.data(), n, kOrder) < 0)
        throw nb::python_error();
    PutTag(out_, _ETag::eBigInt);
    PutText(out_, bytes.data(), bytes.size());
}

// One encoding of a payload's contents. It gives up (false) where its form cannot keep
// the payload's shape: a container reached twice (a cycle too), nesting beyond the bound,
// or a value only the host's pickler carries, which may share containers with the rest
// unseen; the pickler then carries the whole payload, whose memo keeps every sharing.
class _FormWalk {
public:
    _FormWalk(_FormSink& out_, _FormExtras& extras_) noexcept : out_(out_), extras_(extras_) {}

    [[nodiscard]] bool Encode(nb::handle v_, int depth_) {
        if (PutAtom(v_))
            return true;
        PyObject* o = v_.ptr();
        if (depth_ >= _kCargoMaxDepth)
            return false;
        if (PyTuple_CheckExact(o))
            return EncodeTuple(o, depth_);
        if (PyList_CheckExact(o))
            return EncodeList(o, depth_);
        if (PyDict_CheckExact(o))
            return EncodeDict(o, depth_);
        return false;
    }

private:
    // Whether v_ is a value that shares nothing with the rest (None, a boolean, an
    // integer, a float, a text, bytes), then written.
    bool PutAtom(nb::handle v_) {
        PyObject* o = v_.ptr();
        if (o == Py_None || o == Py_True || o == Py_False) {
            PutTag(out_, o == Py_None ? _ETag::eNone : o == Py_True ? _ETag::eTrue : _ETag::eFalse);
            return true;
        }
        if (PyLong_CheckExact(o)) {
            PutInt(o);
            return true;
        }
        if (PyFloat_CheckExact(o)) {
            PutTag(out_, _ETag::eFloat);
            out_.PutScalar(PyFloat_AS_DOUBLE(o));
            return true;
        }
        if (PyUnicode_CheckExact(o)) {
            PutStr(v_);
            return true;
        }
        if (!PyBytes_CheckExact(o))
            return false;
        PutTag(out_, _ETag::eBytes);
        PutText(out_, PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
        return true;
    }
    // Whether o_, a container, is met for the first time, then noted. Out of line: the
    // form's every container asks it, and the byte form is no round trip's path.
    [[gnu::noinline]] bool FirstMet(PyObject* o_) {
        if (memo_.Find(o_) != nullptr)
            return false;
        memo_.Add(o_, o_);
        return true;
    }
    void PutInt(PyObject* o_) {
        int overflow = 0;
        // A small integer's value is read in place; the host's conversion for the rest.
        const auto* num = reinterpret_cast<PyLongObject*>(o_);
        const long long x = PyUnstable_Long_IsCompact(num) ? static_cast<long long>(PyUnstable_Long_CompactValue(num))
                                                           : PyLong_AsLongLongAndOverflow(o_, &overflow);
        if (overflow != 0)
            return PutBigInt(out_, o_);
        PutTag(out_, _ETag::eInt);
        out_.PutScalar(x);
    }
    void PutStr(nb::handle v_) {
        PyObject* o = v_.ptr();
        Py_ssize_t n = 0;
        // An ASCII text is its own UTF-8 form, read in place.
        const bool ascii = PyUnicode_IS_COMPACT_ASCII(o);
        if (ascii)
            n = PyUnicode_GET_LENGTH(o);
        const char* text = ascii ? reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(o)) : PyUnicode_AsUTF8AndSize(o, &n);
        if (text != nullptr) {
            PutTag(out_, _ETag::eStr);
            return PutText(out_, text, static_cast<std::size_t>(n));
        }
        // Lone surrogates: the pickler knows how. A text shares nothing with the rest.
        PyErr_Clear();
        PutTag(out_, _ETag::eExtra);
        PutSize(out_, extras_.size());
        extras_.append(v_);
    }
    // The empty tuple is the host's one, which every reading gives back.
    bool EncodeTuple(PyObject* t_, int depth_) {
        const Py_ssize_t n = PyTuple_GET_SIZE(t_);
        if (n > 0 && !FirstMet(t_))
            return false;
        PutTag(out_, _ETag::eTuple);
        PutSize(out_, static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!Encode(PyTuple_GET_ITEM(t_, i), depth_ + 1))
                return false;
        return true;
    }
    // In a critical section on the list, so that no other thread changes it meanwhile;
    // encoding an item runs no code of the host.
    bool EncodeList(PyObject* l_, int depth_) {
        if (!FirstMet(l_))
            return false;
        bool encoded = true;
        InCriticalSection(l_, [&] {
            PutTag(out_, _ETag::eList);
            const Py_ssize_t n = PyList_GET_SIZE(l_);
            PutSize(out_, static_cast<std::size_t>(n));
            for (Py_ssize_t i = 0; encoded && i < n; ++i)
                encoded = Encode(PyList_GET_ITEM(l_, i), depth_ + 1);
        });
        return encoded;
    }
    bool EncodeDict(PyObject* d_, int depth_) {
        if (!FirstMet(d_))
            return false;
        bool encoded = true;
        InCriticalSection(d_, [&] {
            PutTag(out_, _ETag::eDict);
            PutSize(out_, static_cast<std::size_t>(PyDict_GET_SIZE(d_)));
            Py_ssize_t pos = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (encoded && PyDict_Next(d_, &pos, &key, &value) != 0)
                encoded = Encode(key, depth_ + 1) && Encode(value, depth_ + 1);
        });
        return encoded;
    }

    _FormSink& out_;
    _FormExtras& extras_;
    _PayloadMemo memo_;
};

// Reads on the host's own references: a payload is a few dozen values, and a C++ owner
// per value (its moves and its release) cost more than making the value. Every read
// gives a new reference, or null: with the host's error set when the host failed, without
// it when the form is damaged.
class _Reader {
public:
    _Reader(std::string_view in_, std::size_t& pos_, nb::handle extras_, std::size_t& extraPos_)
        : in_(in_), pos_(pos_), extras_(extras_), extraPos_(extraPos_) {}

    PyObject* Read(int depth_) {
        if (depth_ > _kCargoMaxDepth + 1 || pos_ >= in_.size())
            return nullptr;
        const auto tag = static_cast<_ETag>(in_[pos_++]);
        switch (tag) {
        case _ETag::eNone:
            return Py_NewRef(Py_None);
        case _ETag::eTrue:
            return Py_NewRef(Py_True);
        case _ETag::eFalse:
            return Py_NewRef(Py_False);
        case _ETag::eInt: {
            long long x = 0;
            return Take(&x, sizeof x) ? PyLong_FromLongLong(x) : nullptr;
        }
        case _ETag::eFloat: {
            double x = 0;
            return Take(&x, sizeof x) ? PyFloat_FromDouble(x) : nullptr;
        }
        case _ETag::eBigInt:
        case _ETag::eStr:
        case _ETag::eBytes:
            return ReadText(tag);
        case _ETag::eList:
        case _ETag::eTuple:
            return ReadSequence(tag == _ETag::eList, depth_);
        case _ETag::eDict:
            return ReadDict(depth_);
        case _ETag::eExtra:
            return ReadExtra();
        }
        return nullptr;
    }

private:
    bool Take(void* dst_, std::size_t n_) {
        if (in_.size() - pos_ < n_)
            return false;
        std::memcpy(dst_, in_.data() + pos_, n_);
        pos_ += n_;
        return true;
    }
    bool TakeSize(std::size_t& n_) {
        std::uint64_t v = 0;
        if (!Take(&v, sizeof v) || v > in_.size())
            return false;
        n_ = static_cast<std::size_t>(v);
        return true;
    }
    // The bytes of a text or a byte string, after its tag.
    bool TakeText(std::string_view& text_) {
        std::size_t n = 0;
        if (!TakeSize(n) || in_.size() - pos_ < n)
            return false;
        text_ = in_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    static PyObject* TextOf(std::string_view data_) {
        // An ASCII text is copied as it is, without the decoder's pass; short ones keep the
        // decoder, which hands out the host's own strings of one character.
        const auto n = static_cast<Py_ssize_t>(data_.size());
        if (n < 2 || std::any_of(data_.begin(), data_.end(), [](char c_) { return (c_ & 0x80) != 0; }))
            return PyUnicode_DecodeUTF8(data_.data(), n, nullptr);
        PyObject* text = PyUnicode_New(n, 127);
        if (text != nullptr)
            std::memcpy(PyUnicode_1BYTE_DATA(text), data_.data(), data_.size());
        return text;
    }
    PyObject* ReadText(_ETag tag_) {
        std::string_view data;
        if (!TakeText(data))
            return nullptr;
        if (tag_ == _ETag::eBytes)
            return PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()));
        if (tag_ == _ETag::eBigInt)
            return PyLong_FromNativeBytes(data.data(), data.size(), Py_ASNATIVEBYTES_LITTLE_ENDIAN);
        return TextOf(data);
    }
    PyObject* ReadExtra() {
        std::size_t i = 0;
        if (!TakeSize(i) || extras_.is_none() || i != extraPos_)
            return nullptr;
        const Py_ssize_t n = PyObject_Length(extras_.ptr());
        if (n < 0 || i >= static_cast<std::size_t>(n))
            return nullptr;
        ++extraPos_;
        // Asked as the host indexes, whatever the state handed in as its extras.
        PyObject* index = PyLong_FromSize_t(i);
        if (index == nullptr)
            return nullptr;
        PyObject* extra = PyObject_GetItem(extras_.ptr(), index);
        Py_DECREF(index);
        return extra;
    }
    PyObject* ReadSequence(bool bList_, int depth_) {
        std::size_t n = 0;
        // Every item takes its tag at least: a longer count is a damaged form.
        if (!TakeSize(n) || n > in_.size() - pos_)
            return nullptr;
        // Made at its length and filled in place; a sequence left unfilled by a damaged
        // form is dropped with its empty places.
        const auto len = static_cast<Py_ssize_t>(n);
        PyObject* items = bList_ ? PyList_New(len) : PyTuple_New(len);
        if (items == nullptr)
            return nullptr;
        for (Py_ssize_t i = 0; i < len; ++i) {
            PyObject* item = Read(depth_ + 1);
            if (item == nullptr) {
                Py_DECREF(items);
                return nullptr;
            }
            if (bList_)
                PyList_SET_ITEM(items, i, item);
            else
                PyTuple_SET_ITEM(items, i, item);
        }
        return items;
    }
    PyObject* ReadDict(int depth_) {
        std::size_t n = 0;
        if (!TakeSize(n))
            return nullptr;
        PyObject* d = PyDict_New();
        for (std::size_t i = 0; d != nullptr && i < n; ++i) {
            PyObject* key = Read(depth_ + 1);
            PyObject* value = key != nullptr ? Read(depth_ + 1) : nullptr;
            if (value == nullptr || PyDict_SetItem(d, key, value) < 0)
                Py_CLEAR(d);
            Py_XDECREF(key);
            Py_XDECREF(value);
        }
        return d;
    }

    std::string_view in_;
    std::size_t& pos_;
    nb::handle extras_;
    std::size_t& extraPos_;
};

}  // namespace

void _EncodeCargo(std::string& out_, _FormExtras& extras_, nb::handle dict_) {
    const std::size_t start = out_.size();
    const std::size_t extrasBefore = extras_.size();
    {
        _FormSink sink(out_);
        if (_FormWalk(sink, extras_).Encode(dict_, 0)) {
            sink.Flush();
            return;
        }
    }  // what the sink buffered goes with it
    out_.resize(start);
    extras_.truncate(extrasBefore);
    _FormSink sink(out_);
    PutTag(sink, _ETag::eExtra);
    PutSize(sink, extras_.size());
    // A copy: a state handed on without the pickler (copy.copy) must not share the
    // container's own dictionary, which its clean-up empties.
    extras_.append(PyDict_Check(dict_.ptr()) ? _PyChecked(PyDict_Copy(dict_.ptr())) : nb::borrow(dict_));
    sink.Flush();
}

nb::object _DecodeCargo(std::string_view in_, std::size_t& pos_, nb::handle extras_, std::size_t& extraPos_) {
    nb::object d = nb::steal(_Reader(in_, pos_, extras_, extraPos_).Read(0));
    if (!d.is_valid() && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    if (!d.is_valid() || !PyDict_Check(d.ptr()))
        return {};
    return d;
}

}  // namespace velmor
