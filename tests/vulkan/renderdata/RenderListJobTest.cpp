/*
 * Drives single RenderListJob objects through their life: queued by tryQueue(), run directly or on
 * a pool, then finished with records in a vector owned by the test. The gather tasks are test
 * lambdas that return known ids, count their calls or block in a Gate, so that requests can be
 * made at a chosen moment. Results are compared byte for byte with buildRenderList(). The later
 * tests pass SceneChange requests and check which gather task ran, how often, and whether the memo
 * from the previous gather was still allowed.
 */
#include "vulkan/renderdata/RenderListJob.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneChange.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListKind.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

namespace {

// A straight chain of carbon atoms, each bonded to the next, with no default view or lights.
std::shared_ptr<Structure> chain(std::size_t atoms) {
    // The structure is given the address of this object, so it must live at least as long as any
    // structure made here; being static, it serves them all.
    static StructureCallbacks callbacks;
    auto s = std::make_shared<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < atoms; ++i) {
        // Atoms lie 1.5 apart along x. chain(3) puts them at 0, 1.5 and 3 and makes two bonds: n
        // atoms always give n - 1 bonds, and a single atom gives none.
        const std::uint32_t atom = s->atomManager.create(6, {1.5 * double(i), 0.0, 0.0}, "C").entity;
        if (i > 0) s->bondManager.create(previous, atom, 1, BondCreateMode::Plain);
        previous = atom;
    }
    // Run before the structure is handed out, because the tests read its entity lists right away.
    updateStructure(*s);
    return s;
}

std::vector<std::uint32_t> allIds(Structure& s, const EntityList EntityListCache::* list) {
    return s.entityLists.copy(list);
}

bool sameRecords(const std::vector<InstanceRecord>& a, const std::vector<InstanceRecord>& b) {
    // The sizes are compared first, so that memcmp never reads past the end of the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(InstanceRecord)) == 0;
}

// A gather task that holds its job in the running state until released.
struct Gate {
    // Guards both flags. The job's thread sets entered and waits for open; the test thread does
    // the reverse. Both share one condition variable, so each waits on its own flag.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    // Never set back: once released, a gate lets every later gather pass straight through. A rerun
    // therefore does not block, and a test that needs to block again makes a new Gate.
    bool open = false;

    // Returns once the job is inside its gather, so from then until release() the job is certain
    // to be running.
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // The task keeps a pointer to the gate and its own copy of the ids, so the gate must outlive
    // the job's runs.
    RenderListJob::GatherTask task(std::vector<std::uint32_t> ids) {
        return [this, ids](std::weak_ptr<Structure>, GatherMemo) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            return ids;
        };
    }
};

} // namespace

// Covers the ways a run can end. Each leaves the job finished and its data marked as new, even
// when nothing was built, so that a list that became empty is noticed as well.
TEST(RenderListJobTest, FinishedStatesAndOutput) {
    struct Case {
        const char* name;
        bool closeStructure;
        bool emptyGather;
        RenderListJobState state;
        std::size_t records;
    };
    const Case cases[] = {
        {"closed structure: state 4, nothing built", true, false, RenderListJobState::StructureGone, 0},
        {"empty gather: state 5, nothing built", false, true, RenderListJobState::Built, 0},
        {"three atoms: state 5, one record each", false, false, RenderListJobState::Built, 3},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Structure> s = chain(3);
        const std::vector<std::uint32_t> ids = allIds(*s, &EntityListCache::visibleAtoms);
        // Starts with five records, a count no case expects, so that leftovers from before the run
        // would show up in the size check.
        std::vector<InstanceRecord> out(5);
        // No pool is given, and run() is called directly below, so all the work happens on this
        // thread.
        RenderListJob job(0, &out, nullptr);
        EXPECT_EQ(job.state(), RenderListJobState::New) << c.name;
        job.setGatherTask(
            [&](std::weak_ptr<Structure>, GatherMemo) { return c.emptyGather ? std::vector<std::uint32_t>{} : ids; });
        ASSERT_TRUE(job.tryQueue(s)) << c.name;
        // Clears the mark before the run, so that hasNewData() afterwards can only come from the
        // run itself.
        job.clearNewData();
        // Drops the test's reference after the job was queued. The job must not keep the structure
        // alive, or it would build three records here instead of ending as StructureGone.
        if (c.closeStructure) s.reset();
        job.run();
        EXPECT_EQ(job.state(), c.state) << c.name;
        EXPECT_EQ(out.size(), c.records) << c.name;
        EXPECT_TRUE(job.hasNewData()) << c.name;
        EXPECT_TRUE(job.isFinished()) << c.name;
    }
}

