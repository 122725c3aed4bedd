// The task table: insertion order, the host-thread and name indexes, the purge after an
// add, and removal that leaves keys of other rows alone.
#include <gtest/gtest.h>

#include "concurrency/tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using Add = _TaskTable::_EAddOutcome;
using Rem = _TaskTable::_ERemoveOutcome;

// One step of a scenario: enter, remove or invalidate the task of a UID (entered ones
// are remembered by UID, so a later step can name them).
struct Step {
    enum Kind { eAdd, eRemove, eInvalidate, eRemoveStranger } kind;
    long long uid;
    long long thread = 0;
    const char* name = "";
    int outcome = 0;  // the _EAddOutcome or _ERemoveOutcome expected
};

struct TableCase {
    const char* id;
    std::vector<Step> steps;
    std::vector<long long> order;                             // UIDs in table order afterwards
    std::map<long long, std::optional<long long>> byThread;  // thread -> UID of its row
    std::map<std::string, std::optional<long long>> byName;  // name -> UID of its row
    std::vector<long long> purged = {};                      // UIDs purged by the last add
};

Step A(long long uid_, long long thread_, const char* name_, Add outcome_ = Add::eAdded) {
    return {Step::eAdd, uid_, thread_, name_, static_cast<int>(outcome_)};
}
Step R(long long uid_, Rem outcome_ = Rem::eRemoved) {
    return {Step::eRemove, uid_, 0, "", static_cast<int>(outcome_)};
}
Step X(long long uid_) {
    return {Step::eInvalidate, uid_};
}

class TaskTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TaskTableTest, KeepsOrderAndIndexes) {
    const TableCase& c = GetParam();
    _TaskTable table;
    std::map<long long, std::shared_ptr<TDirFakeTask>> tasks;
    std::vector<_TaskTable::_Row> purged;
    for (const Step& s : c.steps) {
        switch (s.kind) {
        case Step::eAdd: {
            auto task = std::make_shared<TDirFakeTask>(s.uid, s.thread, s.name);
            if (!tasks.contains(s.uid))
                tasks[s.uid] = task;
            purged.clear();
            EXPECT_EQ(static_cast<int>(table.Add(task, purged)), s.outcome) << "add " << s.uid;
            break;
        }
        case Step::eRemove: {
            _TaskTable::_Row removed;
            EXPECT_EQ(static_cast<int>(table.Remove(*tasks.at(s.uid), removed)), s.outcome) << "remove " << s.uid;
            if (removed) {
                EXPECT_EQ(removed->CleanUp(), tasks.at(s.uid)) << "the row hands its task back";
                EXPECT_FALSE(removed->teTaskInst());
                EXPECT_FALSE(removed->_ToString().has_value());
                EXPECT_TRUE(tasks.at(s.uid)->isValid()) << "the task itself is untouched";
            }
            break;
        }
        case Step::eInvalidate:
            tasks.at(s.uid)->valid.store(false);
            break;
        case Step::eRemoveStranger: {
            TDirFakeTask stranger(s.uid, s.thread, s.name);
            _TaskTable::_Row removed;
            EXPECT_EQ(static_cast<int>(table.Remove(stranger, removed)), s.outcome);
            break;
        }
        }
    }
    std::vector<long long> order;
    for (const auto& row : table.Rows())
        order.push_back(*row->uidKey());
    EXPECT_EQ(order, c.order);
    for (const auto& [thread, uid] : c.byThread) {
        const auto row = table.ByThread(thread);
        EXPECT_EQ(row ? row->uidKey() : std::nullopt, uid) << "thread " << thread;
    }
    for (const auto& [name, uid] : c.byName) {
        const auto row = table.ByName(name);
        EXPECT_EQ(row ? row->uidKey() : std::nullopt, uid) << "name " << name;
    }
    std::vector<long long> purgedUIDs;
    for (const auto& row : purged) {
        purgedUIDs.push_back(*row->uidKey());
        EXPECT_TRUE(row->teTaskInst()) << "a purged row keeps its task";
    }
    EXPECT_EQ(purgedUIDs, c.purged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskTableTest,
    ::testing::Values(
        TableCase{"order_is_insertion_not_key", {A(1005, 1, "e"), A(1002, 2, "b"), A(1009, 3, "i")}, {1005, 1002, 1009}, {{2, 1002}}, {{"i", 1009}}},
        TableCase{"duplicate_uid_refused_table_unchanged",
                  {A(1002, 1, "a"), A(1003, 2, "b"), A(1002, 3, "c", Add::eUIDTaken)},
                  {1002, 1003},
                  {{1, 1002}, {3, std::nullopt}},
                  {{"a", 1002}, {"c", std::nullopt}}},
        TableCase{"later_row_takes_the_thread_key",
                  {A(1002, 7, "a"), A(1003, 7, "b")},
                  {1002, 1003},
                  {{7, 1003}},
                  {{"a", 1002}, {"b", 1003}}},
        TableCase{"first_row_keeps_the_name", {A(1002, 1, "same"), A(1003, 2, "same")}, {1002, 1003}, {}, {{"same", 1002}}},
        TableCase{"name_gone_with_its_first_row",
                  {A(1002, 1, "same"), A(1003, 2, "same"), R(1002)},
                  {1003},
                  {{1, std::nullopt}, {2, 1003}},
                  {{"same", std::nullopt}}},
        // Removing the earlier task of a thread leaves the later one's key alone: both
        // stay removable and the later one stays found by its thread.
        TableCase{"earlier_of_one_thread_removed_first",
                  {A(1002, 7, "a"), A(1003, 7, "b"), R(1002), R(1003)},
                  {},
                  {{7, std::nullopt}},
                  {{"a", std::nullopt}, {"b", std::nullopt}}},
        TableCase{"earlier_removed_later_still_found", {A(1002, 7, "a"), A(1003, 7, "b"), R(1002)}, {1003}, {{7, 1003}}, {{"b", 1003}}},
        TableCase{"later_of_one_thread_removed_first",
                  {A(1002, 7, "a"), A(1003, 7, "b"), R(1003), R(1002)},
                  {},
                  {{7, std::nullopt}},
                  {}},
        TableCase{"removed_key_reinserted_goes_to_the_end", {A(1002, 1, "a"), A(1003, 2, "b"), R(1002), A(1002, 3, "a")}, {1003, 1002}, {{1, std::nullopt}, {3, 1002}}, {{"a", 1002}}},
        TableCase{"invalid_rows_purged_by_the_next_add",
                  {A(1002, 1, "a"), A(1003, 2, "b"), X(1002), A(1004, 3, "c")},
                  {1003, 1004},
                  {{1, std::nullopt}, {3, 1004}},
                  {{"a", std::nullopt}},
                  {1002}},
        // The row of an invalid task stays until a purge, but its thread's identity may
        // already be a new thread object's: it is not found by it.
        TableCase{"refused_add_does_not_purge",
                  {A(1002, 1, "a"), X(1002), A(1002, 2, "b", Add::eUIDTaken)},
                  {1002},
                  {{1, std::nullopt}},
                  {}},
        TableCase{"invalid_task_not_removed", {A(1002, 1, "a"), X(1002), R(1002, Rem::eNotValid)}, {1002}, {{1, std::nullopt}}, {}},
        TableCase{"stranger_with_a_taken_uid_not_removed",
                  {A(1002, 1, "a"), {Step::eRemoveStranger, 1002, 1, "a", static_cast<int>(Rem::eNotInTable)}},
                  {1002},
                  {{1, 1002}},
                  {{"a", 1002}}},
        TableCase{"never_entered_not_removed",
                  {A(1002, 1, "a"), {Step::eRemoveStranger, 1009, 9, "z", static_cast<int>(Rem::eNotInTable)}},
                  {1002},
                  {},
                  {}}),
    [](const ::testing::TestParamInfo<TableCase>& info_) { return std::string(info_.param.id); });

TEST(TaskTable, ThousandAddsPurgeOnlyTheInvalid) {
    _TaskTable table;
    std::vector<std::shared_ptr<TDirFakeTask>> tasks;
    std::vector<_TaskTable::_Row> purged;
    for (long long i = 0; i < 1000; ++i) {
        tasks.push_back(std::make_shared<TDirFakeTask>(1002 + i, i, "T" + std::to_string(i)));
        ASSERT_EQ(table.Add(tasks.back(), purged), Add::eAdded);
        if (i % 10 == 0)
            tasks.back()->valid.store(false);  // gone at the next add
    }
    EXPECT_EQ(table.size(), 900u);
    EXPECT_EQ(purged.size(), 100u);
}

// A task that notes its end, counting how often its validity is asked.
class AnnouncingTask final : public TDirFakeTask {
public:
    using TDirFakeTask::TDirFakeTask;
    mutable std::atomic<int> asked{0};

