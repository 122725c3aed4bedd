// The access point's note of which fields are set, written by racing writers (the
// dependency injection takes no lock): once they are done, the director test answers
// what the fields hold. The sanitizer build sees every write of the note and the fields.
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_FwApiDirector;
using velmor::_FwApiDirectorAP;
using velmor::_LcRecLock;

constexpr long long kPass = 77;
constexpr int kRounds = 100;
constexpr int kWrites = 50;  // each writer's, per round

// The writers of one round, started together: registration, withdrawal, injection.
enum Writer { eRegister, eWithdraw, eInject, eWriters };

TEST(FwApiDirectorAPNotes, DirectorTestAnswersTheFieldsRacingWritersLeft) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto lock = std::make_shared<_LcRecLock>();
        const auto director = std::make_shared<_FwApiDirector>(kPass);
        velmor::test::RunTogether(eWriters, [&](int writer_) {
            for (int write = 0; write < kWrites; ++write) {
                switch (writer_) {
                case eRegister: _FwApiDirectorAP::_APSetFwApiDirector(director, lock); break;
                case eWithdraw: _FwApiDirectorAP::_APSetFwApiDirector(nullptr, lock); break;
                default: _FwApiDirectorAP::_DepInjection(); break;
                }
            }
        });
        const bool bFields = _FwApiDirectorAP::_accessLock() != nullptr && _FwApiDirectorAP::_ConnectedDirector() != nullptr;
        EXPECT_EQ(_FwApiDirectorAP::_APIsFwApiDirected(), bFields);
        _FwApiDirectorAP::_DepInjection();
        EXPECT_FALSE(_FwApiDirectorAP::_APIsFwApiDirected());
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