// A request while queued is served by the queued run; one while running may have come
// after the gather read the data, so the job builds once more before it finishes.
TEST(RenderListJobTest, QueuedJobRunsOnceAndARequestWhileRunningBuildsAgain) {
    std::shared_ptr<Structure> s = chain(4);
    const std::vector<std::uint32_t> ids = allIds(*s, &EntityListCache::visibleAtoms);
    std::vector<InstanceRecord> out;
    RenderListJob job(0, &out, nullptr);
    Gate gate;
    // Atomic, because the gather raises it on a pool thread while this thread reads it.
    std::atomic<int> gathers{0};
    RenderListJob::GatherTask inner = gate.task(ids);
    job.setGatherTask([&](std::weak_ptr<Structure> w, GatherMemo memo) {
        ++gathers;
        return inner(std::move(w), memo);
    });

    ASSERT_TRUE(job.tryQueue(s));
    EXPECT_EQ(job.state(), RenderListJobState::Queued);
    EXPECT_FALSE(job.tryQueue(s)) << "a queued job is not queued twice";
    EXPECT_FALSE(job.isFinished());

    QThreadPool pool;
    pool.start(&job);
    // Without this wait the job could still be queued, and the requests below would be served by
    // the first build instead of asking for another.
    gate.waitEntered();
    EXPECT_EQ(job.state(), RenderListJobState::Running);
    EXPECT_FALSE(job.tryQueue(s)) << "a running job is not handed to the pool again";
    EXPECT_FALSE(job.tryQueue(s)) << "two requests while running ask for one more build";
    job.run(); // on a running job: returns at once
    EXPECT_EQ(job.state(), RenderListJobState::Running);

    gate.release();
    job.waitFinished();
    // waitFinished() tells that the job reached a finished state, but the pool thread may still be
    // on its way out of run(). The job is on the stack and is used again, so the pool has to be
    // done with it first.
    pool.waitForDone();
    EXPECT_EQ(job.state(), RenderListJobState::Built);
    // One gather for the first build and one for both requests made while it ran: requests are
    // merged, not counted.
    EXPECT_EQ(gathers.load(), 2);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_TRUE(job.tryQueue(s)) << "a finished job may start again";
    job.run();
    EXPECT_EQ(gathers.load(), 3);
}

// The first run gathers three ids, then the task is taken away. The second run has to fall back on
// the ids kept in the job and build the same three records.
TEST(RenderListJobTest, WithoutGatherTaskBuildsFromPreviousIds) {
    std::shared_ptr<Structure> s = chain(3);
    const std::vector<std::uint32_t> ids = allIds(*s, &EntityListCache::visibleAtoms);
    std::vector<InstanceRecord> out;
    RenderListJob job(0, &out, nullptr);
    job.setGatherTask([&](std::weak_ptr<Structure>, GatherMemo) { return ids; });
    ASSERT_TRUE(job.tryQueue(s));
    job.run();
    job.setGatherTask({});
    ASSERT_TRUE(job.tryQueue(s));
    job.run();
    EXPECT_EQ(job.entityIds(), ids);
    EXPECT_EQ(out.size(), 3u);
}

TEST(RenderListJobTest, RebuildOfUnchangedStructureKeepsTheOutputStorage) {
    std::shared_ptr<Structure> s = chain(50);
    const std::vector<std::uint32_t> ids = allIds(*s, &EntityListCache::visibleBonds);
    std::vector<InstanceRecord> out;
    RenderListJob job(renderListId(RenderListKind::Bonds, 0), &out, nullptr);
    job.setGatherTask([&](std::weak_ptr<Structure>, GatherMemo) { return ids; });
    ASSERT_TRUE(job.tryQueue(s));
    job.run();
    // The same address and capacity after the second run show that the output was refilled in
    // place, without a new allocation.
    const InstanceRecord* storage = out.data();
    const std::size_t capacity = out.capacity();
    ASSERT_TRUE(job.tryQueue(s));
    job.run();
    EXPECT_EQ(out.data(), storage);
    EXPECT_EQ(out.capacity(), capacity);
}

