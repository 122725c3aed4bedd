/*
 * Holds the seed and the master role of the process in two atomics and turns exit codes into ids
 * and texts. The value -1 marks an atomic as undecided, and the first exchange to find it decides.
 * ClaimMaster therefore counts only before SetUp, which settles an open role as 0; Reset opens
 * both again.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace velmor {
namespace {

constexpr long long kUnsetSeed = -1;
constexpr int kUnsetMaster = -1;

std::atomic<long long> rteSeed{kUnsetSeed};
std::atomic<int> rteMaster{kUnsetMaster};

}  // namespace

std::optional<_EPxsTXErrorID> _PxsTXErrorIDOf(long long value_) {
    const auto first = static_cast<long long>(_EPxsTXErrorID::eDontCare);
    const auto last = static_cast<long long>(_EPxsTXErrorID::eOtherXcpByChildProcess);
    // The range test relies on the ids from 40 to 55 having no gaps: a removed number would still
    // be cast to an id without a name.
    if (value_ == static_cast<long long>(_EPxsTXErrorID::eSuccess) || (value_ >= first && value_ <= last))
        return static_cast<_EPxsTXErrorID>(value_);
    return std::nullopt;
}

int _PxsSigKill() {
#ifdef SIGKILL
    return SIGKILL;
#else
    return SIGTERM;
#endif
}

// Python reports a child ended by signal N as -N, hence the negated comparisons. With SIGTERM as
// 15, -15 gets the signal's text, while 15 and 1 stay bare digits.
std::string _PxsExitCodeText(long long value_) {
    std::string text = std::to_string(value_);
    if (const std::optional<_EPxsTXErrorID> id = _PxsTXErrorIDOf(value_))
        return text.append(":").append(_CompactName(*id));
    // SIGTERM first: where SIGKILL falls back to it, the SIGKILL text never shows.
    if (value_ == -static_cast<long long>(SIGTERM))
        return text.append(":").append(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XProcessLink_TID_021));
    if (value_ == -static_cast<long long>(_PxsSigKill()))
        return text.append(":").append(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XProcessLink_TID_022));
    return text;
}

_PxsSeedState::_Values _PxsSeedState::SetUp() {
    long long unsetSeed = kUnsetSeed;
    (void)rteSeed.compare_exchange_strong(unsetSeed, static_cast<long long>(::getpid()));  // a decided seed stays
    int unsetMaster = kUnsetMaster;
    (void)rteMaster.compare_exchange_strong(unsetMaster, 0);
    return {rteSeed.load(), rteMaster.load() == 1};
}

void _PxsSeedState::ClaimMaster() {
    int unset = kUnsetMaster;
    (void)rteMaster.compare_exchange_strong(unset, 1);  // a decided role stays
}

void _PxsSeedState::Reset() {
    rteSeed.store(kUnsetSeed);
    rteMaster.store(kUnsetMaster);
}

}  // namespace velmor
