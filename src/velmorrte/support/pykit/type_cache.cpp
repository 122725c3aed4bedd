#include "velmorrte/support/pykit/type_cache.hpp"

#include <nanobind/stl/string.h>

#include <unordered_map>

namespace nb = nanobind;

namespace velmor {
namespace {

// PyMutex detaches while it waits, so a holder that calls into Python cannot
// deadlock a waiter on either build. Only bookkeeping runs under it.
PyMutex cacheMutex = {};
std::unordered_map<std::string, PyObject*>& Entries() {
    static auto* entries = new std::unordered_map<std::string, PyObject*>();  // lives as long as the classes
    return *entries;
}

class _CacheLock {
public:
    _CacheLock() { PyMutex_Lock(&cacheMutex); }
    ~_CacheLock() { PyMutex_Unlock(&cacheMutex); }
    _CacheLock(const _CacheLock&) = delete;
    _CacheLock& operator=(const _CacheLock&) = delete;
};

}  // namespace

nb::object _PyTypeCache::Find(const std::string& key_) {
    _CacheLock lock;
    const auto it = Entries().find(key_);
    return it == Entries().end() ? nb::object() : nb::borrow(it->second);
}

nb::object _PyTypeCache::Store(const std::string& key_, nb::handle cls_) {
    _CacheLock lock;
    const auto [it, inserted] = Entries().try_emplace(key_, cls_.ptr());
    if (inserted)
        Py_INCREF(cls_.ptr());  // the cache keeps its classes for the life of the process
    return nb::borrow(it->second);
}

std::string _PyTypeKey(nb::handle m_, const char* qualName_) {
    return nb::cast<std::string>(m_.attr("__name__")) + "." + qualName_;
}

}  // namespace velmor
