/*
 * Holds the process-wide clock overrides; null leaves the host's clock in use.
 */
#include "velmorrte/support/clock_source.hpp"

namespace velmor {

std::atomic<_ClockSource::_TicksFn> _ClockSource::fakeTicks_{nullptr};
std::atomic<_ClockSource::_WallFn> _ClockSource::fakeWall_{nullptr};

}  // namespace velmor
