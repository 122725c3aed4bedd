#pragma once
// C++ enumerations written once as a table of (name, value) entries: VELMOR_ENUM_CLASS
// makes the enum class and its table, from which its Python class and name lookups come.
#include <string_view>

namespace velmor {

// One member of a C++ enumeration table: its name and value, in definition order.
struct _EnumEntry {
    const char* name;
    long long value;
};

// The entries of E; specialised by VELMOR_ENUM_CLASS, which is used inside namespace velmor.
template <class E>
struct _EnumTable;

// The name of the member with e_'s value, or the empty view when no member has it
// (a combination of flags).
template <class E>
[[nodiscard]] constexpr std::string_view _EnumName(E e_) {
    for (const _EnumEntry& entry : _EnumTable<E>::entries)
        if (entry.value == static_cast<long long>(e_))
            return entry.name;
    return {};
}

// The member's name less its first character (the leading e), as compactName gives it.
template <class E>
[[nodiscard]] constexpr std::string_view _CompactName(E e_) {
    const std::string_view name = _EnumName(e_);
    return name.empty() ? name : name.substr(1);
}

}  // namespace velmor

#define VELMOR_ENUM_MEMBER_(name, value) name = (value),
#define VELMOR_ENUM_ENTRY_(name, value) {#name, (value)},

// Declares enum class E : U whose members LIST gives as X(name, value), in order, and its
// table _EnumTable<E>::entries.
#define VELMOR_ENUM_CLASS(E, U, LIST)                                                  \
    enum class E : U { LIST(VELMOR_ENUM_MEMBER_) };                                   \
    template <>                                                                       \
    struct _EnumTable<E> {                                                            \
        static constexpr ::velmor::_EnumEntry entries[] = {LIST(VELMOR_ENUM_ENTRY_)}; \
    };
