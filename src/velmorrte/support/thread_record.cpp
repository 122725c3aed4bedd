#include "velmorrte/support/thread_record.hpp"

namespace velmor::detail {
namespace {

// The list head is trivially destructible, so it stays readable while the thread's other
// thread-locals are destroyed; the drain's destructor frees what the list holds then.
thread_local constinit _ThreadRecordLink* threadRecords = nullptr;

struct ThreadRecordDrain {
    ~ThreadRecordDrain() {
        // A record's destructor may make another record: it is freed in the same loop.
        while (_ThreadRecordLink* link = threadRecords) {
            threadRecords = link->next;
            link->free(link);
        }
    }
};
thread_local ThreadRecordDrain threadRecordDrain;

}  // namespace

void _FreeAtThreadExit(_ThreadRecordLink& link_) noexcept {
    (void)&threadRecordDrain;  // its first use per thread registers its destructor
    link_.next = threadRecords;
    threadRecords = &link_;
}

}  // namespace velmor::detail
