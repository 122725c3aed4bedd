#pragma once
// The unit in which log output travels to the console and the redirection sinks: a
// packet with one item (a text or a record provider), a colour and a record type,
// and the two enumerations that describe it. A packet is handed from thread to thread;
// its operations lock it briefly and never call its item while locked.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmor {

#define VELMOR_LR_TYPES(X)                                                                                     \
    X(LR_FREE, 0) X(LR_TRC, 10) X(LR_DBG, 20) X(LR_INF, 30) X(LR_KPI, 40) X(LR_WNG, 50) X(LR_ERR, 60) X(LR_FTL, 70)
VELMOR_ENUM_CLASS(_ELRType, int, VELMOR_LR_TYPES)

[[nodiscard]] constexpr bool IsFree(_ELRType t_) { return t_ == _ELRType::LR_FREE; }
[[nodiscard]] constexpr bool IsInfo(_ELRType t_) { return t_ == _ELRType::LR_INF; }
[[nodiscard]] constexpr bool IsWarning(_ELRType t_) { return t_ == _ELRType::LR_WNG; }
[[nodiscard]] constexpr bool IsError(_ELRType t_) { return t_ >= _ELRType::LR_ERR; }
[[nodiscard]] constexpr bool IsFatal(_ELRType t_) { return t_ == _ELRType::LR_FTL; }

#define VELMOR_COLOR_CODES(X) X(NONE, -1) X(END, 0) X(GREEN, 1) X(BLUE, 2) X(RED, 3) X(YELLOW, 4)
VELMOR_ENUM_CLASS(_EColorCode, int, VELMOR_COLOR_CODES)

[[nodiscard]] constexpr bool IsColor(_EColorCode c_) { return c_ > _EColorCode::END; }
[[nodiscard]] constexpr bool IsEnd(_EColorCode c_) { return c_ == _EColorCode::END; }
[[nodiscard]] constexpr bool IsGreen(_EColorCode c_) { return c_ == _EColorCode::GREEN; }
[[nodiscard]] constexpr bool IsBlue(_EColorCode c_) { return c_ == _EColorCode::BLUE; }
[[nodiscard]] constexpr bool IsRed(_EColorCode c_) { return c_ == _EColorCode::RED; }
[[nodiscard]] constexpr bool IsYellow(_EColorCode c_) { return c_ == _EColorCode::YELLOW; }

// The terminal's select-graphic-rendition sequence of the colour (foreground colours
// and reset); nothing for NONE. Blue is 34 and yellow 33: not in member order.
[[nodiscard]] constexpr std::optional<std::string_view> ColorCode(_EColorCode c_) {
    if (IsColor(c_)) {
        if (IsGreen(c_))
            return "\x1b[32m";
        if (IsBlue(c_))
            return "\x1b[34m";
        if (IsRed(c_))
            return "\x1b[31m";
        return "\x1b[33m";
    }
    if (IsEnd(c_))
        return "\x1b[0m";
    return std::nullopt;
}

class _LogPacket;

// The record provider: an object that renders itself as text, hands out the packet
// that carries it and is released through that packet. The interface answers nothing.
class _IRDLogRP {
public:
    virtual ~_IRDLogRP() = default;
    [[nodiscard]] virtual std::optional<std::string> _recStr() { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<_LogPacket> _logPacket() const { return nullptr; }
    virtual void _CleanUpLE() {}
};

class _LogPacket : public _PyFaced, public std::enable_shared_from_this<_LogPacket> {
public:
    // A foreign item is a value of the host that is neither a text nor a provider.
    using _Item = std::variant<std::monostate, std::string, std::shared_ptr<_IRDLogRP>,
                               std::shared_ptr<const _ForeignLogValue>>;

    // Keeps what it is given, unchecked; a missing colour or type reads as nothing.
    explicit _LogPacket(_Item rec_, std::optional<_EColorCode> color_ = _EColorCode::NONE,
                        std::optional<_ELRType> logType_ = _ELRType::LR_FREE);

    [[nodiscard]] std::optional<_ELRType> _recType() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<_EColorCode> _recColor() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _Item _recItem() const VELMOR_EXCLUDES(mtx_);
    // A text item unchanged (no colour codes), a provider's text; nothing for a
    // released packet or a foreign item.
    [[nodiscard]] std::optional<std::string> _recToStr() const VELMOR_EXCLUDES(mtx_);
    // Releases the packet once: a provider item of a type below LR_ERR is released
    // with it (an error entry outlives its output); then colour, item and type become
    // nothing. A provider's failure propagates and leaves the packet as it was.
    void _CleanUp() VELMOR_EXCLUDES(mtx_);

private:
    mutable std::mutex mtx_;  // guards the members below; never held while the item runs
    std::optional<_EColorCode> c_ VELMOR_GUARDED_BY(mtx_);
    _Item r_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_ELRType> t_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
