/*
 * Renders and compares log values, leaving both to the foreign value when one is involved.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

namespace velmor {

std::string _LogValue::Formatted() const {
    if (const std::string* t = text())
        return *t;
    if (const long long* i = integer())
        return std::to_string(*i);
    if (const _ForeignLogValue* f = foreign())
        return f->_Formatted();
    return "None";
}

bool _LogValue::operator==(const _LogValue& other_) const {
    if (const _ForeignLogValue* f = foreign())
        return f->_Equals(other_);
    // Asks a foreign right-hand side too, so a plain 1 equals a foreign True in either order.
    if (const _ForeignLogValue* f = other_.foreign())
        return f->_Equals(*this);
    return v_ == other_.v_;
}

}  // namespace velmor
