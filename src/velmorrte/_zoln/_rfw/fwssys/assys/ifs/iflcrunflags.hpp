#pragma once
// The queries of the process-wide run state. Every answer is neutral here (false, or
// nothing for the shutdown phase); the run state itself overrides them all.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"

#include <optional>

namespace velmor {

class _HCSLZ {
public:
    virtual ~_HCSLZ() = default;

    [[nodiscard]] virtual bool _HMLZAA() const { return false; }  // lifecycle runs normally
    [[nodiscard]] virtual bool _HMLZAB() const { return false; }  // lifecycle failure recorded
    [[nodiscard]] virtual bool _HMLZAC() const { return false; }  // any shutdown activity
    [[nodiscard]] virtual bool _HMLZAD() const { return false; }  // services' run gates engaged or expired
    [[nodiscard]] virtual bool _HMLZAE() const { return false; }  // services' run gates engaged
    [[nodiscard]] virtual bool _HMLZAF() const { return false; }  // services' run gates expired
    [[nodiscard]] virtual bool _HMLZAG() const { return false; }  // coordinated shutdown running or stopped
    [[nodiscard]] virtual bool _HMLZAH() const { return false; }  // coordinated shutdown running
    [[nodiscard]] virtual bool _HMLZAJ() const { return false; }  // coordinated shutdown stopped
    [[nodiscard]] virtual std::optional<_ELcSDRequest> _HMLZAK() const { return std::nullopt; }  // shutdown phase
};

}  // namespace velmor
