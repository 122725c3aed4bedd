#pragma once
// The process-wide cache of the Python classes our toolkit creates, keyed by
// "module.Name". Safe from any thread: lookups and stores are short critical
// sections; creation happens outside them and the first stored class wins.
#include <nanobind/nanobind.h>

#include <string>
#include <string_view>

namespace velmor {

class _PyTypeCache {
public:
    // The cached class, or a null object. Needs an attached thread.
    [[nodiscard]] static nanobind::object Find(const std::string& key_);
    // Stores cls_ unless another thread stored the key first; returns the class that stays.
    static nanobind::object Store(const std::string& key_, nanobind::handle cls_);
};

// "module.QualName" of a class about to be created in module m_.
[[nodiscard]] std::string _PyTypeKey(nanobind::handle m_, const char* qualName_);

// Looks the key up, creates the class with make_ when absent, stores it and, for a
// top-level class (a qualified name without a dot), also sets it on m_; a nested
// class is set on its enclosing class by whoever creates that. make_ runs without
// any lock held.
template <class Make>
nanobind::object _PyCachedType(nanobind::handle m_, const char* qualName_, Make&& make_) {
    const std::string key = _PyTypeKey(m_, qualName_);
    nanobind::object cls = _PyTypeCache::Find(key);
    if (!cls.is_valid())
        cls = _PyTypeCache::Store(key, make_());
    if (std::string_view(qualName_).find('.') == std::string_view::npos)
        nanobind::setattr(m_, qualName_, cls);
    return cls;
}

}  // namespace velmor
