#include "vulkan/renderdata/RenderListJob.h"

#include "scene/SceneChange.h"
#include "scene/Structure.h"
#include "scene/renderdata/EnclosedBonds.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListKind.h"
#include "scene/renderdata/RenderListSelection.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

RenderListJob::RenderListJob(std::uint16_t listId, std::vector<InstanceRecord>* output, QThreadPool* pool)
    : memo_(std::make_unique<EnclosureMemo>()), listId_(listId), opaque_(renderListSlot(listId) == 0),
      output_(output), pool_(pool) {
    setAutoDelete(false);
}

RenderListJob::~RenderListJob() = default;

void RenderListJob::run() {
    bool keep = false, named = false, memoStands = false, drawnStand = false;
    std::vector<std::uint32_t> entities;
    {
        std::lock_guard lock(stateMutex_);
        if (state_ == RenderListJobState::Running) return;
        state_ = RenderListJobState::Running;
        keep = keepNext_;
        named = keepNamed_;
        memoStands = memoNext_;
        drawnStand = drawnNext_;
        entities.swap(keepEntities_);
        keepNext_ = keepNamed_ = memoNext_ = drawnNext_ = false;
    }
    for (;;) {
        // Records and the last gather serve only the structure they were made for.
        keep = keep && gatherTask_ && builtFor_ != nullptr && builtFor_ == structure_.lock().get();
        const GatherMemo memo{memo_.get(), keep && memoStands};
        if (keep) previousIds_.swap(entityIds_);
        if (keep && named && gatherAfterTask_)
            entityIds_ = gatherAfterTask_(structure_, previousIds_, entities, memo);
        else
            gather(memo);
        const bool built = build(keep, keep && drawnStand);
        {
            std::lock_guard lock(stateMutex_);
            if (!rerun_) {
                state_ = built ? RenderListJobState::Built : RenderListJobState::StructureGone;
                break;
            }
            rerun_ = false;
            structure_ = std::move(rerunStructure_);
            keep = rerunKeeps_;
            memoStands = rerunMemo_;
            drawnStand = rerunDrawn_;
            rerunKeeps_ = rerunMemo_ = rerunDrawn_ = false;
            // The running build may have read part of the later change: gathered whole.
            named = false;
        }
    }
    finished_.notify_all();
}

bool RenderListJob::tryQueue(const std::weak_ptr<Structure>& structure, const SceneChange* keeping) {
    const bool keepRecords = keeping != nullptr;
    const bool named = keepRecords && keeping->entitiesNamed;
    const bool memoStands = keepRecords && leavesEnclosures(*keeping);
    const bool drawnStand = keepRecords && leavesDrawnValues(*keeping);
    std::lock_guard lock(stateMutex_);
    if (state_ == RenderListJobState::Running) {
        // The running build may have read the data before the change: the rerun keeps
        // only the records that build makes, and only when every request allowed it.
        rerunKeeps_ = (rerun_ ? rerunKeeps_ : true) && keepRecords;
        rerunMemo_ = (rerun_ ? rerunMemo_ : true) && memoStands;
        rerunDrawn_ = (rerun_ ? rerunDrawn_ : true) && drawnStand;
        rerun_ = true;
        rerunStructure_ = structure;
        return false;
    }
    if (state_ == RenderListJobState::Queued) {
        keepNext_ = keepNext_ && keepRecords;
        keepNamed_ = keepNext_ && keepNamed_ && named;
        memoNext_ = keepNext_ && memoNext_ && memoStands;
        drawnNext_ = keepNext_ && drawnNext_ && drawnStand;
        if (keepNamed_)
            keepEntities_.insert(keepEntities_.end(), keeping->entities.begin(), keeping->entities.end());
        else
            keepEntities_.clear();
        return false;
    }
    keepNext_ = keepRecords && state_ == RenderListJobState::Built;
    keepNamed_ = keepNext_ && named;
    memoNext_ = keepNext_ && memoStands;
    drawnNext_ = keepNext_ && drawnStand;
    keepEntities_.clear();
    if (keepNamed_) keepEntities_.assign(keeping->entities.begin(), keeping->entities.end());
    structure_ = structure;
    state_ = RenderListJobState::Queued;
    return true;
}

RenderListJobState RenderListJob::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

bool RenderListJob::isFinished() const {
    const RenderListJobState s = state();
    return s != RenderListJobState::Queued && s != RenderListJobState::Running;
}

void RenderListJob::waitFinished() const {
    std::unique_lock lock(stateMutex_);
    finished_.wait(lock, [this] {
        return state_ != RenderListJobState::Queued && state_ != RenderListJobState::Running;
    });
}

void RenderListJob::setState(RenderListJobState state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    finished_.notify_all();
}

void RenderListJob::clearNewData() {
    hasNewData_ = false;
    changed_ = RecordSpan{};
    handedOn_ = true;
    // The buffer holds the records handed on now.
    if (!output_->empty()) std::vector<InstanceRecord>().swap(held_);
}

bool RenderListJob::patchFlags(std::span<const std::uint32_t> entities) {
    {
        std::lock_guard lock(stateMutex_);
        if (state_ != RenderListJobState::Built || rerun_) return false;
    }
    const std::shared_ptr<Structure> structure = structure_.lock();
    if (!structure) return false;
    if (rewriteRecordFlags(*structure, entities, *output_, &changed_)) {
        hasNewData_ = true;
        handedOn_ = false;
    }
    return true;
}

bool RenderListJob::patchAllFlags() {
    {
        std::lock_guard lock(stateMutex_);
        if (state_ != RenderListJobState::Built || rerun_) return false;
    }
    const std::shared_ptr<Structure> structure = structure_.lock();
    if (!structure) return false;
    if (rewriteAllRecordFlags(*structure, *output_, &changed_)) {
        hasNewData_ = true;
        handedOn_ = false;
    }
    return true;
}