    [[nodiscard]] bool isValid() const override {
        asked.fetch_add(1);
        return TDirFakeTask::isValid();
    }
    [[nodiscard]] bool _announcesItsEnd() const override { return true; }
    void End(long long uid_) {
        valid.store(false);
        _TaskEndNotices::Note(uid_);
    }
};

// An add asks the rows of the tasks that noted their end since, and those of tasks that
// cannot note it; no other row. The purge removes the same rows as a look at every row.
TEST(TaskTable, AddAsksOnlyTheRowsOfEndedOrUnannouncedTasks) {
    constexpr long long kTasks = 300;
    _TaskTable table;
    std::vector<std::shared_ptr<AnnouncingTask>> tasks;
    std::vector<_TaskTable::_Row> purged;
    for (long long i = 0; i < kTasks; ++i) {
        tasks.push_back(std::make_shared<AnnouncingTask>(1002 + i, i, "T" + std::to_string(i)));
        ASSERT_EQ(table.Add(tasks.back(), purged), Add::eAdded);
    }
    auto silent = std::make_shared<TDirFakeTask>(5000, 5000, "silent");
    ASSERT_EQ(table.Add(silent, purged), Add::eAdded);
    const auto asked = [&] {
        int sum = 0;
        for (const auto& t : tasks)
            sum += t->asked.exchange(0);
        return sum;
    };
    (void)asked();
    ASSERT_EQ(table.Add(std::make_shared<TDirFakeTask>(5001, 5001, "next"), purged), Add::eAdded);
    EXPECT_EQ(asked(), 0);
    tasks[10]->End(1012);
    tasks[20]->End(1022);
    silent->valid.store(false);
    purged.clear();
    ASSERT_EQ(table.Add(std::make_shared<TDirFakeTask>(5002, 5002, "last"), purged), Add::eAdded);
    EXPECT_LE(asked(), 4);
    ASSERT_EQ(purged.size(), 3u);  // in table order: the two ended, then the silent one
    EXPECT_EQ(purged[0]->teTaskInst(), tasks[10]);
    EXPECT_EQ(purged[1]->teTaskInst(), tasks[20]);
    EXPECT_EQ(purged[2]->teTaskInst(), silent);
    EXPECT_EQ(table.size(), static_cast<std::size_t>(kTasks));  // three added after the first ones, three purged
}

// Every change of the rows gives the table a value no table had before; a look-up, a
// refused add and a removal that finds nothing leave it as it is.
TEST(TaskTable, GenerationNamesEachStateOfEachTable) {
    _TaskTable table;
    _TaskTable other;
    std::vector<_TaskTable::_Row> purged;
    const auto task = std::make_shared<TDirFakeTask>(1002, 1, "a");
    const auto stranger = std::make_shared<TDirFakeTask>(1009, 9, "z");
    std::vector<std::uint64_t> seen = {table.generation(), other.generation()};
    const auto changes = [&](const char* step_, auto&& op_) {
        const std::uint64_t before = table.generation();
        op_();
        SCOPED_TRACE(step_);
        EXPECT_NE(table.generation(), before);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), table.generation()), 0) << "a value seen before";
        seen.push_back(table.generation());
    };
    const auto keeps = [&](const char* step_, auto&& op_) {
        const std::uint64_t before = table.generation();
        op_();
        EXPECT_EQ(table.generation(), before) << step_;
    };
    _TaskTable::_Row removed;
    changes("add", [&] { ASSERT_EQ(table.Add(task, purged), Add::eAdded); });
    keeps("look-ups", [&] { (void)table.ByUID(1002), (void)table.ByThread(1), (void)table.ByName("a"), (void)table.Rows(); });
    keeps("refused add", [&] { ASSERT_EQ(table.Add(std::make_shared<TDirFakeTask>(1002, 2, "b"), purged), Add::eUIDTaken); });
    keeps("stranger not removed", [&] { ASSERT_EQ(table.Remove(*stranger, removed), Rem::eNotInTable); });
    changes("remove", [&] { ASSERT_EQ(table.Remove(*task, removed), Rem::eRemoved); });
    changes("add again", [&] { ASSERT_EQ(table.Add(task, purged), Add::eAdded); });
    changes("drop", [&] { EXPECT_EQ(table.DropIf([](const _TaskEntry&) { return true; }).size(), 1u); });
    changes("add once more", [&] { ASSERT_EQ(table.Add(task, purged), Add::eAdded); });
    changes("clear", [&] { EXPECT_EQ(table.Clear().size(), 1u); });
    EXPECT_EQ(other.generation(), seen[1]) << "another table's changes leave it alone";
}

