#pragma once
// The lifecycle vocabulary: how far the subsystems are configured (scopes), the
// delegate's operation mode as clients see it, the ids of lifecycle components with
// their groups, and the static target scope. Immutable values; any thread.
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <optional>
#include <string>

namespace velmor {

#define VELMOR_LC_SCOPE_(X) X(eIdle, 0) X(ePreIPC, 1) X(eSemiIPC, 2) X(eFullIPC, 3)
VELMOR_ENUM_CLASS(_ELcScope, int, VELMOR_LC_SCOPE_)
#undef VELMOR_LC_SCOPE_

#define VELMOR_LC_OPMODE_(X) X(eLcCeaseMode, -2) X(eIdle, -1) X(eLcNormal, 0) X(eLcPreShutdown, 1) X(eLcShutdown, 2)
VELMOR_ENUM_CLASS(_ELcOperationModeID, int, VELMOR_LC_OPMODE_)
#undef VELMOR_LC_OPMODE_

// Five groups, each counting down from its leader; the leaders come first.
#define VELMOR_LC_COMPID_(X)                                                                        \
    X(eLcDirector, -7311) X(eTMgr, -7411) X(eFwSrv, -7511) X(eXTask, -7611) X(eMiscComp, -7711)     \
    X(eLcDMgr, -7312) X(eLcPxy, -7313)                                                              \
    X(eFwHub, -7512) X(eFwDspr, -7513) X(eProcMgr, -7514) X(eFwLogRD, -7515) X(eTmrMgr, -7516)      \
    X(eUThrd, -7612) X(eMainXTask, -7613)                                                           \
    X(eFwRbl, -7712) X(eUserRbl, -7713) X(eUTRbl, -7714) X(eFwThrd, -7715)
VELMOR_ENUM_CLASS(_ELcCompID, int, VELMOR_LC_COMPID_)
#undef VELMOR_LC_COMPID_

[[nodiscard]] constexpr bool IsIdle(_ELcScope s_) { return s_ == _ELcScope::eIdle; }
[[nodiscard]] constexpr bool IsPreIPC(_ELcScope s_) { return s_ == _ELcScope::ePreIPC; }
[[nodiscard]] constexpr bool IsSemiIPC(_ELcScope s_) { return s_ == _ELcScope::eSemiIPC; }
[[nodiscard]] constexpr bool IsFullIPC(_ELcScope s_) { return s_ == _ELcScope::eFullIPC; }
[[nodiscard]] constexpr bool IsIPC(_ELcScope s_) { return IsFullIPC(s_) || IsSemiIPC(s_); }
[[nodiscard]] constexpr int LcTransitionalOrder(_ELcScope s_) { return static_cast<int>(s_); }

// The leader of the component's group.
[[nodiscard]] constexpr _ELcCompID LcCompGroupID(_ELcCompID c_) {
    using enum _ELcCompID;
    const int v = static_cast<int>(c_);
    if (v == static_cast<int>(eTMgr))
        return eTMgr;
    if (v > static_cast<int>(eTMgr))
        return eLcDirector;
    if (v <= static_cast<int>(eFwSrv) && v > static_cast<int>(eXTask))
        return eFwSrv;
    if (v <= static_cast<int>(eXTask) && v > static_cast<int>(eMiscComp))
        return eXTask;
    return eMiscComp;
}
[[nodiscard]] constexpr bool IsXtask(_ELcCompID c_) { return LcCompGroupID(c_) == _ELcCompID::eXTask; }
[[nodiscard]] constexpr bool IsMainXtask(_ELcCompID c_) { return c_ == _ELcCompID::eMainXTask; }
[[nodiscard]] constexpr bool IsUThread(_ELcCompID c_) { return c_ == _ELcCompID::eUThrd; }
[[nodiscard]] constexpr bool IsFwHub(_ELcCompID c_) { return c_ == _ELcCompID::eFwHub; }
[[nodiscard]] constexpr bool IsTaskManager(_ELcCompID c_) { return c_ == _ELcCompID::eTMgr; }

// The text id of the component's display name.
[[nodiscard]] _EFwPhraseID LcCompPhraseID(_ELcCompID c_);
// The display name from the text database, fetched on every call; nothing when the
// database holds no text for it outside release mode ("" in release mode).
[[nodiscard]] std::optional<std::string> LcCompDisplayName(_ELcCompID c_);

// The static lifecycle configuration: never instantiated.
class _LcConfig {
public:
    _LcConfig() = delete;
    // Always eFullIPC; the first call stores it, racing first calls store the same.
    [[nodiscard]] static _ELcScope GetTargetScope() noexcept;
    [[nodiscard]] static std::optional<_ELcScope> _storedTargetScope() noexcept;
    [[nodiscard]] static std::string ToString();

private:
    static constexpr int kUnset = -1;
    static inline std::atomic<int> eTargetScope_{kUnset};
};

}  // namespace velmor