void RenderListJob::gather(const GatherMemo& memo) {
    if (!gatherTask_) return;
    std::vector<std::uint32_t> ids = gatherTask_(structure_, memo);
    entityIds_ = std::move(ids);
}

namespace {

// The records of `records` whose bytes differ from those at the same place in `held`, and every
// record past its end; compared a block at a time from each end.
RecordSpan recordsDifferingFrom(const std::vector<InstanceRecord>& records, const std::vector<InstanceRecord>& held) {
    constexpr std::size_t kBlock = 256;
    const std::size_t common = std::min(records.size(), held.size());
    const auto same = [&](std::size_t first, std::size_t count) {
        return std::memcmp(records.data() + first, held.data() + first, count * sizeof(InstanceRecord)) == 0;
    };
    std::size_t begin = 0;
    while (begin + kBlock <= common && same(begin, kBlock)) begin += kBlock;
    while (begin < common && same(begin, 1)) ++begin;
    std::size_t end = records.size();
    if (end <= common) {
        while (end >= begin + kBlock && same(end - kBlock, kBlock)) end -= kBlock;
        while (end > begin && same(end - 1, 1)) --end;
    }
    return begin < end ? RecordSpan{begin, end} : RecordSpan{};
}

} // namespace

bool RenderListJob::build(bool keep, bool drawnValuesStand) {
    const bool handedOn = handedOn_;
    handedOn_ = false;
    const bool built = buildRecords(keep, drawnValuesStand, handedOn);
    // Filled again while the buffer holds the records from before it was emptied: only those
    // that differ from them are new to it.
    if (!output_->empty() && !held_.empty()) {
        changed_ = recordsDifferingFrom(*output_, held_);
        // Their room serves the next build that keeps records, as it did before they were held.
        if (spare_.capacity() < held_.capacity()) spare_.swap(held_);
        std::vector<InstanceRecord>().swap(held_);
    }
    return built;
}

bool RenderListJob::buildRecords(bool keep, bool drawnValuesStand, bool handedOn) {
    hasNewData_ = true;
    std::vector<InstanceRecord>& out = *output_;
    const std::shared_ptr<Structure> structure = structure_.lock();
    const bool sameStructure = structure && builtFor_ == structure.get();
    if (!drawnValuesStand || !sameStructure) leftOut_.clear();
    // Entities that only left the list (a deletion) or only came (its Undo) leave the others'
    // records where they are.
    if (keep && sameStructure &&
        (dropRenderListRecords(listId_, structure, entityIds_, previousIds_, out, &leftOut_, &changed_) ||
         addRenderListRecords(listId_, structure, entityIds_, previousIds_, out, &leftOut_, &changed_)))
        return true;
    // The records handed on last stay in the buffer when the list is emptied.
    const bool keepsHeld = handedOn && entityIds_.empty() && !out.empty();
    if (keep && sameStructure &&
        rebuildRenderListKeeping(listId_, structure, entityIds_, previousIds_, out, spare_, &leftOut_, &changed_)) {
        out.swap(spare_);
        if (keepsHeld && out.empty()) held_.swap(spare_);
        return true;
    }
    changed_ = RecordSpan::whole();
    leftOut_.clear();
    if (keepsHeld) held_.swap(out);
    out.clear();
    builtFor_ = structure.get();
    if (!structure) return false;
    if (entityIds_.empty()) return true;
    if (entityIds_.size() >= 2 * kChunkSize && pool_ != nullptr) {
        buildInChunks(*structure);
        return true;
    }
    // Capacity stays from the previous run: an unchanged document allocates nothing.
    return buildRenderList(listId_, structure, entityIds_, out);
}

namespace {

// The chunks of one chunked build, claimed one at a time by the job's thread and by the
// helpers it started; shared so that a helper that starts late finds nothing left.
struct ChunkWork {
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t done = 0;
    std::function<void(std::size_t)> buildChunk;

    void work() {
        for (std::size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
            buildChunk(c);
            std::lock_guard lock(mutex);
            if (++done == count) allDone.notify_all();
        }
    }
};

} // namespace

void RenderListJob::buildInChunks(Structure& structure) {
    const std::span<const std::uint32_t> ids(entityIds_);
    const std::size_t chunks = (ids.size() + kChunkSize - 1) / kChunkSize;
    if (parts_.size() < chunks - 1) parts_.resize(chunks - 1);
    const RenderListBuilder builder = renderListBuilder(renderListKind(listId_));
    std::vector<InstanceRecord>& out = *output_;

    auto work = std::make_shared<ChunkWork>();
    work->count = chunks;
    work->buildChunk = [&](std::size_t c) {
        std::vector<InstanceRecord>& part = c == 0 ? out : parts_[c - 1];
        const std::size_t begin = c * kChunkSize, end = std::min(ids.size(), begin + kChunkSize);
        part.clear();
        part.reserve(end - begin);
        builder(structure, ids.subspan(begin, end - begin), opaque_, part);
    };
    // Helpers only take threads that are idle now; this thread builds what they leave,
    // so a busy pool cannot make the job wait for itself.
    for (std::size_t h = 1; h < chunks; ++h)
        if (!pool_->tryStart([work] { work->work(); })) break;
    work->work();
    {
        std::unique_lock lock(work->mutex);
        work->allDone.wait(lock, [&] { return work->done == work->count; });
    }
    work->buildChunk = nullptr;

    std::size_t total = out.size();
    for (std::size_t c = 1; c < chunks; ++c) total += parts_[c - 1].size();
    out.reserve(total);
    for (std::size_t c = 1; c < chunks; ++c) out.insert(out.end(), parts_[c - 1].begin(), parts_[c - 1].end());
}
