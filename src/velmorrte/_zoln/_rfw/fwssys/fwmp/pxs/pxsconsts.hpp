#pragma once
// The error ids of the process exchange, their conversions from plain integers
// (process exit codes), and the process-wide values of the run-time seed.
#include "velmorrte/support/enum_table.hpp"

#include <optional>
#include <string>

namespace velmor {

#define VELMOR_PXS_TX_ERROR_IDS(X)                                                                       \
    X(eSuccess, 0) X(eDontCare, 40) X(eLowLevelTokenError, 41) X(eInvalidXprocessTarget, 42)             \
    X(eInvalidDXParam, 43) X(eAttchToChildProcess, 44) X(eCreateRteToken, 45) X(eOpenRteToken, 46)       \
    X(eWriteRteToken, 47) X(eUnlinkRteToken, 48) X(eUnexpectedTokenPayload, 49)                         \
    X(eInvalidExitCodeByHostProc, 50) X(eDetachedFromFW, 51) X(eDisallowedXcpDataType, 52)              \
    X(eDisallowedSuppliedDataType, 53) X(eSysExitXcpByChildProcess, 54) X(eOtherXcpByChildProcess, 55)

VELMOR_ENUM_CLASS(_EPxsTXErrorID, int, VELMOR_PXS_TX_ERROR_IDS)

// The member of the value (0, or 40 to 55); nothing for any other value.
[[nodiscard]] std::optional<_EPxsTXErrorID> _PxsTXErrorIDOf(long long value_);

// The text of an integer exit code: "value:CompactName" for an error id, the signal's
// text for minus SIGTERM or minus SIGKILL, else the digits alone.
[[nodiscard]] std::string _PxsExitCodeText(long long value_);

// SIGKILL of the host, or SIGTERM where the host has none.
[[nodiscard]] int _PxsSigKill();

// The class-level values of the run-time seed: unset until the first seed of the
// process, then fixed. Lock-free; any thread.
class _PxsSeedState {
public:
    struct _Values {
        long long seed;
        bool bMaster;
    };
    // Fills what is unset: the seed with this process's id, the master flag with false.
    [[nodiscard]] static _Values SetUp();
    // Claims the master role when nobody has decided it yet.
    static void ClaimMaster();
    static void Reset();
};

}  // namespace velmor
