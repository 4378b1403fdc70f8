/*
 * Runs the render list jobs of RenderDataPreparation on a small crystal and compares what they
 * build, commit and hand on with the plain CPU builders. Jobs are started singly, by group or all
 * at once; uploadResults() then takes the finished records, passes them to a sink and sets the
 * committed counts. The tests rely on that split: a job may rebuild its records at any time, but
 * committedCount() moves only with uploadResults(). One test uses its own pool of a single thread
 * to hold a job in the queue.
 */
#include "vulkan/renderdata/RenderDataPreparation.h"

#include "environment/RendererOptions.h"
#include "io/IoTestSupport.h"
#include "scene/components/CommonComponents.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListBuilders.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// What uploadResults handed on, by list.
struct Uploads {
    // A list missing here was never handed on, while one with an empty vector was handed on empty.
    // Tests that care about the difference use count() or lists.empty().
    std::map<std::uint16_t, std::vector<InstanceRecord>> lists;
    // The returned function writes through this, so the Uploads object has to outlive its use. The
    // records are copied, which keeps them valid when the job builds again.
    RenderDataPreparation::ListUpload sink() {
        return [this](std::uint16_t id, const std::vector<InstanceRecord>& records, const RecordSpan&) {
            lists[id] = records;
        };
    }
};

// Keeps the only thread of a pool busy until released, so that started jobs stay queued.
class PoolBlocker {
public:
    explicit PoolBlocker(QThreadPool& pool) {
        pool.start([this] {
            std::unique_lock lock(mutex_);
            // Waiting on the flag and not just on the signal covers a release() that comes before
            // the thread gets here: the wait then returns at once.
            open_.wait(lock, [this] { return released_; });
        });
    }
    ~PoolBlocker() { release(); }
    // May be called more than once, as the destructor calls it too; the flag simply stays set.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        open_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool released_ = false;
};

void setAtomAlpha(Structure& s, float alpha) {
    // The ids are copied before the registry lock is taken. Atoms without a colour component are
    // skipped below.
    const std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::atoms);
    std::unique_lock lock(s.registryMutex);
    for (const std::uint32_t id : atoms)
        if (s.registry.contains<Scene::ColorComponent>(ecs::toEntity(id)))
            s.registry.patch<Scene::ColorComponent>(ecs::toEntity(id), [&](auto& c) { c.value[3] = alpha; });
}

class RenderDataPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        loaded_ = iotest::load(iotest::fixture("cif/rutile.cif"));
        structure = loaded_.structure();
        ASSERT_TRUE(structure);
        // The jobs are built and given a structure here, so that each test only has to start them.
        prep.build();
        prep.setStructure(structure);
    }

    iotest::Loaded loaded_;
    std::shared_ptr<Structure> structure;
    // Declared before prep, which is constructed from it; members are initialised in the order of
    // declaration.
    RendererOptions options;
    RenderDataPreparation prep{options};
};

} // namespace

TEST_F(RenderDataPreparationTest, RecordsOfEveryListMatchTheCpuBuilders) {
    options.setOption(RendererOption::Transparency, true);
    prep.startAllJobs();
    Uploads uploads;
    // There is no waitIdle() before this call, so the test also relies on uploadResults() to wait
    // for the jobs just started.
    prep.uploadResults(uploads.sink());

    std::size_t nonEmpty = 0;
    for (const std::uint16_t id : RenderListGroups::kAll) {
        std::vector<InstanceRecord> expected;
        // The reference is gathered and built directly on this thread with the same options,
        // bypassing the jobs.
        buildRenderList(id, structure, gatherRenderList(id, structure, options), expected);
        EXPECT_EQ(prep.committedCount(id), expected.size()) << "list " << id;
        // operator[] adds an empty vector for a list that was never handed on, which then fails
        // the size check if records were expected.
        const std::vector<InstanceRecord>& got = uploads.lists[id];
        // Must stop the test on a mismatch, since the comparison below reads the same number of
        // bytes from both vectors.
        ASSERT_EQ(got.size(), expected.size()) << "list " << id;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(InstanceRecord)), 0) << "list " << id;
        if (!expected.empty()) ++nonEmpty;
    }
    // Atoms, bonds, the cell box's edges and corners, the lattice vectors.
    EXPECT_GE(nonEmpty, 4u);
    EXPECT_GT(prep.committedCount(0), 0u);
    EXPECT_GT(prep.committedCount(16), 0u);
}

TEST_F(RenderDataPreparationTest, OnlyCpuListsHaveJobs) {
    const struct {
        const char* name;
        std::uint16_t id;
        bool started;
    } cases[] = {
        {"atoms, opaque", 0, true},       {"vector heads, transparent", 89, true},
        {"counter block, slot 2", 2, false}, {"culled records, slot 7", 95, false},
        {"no list above 95", 96, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prep.startJob(c.id), c.started) << c.name;
        // Holds for started jobs too: nothing has been uploaded, so nothing is committed, however
        // far the job has come.
        EXPECT_EQ(prep.committedCount(c.id), 0u) << c.name;
    }
    prep.waitIdle();
}