// Lists long enough to be split over the pool give the records of one unsplit build, in order.
TEST(RenderListJobTest, ChunkedBuildMatchesOneBuild) {
    // More than two whole chunks for both kinds: the chain has 2 * kChunkSize + 1234 atoms and one
    // bond fewer.
    const std::size_t atoms = 2 * RenderListJob::kChunkSize + 1234;
    std::shared_ptr<Structure> s = chain(atoms);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const struct {
        const char* name;
        RenderListKind kind;
        const EntityList EntityListCache::* list;
    } cases[] = {
        {"atoms", RenderListKind::Atoms, &EntityListCache::visibleAtoms},
        {"bonds", RenderListKind::Bonds, &EntityListCache::visibleBonds},
    };
    for (const auto& c : cases) {
        const std::uint16_t id = renderListId(c.kind, 0);
        const std::vector<std::uint32_t> ids = allIds(*s, c.list);
        ASSERT_GE(ids.size(), 2 * RenderListJob::kChunkSize) << c.name;
        std::vector<InstanceRecord> expected;
        // The reference comes from one call over all ids. The job's parts must be joined in the
        // order of the ids to match it.
        ASSERT_TRUE(buildRenderList(id, s, ids, expected));

        std::vector<InstanceRecord> out;
        // This is the pool the job splits its list over. The job itself also runs on it and takes
        // one of its four threads.
        RenderListJob job(id, &out, &pool);
        job.setGatherTask([&](std::weak_ptr<Structure>, GatherMemo) { return ids; });
        ASSERT_TRUE(job.tryQueue(s));
        pool.start(&job);
        job.waitFinished();
        pool.waitForDone();
        EXPECT_EQ(job.state(), RenderListJobState::Built) << c.name;
        EXPECT_TRUE(sameRecords(out, expected)) << c.name << ": " << out.size() << " vs " << expected.size();
    }
}

// A request that may keep records gathers from the last gather when its change named its
// entities and the job was finished; a whole request while one waits makes the run whole, and
// records are never kept across structures. The gather's memo stands only when every change
// merged into the run left all but visibility and flags as they were, or only took entities
// away or brought them back. Each run ends with what a whole build gives.
TEST(RenderListJobTest, KeepingRequestsGatherFromTheLastGatherOnlyWhileNothingWantsAWholeBuild) {
    std::shared_ptr<Structure> s = chain(6);
    std::vector<InstanceRecord> out;
    RenderListJob job(0, &out, nullptr);
    // Counts of each gather task within one step, while stood records for each gather whether it
    // was given a memo it may use.
    int whole = 0, after = 0;
    std::vector<bool> stood;
    job.setGatherTask([&](std::weak_ptr<Structure> w, GatherMemo memo) {
        ++whole;
        stood.push_back(memo.stands && memo.enclosure != nullptr);
        return allIds(*w.lock(), &EntityListCache::visibleAtoms);
    });
    // The id spans are ignored and the full list is gathered again. Both tasks thus return the
    // same ids, and the final comparison holds whichever one ran; only the counts tell them apart.
    job.setGatherAfterTask([&](std::weak_ptr<Structure> w, std::span<const std::uint32_t>,
                               std::span<const std::uint32_t>, GatherMemo memo) {
        ++after;
        stood.push_back(memo.stands && memo.enclosure != nullptr);
        return allIds(*w.lock(), &EntityListCache::visibleAtoms);
    });
    const std::vector<std::uint32_t> atoms = allIds(*s, &EntityListCache::atoms);
    SceneChange named;
    // Names the entity it touches, which is what allows a gather from the last one. The change
    // after it has the same aspect and more but no ids, so it gathers whole, yet leaves the memo
    // standing.
    named.add(ChangedKind::Atoms, ChangedAspect::Visibility, std::vector<std::uint32_t>{atoms[2]});
    SceneChange unnamed;
    unnamed.add(ChangedKind::Atoms, ChangedAspect::Visibility | ChangedAspect::Selection | ChangedAspect::Lighting);
    // Entities made or destroyed still keep records, but may change what a memo holds.
    SceneChange made;
    made.add(ChangedKind::Atoms, ChangedAspect::Membership, std::vector<std::uint32_t>{atoms[3]});
    // Entities that only left or came back leave every enclosure as it was.
    SceneChange left;
    left.addLeftOrCameBack(ChangedKind::Atoms | ChangedKind::Bonds, std::vector<std::uint32_t>{atoms[4]});

    struct Step {
        const char* name;
        std::vector<const SceneChange*> requests;  // null: a whole build
        bool otherStructure;
        int wholeGathers, afterGathers;
        bool memoStands;
    };
    // The steps share one job and build on each other: each starts from the gather the step before
    // it left. In "named then entities made while queued", both changes allow keeping records, so
    // the gather goes on from the last one, but the second rules out the memo: counts 0 and 1,
    // memo false. A null request anywhere in a step makes it whole and drops the memo.
    const std::vector<Step> steps = {
        {"the first build is whole", {&named}, false, 1, 0, false},
        {"a named change gathers from the last", {&named}, false, 0, 1, true},
        {"an unnamed one gathers whole", {&unnamed}, false, 1, 0, true},
        {"named then whole while queued", {&named, nullptr}, false, 1, 0, false},
        {"entities made", {&made}, false, 0, 1, false},
        {"named then entities made while queued", {&named, &made}, false, 0, 1, false},
        {"entities left or came back", {&left}, false, 0, 1, true},
        {"named then entities left while queued", {&named, &left}, false, 0, 1, true},
        {"entities left, then made while queued", {&left, &made}, false, 0, 1, false},
        {"whole then named while queued", {nullptr, &named}, false, 1, 0, false},
        {"two named while queued", {&named, &named}, false, 0, 1, true},
        {"another structure", {&named}, true, 1, 0, false},
    };
    std::shared_ptr<Structure> other = chain(4);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Must be the last step, as s stays switched to the other structure from here on. The
        // change does name its atom, but the records belong to the old structure, so the build is
        // whole.
        if (step.otherStructure) {
            job.setStructure(other);
            s = other;
        }
        // Uses the count the previous step left in whole, so it has to come before the reset
        // below. It starts at 0 and shows the atom; after the first step it is 1 and hides it,
        // after the second it is 0 and shows it again.
        EntityHandle(s.get(), allIds(*s, &EntityListCache::atoms)[1]).setVisible(whole % 2 == 0);
        updateStructure(*s);
        whole = after = 0;
        stood.clear();
        ASSERT_TRUE(job.tryQueue(s, step.requests.front()));
        // Later requests find the job queued and are merged into the waiting run, hence false for
        // each of them.
        for (std::size_t r = 1; r < step.requests.size(); ++r) EXPECT_FALSE(job.tryQueue(s, step.requests[r]));
        job.run();
        EXPECT_EQ(whole, step.wholeGathers);
        EXPECT_EQ(after, step.afterGathers);
        // Comparing the whole vector also checks that the step gathered exactly once.
        EXPECT_EQ(stood, std::vector<bool>{step.memoStands});
        std::vector<InstanceRecord> built;
        // Built from the current state of the structure, so records wrongly kept from an earlier
        // step would differ.
        ASSERT_TRUE(buildRenderList(0, s, allIds(*s, &EntityListCache::visibleAtoms), built));
        EXPECT_TRUE(sameRecords(out, built));
    }
}

