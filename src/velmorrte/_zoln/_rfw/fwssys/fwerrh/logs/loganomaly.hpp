#pragma once
// _LogAnomaly: the data of a log exception, the framework exception that carries one
// fatal entry to the boundary that handles it. The entry points back at its exception
// without owning it. Whether the exception owns its entry is explicit: it owns an entry
// it built (or a clone made for it), and releases that one with itself; an entry handed
// in stays its creator's to release. Any thread may read the data; its fields are
// guarded by the exception's mutex, which is never held while the entry is called.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"

#include <memory>

namespace velmor {

class _LogAnomaly : public _VmoException {
public:
    // Encloses entry_; bOwned_ says whether this exception releases it.
    void _Enclose(std::shared_ptr<_FatalLog> entry_, bool bOwned_) VELMOR_EXCLUDES(mtx_);
    // The entry once it is this exception's to release (a clone made for it).
    void _TakeOwnership() VELMOR_EXCLUDES(mtx_);
    // The entry, forgotten (without release) once it has become invalid.
    [[nodiscard]] std::shared_ptr<_FatalLog> _enclosedFatalEntry() VELMOR_EXCLUDES(mtx_);
    // The entry as held, valid or not.
    [[nodiscard]] std::shared_ptr<_FatalLog> _heldEntry() const VELMOR_EXCLUDES(mtx_);
    // Forgets the entry and hands it, with its release, to the caller.
    [[nodiscard]] std::shared_ptr<_FatalLog> _Detach() VELMOR_EXCLUDES(mtx_);
    // Forgets the entry; releases it when this exception owns it. Returns whether it
    // released one.
    bool _ReleaseEntry() VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _ownsEntry() const VELMOR_EXCLUDES(mtx_);

private:
    std::shared_ptr<_FatalLog> f_ VELMOR_GUARDED_BY(mtx_);
    bool bOwned_ VELMOR_GUARDED_BY(mtx_) = false;
};

}  // namespace velmor