TEST(RenderDataPreparationQueueTest, DoubleStartQueuesOnce) {
    iotest::Loaded loaded = iotest::load(iotest::fixture("cif/rutile.cif"));
    std::shared_ptr<Structure> structure = loaded.structure();
    ASSERT_TRUE(structure);
    // Declared before prep so that it is destroyed after it, as prep runs its jobs here.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    RendererOptions options;
    RenderDataPreparation prep(options, {}, &pool);
    prep.build();
    prep.setStructure(structure);
    {
        // With the only thread occupied, job 0 cannot leave the queue, so the checks for Queued do
        // not depend on timing.
        PoolBlocker blocker(pool);
        EXPECT_TRUE(prep.startJob(0));
        EXPECT_FALSE(prep.startJob(0)) << "already queued";
        EXPECT_EQ(prep.job(0)->state(), RenderListJobState::Queued);
        // Has to come before waitIdle(), which would otherwise wait for a job that can never get a
        // thread.
        blocker.release();
        prep.waitIdle();
    }
    EXPECT_EQ(prep.job(0)->state(), RenderListJobState::Built);
    EXPECT_TRUE(prep.startJob(0)) << "finished jobs start again";
    prep.waitIdle();
}

TEST_F(RenderDataPreparationTest, EmptiedListCommitsZero) {
    options.setOption(RendererOption::Transparency, true);
    prep.startAllJobs();
    // An empty sink hands nothing on, but the counts are still committed.
    prep.uploadResults({});
    const std::size_t atoms = prep.committedCount(0);
    ASSERT_GT(atoms, 0u);
    EXPECT_EQ(prep.committedCount(1), 0u);

    // Every atom turns half transparent: the opaque list empties, the transparent one fills.
    setAtomAlpha(*structure, 0.5f);
    prep.startJobs(RenderListGroups::kA);
    Uploads uploads;
    prep.uploadResults(uploads.sink());
    EXPECT_EQ(prep.committedCount(0), 0u);
    ASSERT_EQ(uploads.lists.count(0), 1u) << "the emptied list is handed on, so that its count drops";
    EXPECT_TRUE(uploads.lists.at(0).empty());
    EXPECT_EQ(prep.committedCount(1), atoms);
    EXPECT_EQ(uploads.lists.at(1).size(), atoms);
}

TEST_F(RenderDataPreparationTest, RestartAfterUploadKeepsTheCommittedCount) {
    prep.startAllJobs();
    prep.uploadResults({});
    const std::size_t atoms = prep.committedCount(0);
    ASSERT_GT(atoms, 0u);

    // The restarted job builds an empty list, but the passes keep drawing what was uploaded.
    prep.setStructure({});
    prep.startJob(0);
    // Waits on the job itself, because uploadResults() would also commit the empty result and hide
    // the difference tested here.
    prep.job(0)->waitFinished();
    EXPECT_EQ(prep.job(0)->state(), RenderListJobState::StructureGone);
    EXPECT_TRUE(prep.job(0)->records().empty());
    EXPECT_EQ(prep.committedCount(0), atoms);

    prep.uploadResults({});
    EXPECT_EQ(prep.committedCount(0), 0u);
}

TEST_F(RenderDataPreparationTest, ListsWithoutNewDataAreNotHandedOnAgain) {
    prep.startAllJobs();
    prep.uploadResults({});
    Uploads uploads;
    // No job was started since the last call, so there is nothing new to hand on. The committed
    // count must survive this and not fall to zero.
    prep.uploadResults(uploads.sink());
    EXPECT_TRUE(uploads.lists.empty());
    EXPECT_GT(prep.committedCount(0), 0u);
}

TEST_F(RenderDataPreparationTest, RebuildOfUnchangedDocumentKeepsEveryCapacity) {
    prep.startAllJobs();
    prep.uploadResults({});
    // Address and capacity of each list's storage after the first build. The addresses are only
    // compared, never read through.
    std::map<std::uint16_t, std::pair<const InstanceRecord*, std::size_t>> before;
    for (const std::uint16_t id : RenderListGroups::kAll)
        before[id] = {prep.job(id)->records().data(), prep.job(id)->records().capacity()};
    prep.startAllJobs();
    prep.uploadResults({});
    for (const std::uint16_t id : RenderListGroups::kAll) {
        EXPECT_EQ(prep.job(id)->records().data(), before[id].first) << "list " << id;
        EXPECT_EQ(prep.job(id)->records().capacity(), before[id].second) << "list " << id;
    }
}