// A request while the job runs makes it gather once more, with its memo standing only when
// every such request allowed it: the running gather may have read values before the change.
TEST(RenderListJobTest, ARerunKeepsTheMemoOnlyWhenEveryRequestWhileRunningAllowedIt) {
    std::shared_ptr<Structure> s = chain(4);
    const std::vector<std::uint32_t> atoms = allIds(*s, &EntityListCache::atoms);
    SceneChange shown;
    shown.add(ChangedKind::Atoms, ChangedAspect::Visibility);
    SceneChange made;
    made.add(ChangedKind::Atoms, ChangedAspect::Membership);
    SceneChange left;
    left.addLeftOrCameBack(ChangedKind::Atoms, atoms);
    const struct {
        const char* name;
        std::vector<const SceneChange*> whileRunning;
        bool rerunStands;
    } cases[] = {
        {"visibility", {&shown}, true},
        {"visibility twice", {&shown, &shown}, true},
        {"visibility then entities made", {&shown, &made}, false},
        {"entities made then visibility", {&made, &shown}, false},
        {"visibility then entities left", {&shown, &left}, true},
        {"entities left then made", {&left, &made}, false},
        {"visibility then a whole build", {&shown, nullptr}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InstanceRecord> out;
        // Job and gate are new for each case: an opened gate does not close again, and a job would
        // carry over its last gather.
        RenderListJob job(0, &out, nullptr);
        Gate gate;
        RenderListJob::GatherTask inner = gate.task(atoms);
        std::vector<bool> stood;
        // Makes only the next gather block. It is cleared before entering the gate, so the rerun
        // returns at once. It needs no lock: this thread sets it before the pool starts the job
        // and does not touch it afterwards.
        bool gated = false;
        job.setGatherTask([&](std::weak_ptr<Structure> w, GatherMemo memo) {
            stood.push_back(memo.stands);
            if (!gated) return atoms;
            gated = false;
            return inner(std::move(w), memo);
        });
        ASSERT_TRUE(job.tryQueue(s));
        // An ungated first run gives the job a gather to look back on; without one, the memo could
        // not stand in the run under test. Its entry in stood is cleared below.
        job.run();
        stood.clear();
        gated = true;
        ASSERT_TRUE(job.tryQueue(s, &shown));
        QThreadPool pool;
        pool.start(&job);
        // The gather has noted its memo and is now blocked, so the requests that follow reach a
        // running job and lead to a rerun.
        gate.waitEntered();
        for (const SceneChange* request : c.whileRunning) EXPECT_FALSE(job.tryQueue(s, request));
        gate.release();
        job.waitFinished();
        pool.waitForDone();
        // Two gathers are expected. The first was queued with a pure visibility change, so its
        // memo stands in every case. The second depends on all requests made meanwhile: visibility
        // followed by entities made gives true, then false, and the reverse order gives the same.
        EXPECT_EQ(stood, (std::vector<bool>{true, c.rerunStands}));
    }
}
