#pragma once

#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/RenderListBuilders.h"

#include <QRunnable>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class EnclosureMemo;
class QThreadPool;
class Structure;
struct SceneChange;

// 3 is never used: the finished states are 4 | (whether the structure still existed).
enum class RenderListJobState : int {
    New = 0,
    Queued = 1,
    Running = 2,
    StructureGone = 4,
    Built = 5,
};

// Builds the instance records of one render list (slot 0 or 1 of a kind) on a pool
// thread: gathers the list's entity ids, then runs the kind's builder into the output
// vector. The owner keeps it for the life of its view (auto-delete is off) and reads
// the output only while the job is neither queued nor running.
class RenderListJob final : public QRunnable {
public:
    // The memo is the job's own, to be read only when it stands: every change since the
    // last gather left every bond's enclosure as it was (leavesEnclosures).
    using GatherTask = std::function<std::vector<std::uint32_t>(std::weak_ptr<Structure>, GatherMemo)>;
    // The gather after a change of only the named entities' visibility and flags, from the
    // ids gathered before it (gatherRenderListAfter).
    using GatherAfterTask =
        std::function<std::vector<std::uint32_t>(std::weak_ptr<Structure>, std::span<const std::uint32_t> previous,
                                                 std::span<const std::uint32_t> named, GatherMemo)>;

    // Lists of at least two chunks of this size are built chunk by chunk on the idle
    // threads of the pool, merged in entity order.
    static constexpr std::size_t kChunkSize = 32768;

    // `output` is owned by the caller and outlives the job.
    RenderListJob(std::uint16_t listId, std::vector<InstanceRecord>* output, QThreadPool* pool);
    ~RenderListJob() override;
    RenderListJob(const RenderListJob&) = delete;
    RenderListJob& operator=(const RenderListJob&) = delete;

    void run() override;

    // New or finished: takes the structure, becomes Queued and returns true, as one
    // critical section, so that two requests queue the job once. Queued: false, the
    // queued run reads the newer data anyway. Running: false, and the run builds once
    // more when done, since it may have read the data before the change. The caller
    // hands the job to the pool only on true.
    //
    // With `keeping`, the change since the last build altered only entities' own flags and
    // visibility: the run gathers the list again, from the last gather for the entities the
    // change named when it named them all (and the job was finished), and builds only the
    // entities new to it, keeping the others' records (rebuildRenderListKeeping). A request
    // without it while one is queued or pending makes that run a whole build. The gather's
    // memo stands only when every change since the last gather, `keeping` and those merged
    // with it, left every bond's enclosure as it was (leavesEnclosures); the records of the
    // entities left out of the list, only when they altered nothing but visibility, selection
    // and lighting (leavesDrawnValues).
    bool tryQueue(const std::weak_ptr<Structure>& structure, const SceneChange* keeping = nullptr);
    RenderListJobState state() const;
    // Neither queued nor running.
    bool isFinished() const;
    // Blocks until isFinished.
    void waitFinished() const;

    // Finished with a build of a live structure: rewrites in place the flags (visible,
    // selected, lighting) of the records of the given entities, which is all a change of
    // only those entities' selection or lighting alters in a list, and marks the list as
    // having new data when a record changed. False, with nothing done, in any other state:
    // the caller restarts the job instead. Only while no run is queued or running.
    bool patchFlags(std::span<const std::uint32_t> entities);
    // The same for every record, after a selection or lighting change of unnamed entities.
    bool patchAllFlags();

    // Only while finished (the caller waited).
    void setGatherTask(GatherTask task) { gatherTask_ = std::move(task); }
    void setGatherAfterTask(GatherAfterTask task) { gatherAfterTask_ = std::move(task); }
    void setStructure(const std::weak_ptr<Structure>& structure) {
        structure_ = structure;
        builtFor_ = nullptr;
    }
    // Set by every build; the owner clears it when it has handed the records on.
    bool hasNewData() const { return hasNewData_; }
    // The owner has handed the records on, and its buffer holds them; an empty list leaves
    // the buffer holding the records it had before.
    void clearNewData();
    // The records that builds and patches rewrote since the last clearNewData: outside it
    // the records are those handed on then (RecordSpan). After an emptied list was handed
    // on, those the buffer still holds from before: the first build that fills the list again
    // names only the records whose bytes differ from them. Read only while finished.
    const RecordSpan& changedRecords() const { return changed_; }
    const std::vector<InstanceRecord>& records() const { return *output_; }
    const std::vector<std::uint32_t>& entityIds() const { return entityIds_; }

    std::uint16_t listId() const { return listId_; }
    bool opaque() const { return opaque_; }

private:
    void setState(RenderListJobState state);
    void gather(const GatherMemo& memo);
    // False, with the output empty, when the structure is gone. `keep`: the change since
    // the last build let it keep records (see tryQueue); entityIds_ holds the new gather,
    // previousIds_ the one before. `drawnValuesStand`: every change since the left-out
    // records were made altered nothing but visibility and flags.
    bool build(bool keep, bool drawnValuesStand);
    bool buildRecords(bool keep, bool drawnValuesStand, bool handedOn);
    void buildInChunks(Structure& structure);

    mutable std::mutex stateMutex_;
    mutable std::condition_variable finished_;
    RenderListJobState state_ = RenderListJobState::New;
    bool rerun_ = false;  // with stateMutex_
    std::weak_ptr<Structure> rerunStructure_;
    bool keepNext_ = false;    // with stateMutex_: the queued run may keep records
    bool keepNamed_ = false;   // with stateMutex_: ... and gather for keepEntities_ only
    std::vector<std::uint32_t> keepEntities_;
    bool rerunKeeps_ = false;  // with stateMutex_: the pending rerun may keep records
    bool memoNext_ = false;    // with stateMutex_: the queued run's gather memo stands
    bool rerunMemo_ = false;   // with stateMutex_: the pending rerun's gather memo stands
    bool drawnNext_ = false;   // with stateMutex_: the queued run's left-out records stand
    bool rerunDrawn_ = false;  // with stateMutex_: the pending rerun's left-out records stand

    GatherTask gatherTask_;
    GatherAfterTask gatherAfterTask_;
    std::vector<std::uint32_t> entityIds_;
    std::vector<std::uint32_t> previousIds_;
    // What the gathers keep from one run to the next; only the running job touches it.
    std::unique_ptr<EnclosureMemo> memo_;
    std::weak_ptr<Structure> structure_;
    // The structure the output was last built for: records are kept only from its build.
    const Structure* builtFor_ = nullptr;
    // The other buffer of a build that keeps records, swapped with the output after it.
    std::vector<InstanceRecord> spare_;
    // The records of entities that builds keeping records dropped (hidden ones, say), taken
    // back when they return while the drawn values stand; only the running job touches it.
    LeftOutRecords leftOut_;
    std::uint16_t listId_;
    bool opaque_;
    bool hasNewData_ = true;
    RecordSpan changed_ = RecordSpan::whole();
    // The output is what the owner took at the last clearNewData: no build or patch since.
    bool handedOn_ = false;
    // The records handed on last before the list was emptied, which its buffer still holds
    // while every list handed on since was empty; empty otherwise.
    std::vector<InstanceRecord> held_;
    std::vector<InstanceRecord>* output_;
    QThreadPool* pool_;
    // The chunks after the first, kept so that their capacity survives between runs.
    std::vector<std::vector<InstanceRecord>> parts_;
};
