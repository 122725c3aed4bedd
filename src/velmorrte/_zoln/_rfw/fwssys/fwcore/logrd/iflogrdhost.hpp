#pragma once
// The log-redirection service as the broker and the lifecycle reach it. Every
// operation of the interface itself does nothing; the service implements them, and a
// Python class may too (its overrides run for C++ callers).
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>
#include <vector>

namespace velmor {

using _LogPacketList = std::vector<std::shared_ptr<_LogPacket>>;

class _ILogRDService : public _PyFaced {
public:
    virtual ~_ILogRDService() = default;

    [[nodiscard]] virtual bool _IsPMEnabled() { return false; }
    // Takes one record for every output; keeps a copy of what it keeps.
    virtual void _AddLR(const std::shared_ptr<_LogPacket>&) {}
    // Sets the outputs up and takes the records collected before the service existed.
    virtual void _FlushBacklog(const _LogPacketList&, bool) {}
    // From now on every record is written at once; a second call changes nothing.
    virtual void _EnablePM() {}
    // The end of the log: the outputs other than the console are written out and closed.
    // C++ callers only: no Python face takes it.
    virtual void _CloseSinks() {}

    // A new reference to the service's Python instance; null for none. Needs an attached thread.
    [[nodiscard]] virtual _object* _rdsFace() const noexcept { return _PyFaceLink().AcquireRef(); }
};

}  // namespace velmor