TEST(TaskEntry, RowWithoutTaskAnswersNeutrally) {
    _TaskEntry row(nullptr);
    EXPECT_FALSE(row.teTaskInst());
    EXPECT_FALSE(row.teTaskID());
    EXPECT_FALSE(row.teTaskName());
    EXPECT_FALSE(row.teTaskEmblem());
    EXPECT_FALSE(row.teIsAutoEnclosedEntry());
    EXPECT_FALSE(row.teIsXTaskEntry());
    EXPECT_FALSE(row.teIsJoinableEntry(1, 2));
    EXPECT_FALSE(row._ToString(true, true));
}

// A waiter for the next end wakes at a notice after its mark, made before or during the
// wait, and not at one made before the mark; without one it answers false at the deadline.
struct EndWaitCase {
    const char* name;
    bool noteBeforeMark;
    bool noteBeforeWait;
    bool noteDuringWait;
    bool expectWoken;
};
constexpr EndWaitCase kEndWaitCases[] = {{"NoteDuringWait", false, false, true, true},
                                         {"NoteAfterMarkBeforeWait", false, true, false, true},
                                         {"OnlyNoteBeforeMark", true, false, false, false},
                                         {"NoNote", false, false, false, false}};

TEST(TaskEndNotices, WaitAfterWakesAtALaterNoticeOrAnswersFalseAtTheDeadline) {
    constexpr auto kLongWait = std::chrono::seconds(10);      // only a missed wake-up reaches it
    constexpr auto kShortWait = std::chrono::milliseconds(30);
    constexpr auto kNoteDelay = std::chrono::milliseconds(20);
    for (const EndWaitCase& c : kEndWaitCases) {
        SCOPED_TRACE(c.name);
        if (c.noteBeforeMark)
            _TaskEndNotices::Note(7001);
        const std::uint64_t mark = _TaskEndNotices::Latest();
        if (c.noteBeforeWait)
            _TaskEndNotices::Note(7002);
        std::thread noter;
        if (c.noteDuringWait)
            noter = std::thread([&] {
                std::this_thread::sleep_for(kNoteDelay);
                _TaskEndNotices::Note(7003);
            });
        const auto t0 = std::chrono::steady_clock::now();
        const bool woken = _TaskEndNotices::WaitAfter(mark, t0 + (c.expectWoken ? kLongWait : kShortWait));
        const auto waited = std::chrono::steady_clock::now() - t0;
        if (noter.joinable())
            noter.join();
        EXPECT_EQ(woken, c.expectWoken);
        if (c.expectWoken)
            EXPECT_LT(waited, kLongWait / 2);
        else
            EXPECT_GE(waited, kShortWait);
    }
}

// WaitUntil ends at the end that makes its condition hold, also one between the look and
// the wait, and not at an end that leaves it false: then it answers false at the deadline.
struct EndUntilCase {
    const char* name;
    bool heldAtOnce;
    int endsDuringWait;   // ends noted while waiting; the last one makes the condition hold
    bool lastEndHolds;
    bool expectHeld;
};
constexpr EndUntilCase kEndUntilCases[] = {{"HeldAtOnce", true, 0, false, true},
                                           {"HeldAtTheSecondEnd", false, 2, true, true},
                                           {"EndsThatLeaveItFalse", false, 2, false, false},
                                           {"NoEnd", false, 0, false, false}};

TEST(TaskEndNotices, WaitUntilEndsWhenAnEndMakesTheConditionHold) {
    constexpr auto kLongWait = std::chrono::seconds(10);      // only a missed wake-up reaches it
    constexpr auto kShortWait = std::chrono::milliseconds(60);
    constexpr auto kNoteDelay = std::chrono::milliseconds(10);
    for (const EndUntilCase& c : kEndUntilCases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> holds{c.heldAtOnce};
        std::atomic<int> asked{0};
        std::thread noter([&] {
            for (int i = 1; i <= c.endsDuringWait; ++i) {
                std::this_thread::sleep_for(kNoteDelay);
                if (i == c.endsDuringWait && c.lastEndHolds)
                    holds = true;  // before the notice, as a task's end precedes its notice
                _TaskEndNotices::Note(7100 + i);
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        const bool held = _TaskEndNotices::WaitUntil(
            [&] {
                ++asked;
                return holds.load();
            },
            t0 + (c.expectHeld ? kLongWait : kShortWait));
        const auto waited = std::chrono::steady_clock::now() - t0;
        noter.join();
        EXPECT_EQ(held, c.expectHeld);
        if (c.expectHeld)
            EXPECT_LT(waited, kLongWait / 2);
        else
            EXPECT_GE(waited, kShortWait);
        if (c.heldAtOnce) {
            EXPECT_EQ(asked.load(), 1);
        }
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
