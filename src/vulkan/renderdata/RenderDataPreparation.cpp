/*
 * Owns one job per CPU list and takes each through the same cycle: a change queues it on the pool,
 * it gathers records into its output vector, and uploadResults waits for it, publishes the count
 * and passes the records on. Operations call each other while holding the mutex, which is why it
 * is recursive. build must come first; before it there are no jobs, so starting one fails and
 * waiting returns at once.
 */
#include "vulkan/renderdata/RenderDataPreparation.h"

#include "environment/Logging.h"
#include "environment/RendererOptions.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListSelection.h"

#include <QThreadPool>

RenderDataPreparation::RenderDataPreparation(const RendererOptions& options, OutputProvider outputs,
                                             QThreadPool* pool)
    : options_(options), outputs_(std::move(outputs)), pool_(pool ? pool : QThreadPool::globalInstance()) {}

RenderDataPreparation::~RenderDataPreparation() { waitIdle(); }

// Two places per kind: list 17 is kind 2, slot 1, which gives 1 + 2 * 2 = 5, its position in kAll.
// build fills jobs_ by walking kAll, so that order and this formula must stay in step. Valid for
// slots 0 and 1 only: slot 2 of kind 0 would give 2, the place of list 8.
std::size_t RenderDataPreparation::indexOf(std::uint16_t listId) {
    return static_cast<std::size_t>(renderListSlot(listId)) + 2u * static_cast<std::size_t>(renderListKind(listId));
}

bool RenderDataPreparation::build() {
    std::lock_guard lock(mutex_);
    if (!jobs_.empty()) return true;
    jobs_.reserve(RenderListGroups::kAll.size());
    for (const std::uint16_t id : RenderListGroups::kAll) {
        std::vector<InstanceRecord>* output = outputs_ ? outputs_(id) : nullptr;
        // Used without a provider and also when the provider returns null for this list, so each
        // job has a vector to write.
        if (!output) output = &ownOutputs_[indexOf(id)];
        auto job = std::make_unique<RenderListJob>(id, output, pool_);
        // The tasks keep this address rather than a copy, so the options must outlive the jobs.
        const RendererOptions* options = &options_;
        job->setGatherTask([id, options](std::weak_ptr<Structure> structure, GatherMemo memo) {
            return gatherRenderList(id, std::move(structure), *options, memo);
        });
        job->setGatherAfterTask([id, options](std::weak_ptr<Structure> structure, std::span<const std::uint32_t> previous,
                                              std::span<const std::uint32_t> named, GatherMemo memo) {
            return gatherRenderListAfter(id, std::move(structure), *options, previous, named, memo);
        });
        job->setStructure(structure_);
        jobs_.push_back(std::move(job));
    }
    return true;
}

RenderListJob* RenderDataPreparation::job(std::uint16_t listId) {
    std::lock_guard lock(mutex_);
    if (!isCpuRenderList(listId) || jobs_.empty()) return nullptr;
    return jobs_[indexOf(listId)].get();
}

bool RenderDataPreparation::startJob(std::uint16_t listId, const SceneChange* keeping) {
    std::lock_guard lock(mutex_);
    RenderListJob* target = job(listId);
    // The pool is given the job only after tryQueue accepted it, so a job that is still queued or
    // running is not started a second time.
    if (!target || !target->tryQueue(structure_, keeping)) return false;
    pool_->start(target, 0);
    return true;
}

void RenderDataPreparation::startJobs(std::span<const std::uint16_t> listIds) {
    std::lock_guard lock(mutex_);
    for (const std::uint16_t id : listIds) startJob(id);
}

bool RenderDataPreparation::patchFlags(std::uint16_t listId, std::span<const std::uint32_t> entities) {
    std::lock_guard lock(mutex_);
    RenderListJob* target = job(listId);
    return target != nullptr && target->patchFlags(entities);
}

void RenderDataPreparation::applyChange(const SceneChange& change) {
    std::lock_guard lock(mutex_);
    const ListFollowUp followUp = listFollowUpOf(change);
    for (const std::uint16_t id : renderListsReached(change)) {
        if (followUp == ListFollowUp::RewriteFlags) {
            RenderListJob* target = job(id);
            const bool patched = target != nullptr && (change.entitiesNamed ? target->patchFlags(change.namedEntities())
                                                                             : target->patchAllFlags());
            // When the flags could not be rewritten, control falls through and the job is started
            // without the change, so it gathers the whole list.
            if (patched) continue;
        }
        startJob(id, followUp == ListFollowUp::KeepRecords ? &change : nullptr);
    }
}

void RenderDataPreparation::uploadResults(const ListUpload& upload) {
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<RenderListJob>& job : jobs_) {
        // From here the job is idle, and the held mutex_ keeps startJob from queuing it again, so
        // its records stay unchanged until the upload callback returns.
        job->waitFinished();
        if (!job->hasNewData()) continue;
        const RecordSpan changed = job->changedRecords();
        job->clearNewData();
        const std::vector<InstanceRecord>& records = job->records();
        // Stored with release order to pair with the acquire load in committedCount, which reads
        // without the mutex.
        committed_[indexOf(job->listId())].store(records.size(), std::memory_order_release);
        if (!records.empty())
            qCDebug(logCategoryVulkan(), "%s: render list %u holds %zu records", logName_.c_str(),
                    static_cast<unsigned>(job->listId()), records.size());
        if (upload) upload(job->listId(), records, changed);
    }
}

void RenderDataPreparation::waitIdle() {
    std::lock_guard lock(mutex_);
    for (const std::unique_ptr<RenderListJob>& job : jobs_) job->waitFinished();
}

void RenderDataPreparation::setStructure(const std::weak_ptr<Structure>& structure) {
    std::lock_guard lock(mutex_);
    // Waiting comes first so that no job is still gathering when its structure is replaced.
    // structure_ is stored as well, because startJob passes it on with each request.
    waitIdle();
    for (const std::unique_ptr<RenderListJob>& job : jobs_) job->setStructure(structure);
    structure_ = structure;
}

std::weak_ptr<Structure> RenderDataPreparation::structure() {
    std::lock_guard lock(mutex_);
    return structure_;
}

void RenderDataPreparation::setLogName(std::string name) {
    std::lock_guard lock(mutex_);
    logName_ = std::move(name);
}

std::size_t RenderDataPreparation::committedCount(std::uint16_t listId) const {
    // Without this test an id of another slot would be given some other list's count or an index
    // past the array.
    if (!isCpuRenderList(listId)) return 0;
    return committed_[indexOf(listId)].load(std::memory_order_acquire);
}
