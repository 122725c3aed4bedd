#pragma once
// A task manager standing in for the real one: it answers the emblem lookups of the
// message model from a table of task emblems, built before use and only read after.
// Publishing it makes it the manager _TTaskDirector() hands out. Emblems are made
// through their Python class, so an attached thread builds the table.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace velmor::test {

struct EmblemSpec {
    const char* name;
    long long uid;
    bool bXQ;
    bool bIQ;
};

// A valid framework-task emblem (an application task when uid lies in that range).
[[nodiscard]] std::shared_ptr<_TaskEmblem> MakeEmblem(const EmblemSpec& spec_);

class EmblemTableMgr : public _ITTMgr {
public:
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _GetCurTask(bool /*bAutoEncl_*/) override { return nullptr; }
    [[nodiscard]] bool _HMDivCH() override { return false; }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> GetCurTaskEmblem() override {
        curAsks.fetch_add(1, std::memory_order_relaxed);
        return cur;
    }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> GetTaskEmblem(long long taskID_, bool) override {
        uidAsks.fetch_add(1, std::memory_order_relaxed);
        const auto it = byUID.find(taskID_);
        return it == byUID.end() ? nullptr : it->second;
    }

    // Adds the task; as the calling thread's own when bCurrent_. Before publishing only.
    std::shared_ptr<_TaskEmblem> Add(const EmblemSpec& spec_, bool bCurrent_ = false) {
        std::shared_ptr<_TaskEmblem> emblem = MakeEmblem(spec_);
        byUID[spec_.uid] = emblem;
        if (bCurrent_)
            cur = emblem;
        return emblem;
    }
    // A peer (the framework main, the timer manager) names the task of that UID.
    void AddPeer(long long peerValue_, long long uid_) { byUID[peerValue_] = byUID.at(uid_); }

    std::shared_ptr<_TaskEmblem> cur;
    std::map<long long, std::shared_ptr<_TaskEmblem>> byUID;
    // How often each look-up was asked.
    std::atomic<int> curAsks{0};
    std::atomic<int> uidAsks{0};
};

// Publishes a manager for its life and withdraws it afterwards.
class PublishedMgr {
public:
    explicit PublishedMgr(std::shared_ptr<EmblemTableMgr> mgr_) : mgr_(std::move(mgr_)) { _SetTTaskDirector(this->mgr_); }
    ~PublishedMgr() { _SetTTaskDirector(nullptr); }
    PublishedMgr(const PublishedMgr&) = delete;
    PublishedMgr& operator=(const PublishedMgr&) = delete;

private:
    std::shared_ptr<EmblemTableMgr> mgr_;
};

}  // namespace velmor::test
