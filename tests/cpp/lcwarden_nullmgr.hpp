#pragma once
// A lifecycle manager for the guard that is never called: for tests and benchmarks
// whose guard only records or answers queries.
#include <memory>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

namespace velmor::test {

class NullWardenMgr final : public _ILcWardenMgr {
public:
    void _HMBS(_ILcWardenRunner&) override {}
    void _TIFOnLcFailure(_ELcCompID, const std::shared_ptr<_FatalLog>&, const _LcWardenReportTask&, bool) override {}
    void _TIFOnLcShutdownRequest(_ELcSDRequest) override {}
    void _TIFFinalizeStopFW(bool) override {}
};

}  // namespace velmor::test
