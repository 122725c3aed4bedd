#pragma once
// A value that a log record keeps as its caller gave it: nothing, a text, an integer,
// or a value of a foreign kind (an object of the host that is neither a text nor a
// plain integer), which renders and compares itself. Immutable: any thread may read one.
#include <algorithm>
#include <format>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmor {

class _LogValue;

// A value of the host kept unchanged. Its operations attach the calling thread to the
// interpreter when they need it; without an interpreter they answer neutrally.
class _ForeignLogValue {
public:
    virtual ~_ForeignLogValue() = default;
    // The value as the host's format() renders it, in UTF-8.
    [[nodiscard]] virtual std::string _Formatted() const = 0;
    // Whether the value is an integer of the host (a Boolean, an integer enumeration
    // member, an integer beyond 64 bits).
    [[nodiscard]] virtual bool _IsInteger() const = 0;
    // The integer the value stands for when it is an integer of the host within 64 bits.
    [[nodiscard]] virtual std::optional<long long> _Integer() const { return std::nullopt; }
    // The host's equality of the value with other_.
    [[nodiscard]] virtual bool _Equals(const _LogValue& other_) const = 0;
};

class _LogValue {
public:
    _LogValue() noexcept = default;
    _LogValue(std::nullopt_t) noexcept {}
    _LogValue(std::string text_) noexcept : v_(std::move(text_)) {}
    _LogValue(std::string_view text_) : v_(std::string(text_)) {}
    _LogValue(const char* text_) : v_(std::string(text_)) {}
    _LogValue(long long int_) noexcept : v_(int_) {}
    _LogValue(int int_) noexcept : v_(static_cast<long long>(int_)) {}
    _LogValue(std::shared_ptr<const _ForeignLogValue> foreign_) noexcept {
        if (foreign_)
            v_ = std::move(foreign_);
    }

    [[nodiscard]] bool isNone() const noexcept { return std::holds_alternative<std::monostate>(v_); }
    [[nodiscard]] bool isText() const noexcept { return std::holds_alternative<std::string>(v_); }
    // A plain integer or a foreign integer of the host.
    [[nodiscard]] bool isInteger() const {
        return std::holds_alternative<long long>(v_) || (foreign() != nullptr && foreign()->_IsInteger());
    }

    [[nodiscard]] const std::string* text() const noexcept { return std::get_if<std::string>(&v_); }
    [[nodiscard]] const long long* integer() const noexcept { return std::get_if<long long>(&v_); }
    // The value as the integer it stands for: a plain integer, or an integer of the host
    // within 64 bits (an integer enumeration member, a Boolean); none for anything else.
    // Where a code is read, this is its number.
    [[nodiscard]] std::optional<long long> asInteger() const {
        if (const long long* i = integer())
            return *i;
        const _ForeignLogValue* f = foreign();
        return f != nullptr ? f->_Integer() : std::nullopt;
    }
    [[nodiscard]] const _ForeignLogValue* foreign() const noexcept {
        const auto* held = std::get_if<std::shared_ptr<const _ForeignLogValue>>(&v_);
        return held != nullptr ? held->get() : nullptr;
    }
    [[nodiscard]] const std::shared_ptr<const _ForeignLogValue>* foreignRef() const noexcept {
        return std::get_if<std::shared_ptr<const _ForeignLogValue>>(&v_);
    }

    // The value as "{0}" fills it: "None" for nothing, a text unchanged, an integer in decimal.
    [[nodiscard]] std::string Formatted() const;
    // Equality as the host sees it: nothing equals only nothing; a text never equals an integer.
    [[nodiscard]] bool operator==(const _LogValue& other_) const;

private:
    std::variant<std::monostate, std::string, long long, std::shared_ptr<const _ForeignLogValue>> v_;
};

// The name of the calling thread as the host's current-thread query gives it, or
// nothing when the thread runs no Python (not attached, or no interpreter). An error
// of the query propagates as the host's exception.
[[nodiscard]] _LogValue _CurrentThreadName();

}  // namespace velmor

// A log value fills a text field as the host's format() fills it with the value: an
// integer as a number, anything else as its text.
template <>
struct std::formatter<velmor::_LogValue, char> {
    constexpr auto parse(std::format_parse_context& ctx_) {
        auto it = ctx_.begin();
        while (it != ctx_.end() && *it != '}')
            ++it;
        spec_ = std::string_view(ctx_.begin(), it);
        return it;
    }

    template <class Ctx>
    auto format(const velmor::_LogValue& value_, Ctx& ctx_) const {
        if (spec_.empty()) {
            const std::string text = value_.Formatted();
            return std::copy(text.begin(), text.end(), ctx_.out());
        }
        const std::string fmt = "{:" + std::string(spec_) + "}";
        if (const long long* i = value_.integer())
            return std::vformat_to(ctx_.out(), fmt, std::make_format_args(*i));
        const std::string text = value_.Formatted();
        return std::vformat_to(ctx_.out(), fmt, std::make_format_args(text));
    }

private:
    std::string_view spec_;
};
