#pragma once

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/RenderListKind.h"
#include "vulkan/renderdata/RenderListJob.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class QThreadPool;
class RendererOptions;
class Structure;
struct SceneChange;

// The restart groups: only whole groups are ever restarted.
namespace RenderListGroups {
// Atoms and displacement ellipses.
inline constexpr std::array<std::uint16_t, 4> kA{0, 1, 8, 9};
// Bonds.
inline constexpr std::array<std::uint16_t, 2> kB{16, 17};
// Box edges and corners.
inline constexpr std::array<std::uint16_t, 4> kC{24, 25, 32, 33};
// Lines.
inline constexpr std::array<std::uint16_t, 2> kD{40, 41};
// The surface grid boxes' edges and corners.
inline constexpr std::array<std::uint16_t, 4> kGridBoxes{64, 65, 72, 73};
// Every CPU list but the surface grid boxes, whose grids change only with the surfaces.
inline constexpr std::array<std::uint16_t, 20> kRefresh{0,  1,  8,  9,  16, 17, 24, 25, 32, 33,
                                                        40, 41, 48, 49, 56, 57, 80, 81, 88, 89};
// The 24 CPU lists, kind by kind, slot 0 before slot 1: the order of every walk.
inline constexpr std::array<std::uint16_t, 24> kAll{0,  1,  8,  9,  16, 17, 24, 25, 32, 33, 40, 41,
                                                    48, 49, 56, 57, 64, 65, 72, 73, 80, 81, 88, 89};
} // namespace RenderListGroups

// The render-list jobs of one view and their results: starts the 24 jobs on the thread
// pool when the shown structure changed or a refresh was asked for, and once per frame
// hands the finished records on and commits each list's record count, which the passes
// read instead of the vectors a restarted job may be rewriting.
//
// Locks: mutex_ (recursive) is held by every operation but committedCount; a job's
// state mutex is taken inside it, never the other way round. The jobs take neither.
class RenderDataPreparation {
public:
    // Where a list's job writes its records; by default a vector of this object.
    using OutputProvider = std::function<std::vector<InstanceRecord>*(std::uint16_t listId)>;
    // Receives a list whose job delivered new records, also when none: an emptied list
    // is drawn with 0 records, and its buffer may keep the old bytes. `changed`: the records
    // that differ from those handed on last time (RenderListJob::changedRecords).
    using ListUpload = std::function<void(std::uint16_t listId, const std::vector<InstanceRecord>& records,
                                          const RecordSpan& changed)>;

    explicit RenderDataPreparation(const RendererOptions& options, OutputProvider outputs = {},
                                   QThreadPool* pool = nullptr);
    // Waits for the jobs: the pool still refers to a queued or running one.
    ~RenderDataPreparation();
    RenderDataPreparation(const RenderDataPreparation&) = delete;
    RenderDataPreparation& operator=(const RenderDataPreparation&) = delete;

    // Creates the 24 jobs with their gather tasks; once (a second call keeps them).
    bool build();
    // Queues the list's job on the pool with the structure shown now; false for an id
    // without a job and for a job already queued or running (the request is dropped).
    // `keeping`: the change allows the job to keep records (RenderListJob::tryQueue).
    bool startJob(std::uint16_t listId, const SceneChange* keeping = nullptr);
    void startJobs(std::span<const std::uint16_t> listIds);
    // Rewrites the flags of the entities' records in the list's finished job (see
    // RenderListJob::patchFlags); false when it cannot, and the job must be started.
    bool patchFlags(std::uint16_t listId, std::span<const std::uint32_t> entities);
    // What a document change asks of the lists that read it (listFollowUpOf): a change
    // of only flags rewrites them in the finished records where it can; one of flags and
    // visibility starts the jobs keeping the records of the entities that stay; any other
    // starts them whole.
    void applyChange(const SceneChange& change);
    void startAllJobs() { startJobs(RenderListGroups::kAll); }

    // Waits for every job (without spinning), then for each list in walk order: a list
    // with new data commits its record count (0 when it became empty) and is handed to
    // `upload`. A list without new data keeps its committed count.
    void uploadResults(const ListUpload& upload);
    void waitIdle();
    // Waits for the jobs, then gives them the structure; they are not restarted here.
    void setStructure(const std::weak_ptr<Structure>& structure);

    // The record count that the last uploadResults committed; 0 for ids of slots 2 to
    // 7 and above 95. No lock: the render thread reads it while jobs run.
    std::size_t committedCount(std::uint16_t listId) const;

    // Null for ids without a job.
    RenderListJob* job(std::uint16_t listId);
    std::weak_ptr<Structure> structure();
    // Names this view in the debug lines of uploadResults.
    void setLogName(std::string name);

private:
    static std::size_t indexOf(std::uint16_t listId);

    std::recursive_mutex mutex_;
    const RendererOptions& options_;
    OutputProvider outputs_;
    QThreadPool* pool_;
    std::weak_ptr<Structure> structure_;
    std::string logName_;
    std::vector<std::unique_ptr<RenderListJob>> jobs_; // walk order
    std::array<std::vector<InstanceRecord>, 24> ownOutputs_;
    std::array<std::atomic<std::size_t>, 24> committed_{};
};
