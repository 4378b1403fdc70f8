#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include "scene/Structure.h"
#include "scene/renderdata/RenderListSelection.h"

#include <fmt/format.h>

ViewportRenderDataImpl::ViewportRenderDataImpl(Viewport& viewport, const RendererOptions& options, QThreadPool* pool)
    : buffers_(*viewport.context),
      preparation_(options, [this](std::uint16_t id) { return buffers_.records(id); }, pool),
      lights_(viewport.lightBuffer), pick_(*viewport.context), polyhedra_(*viewport.context),
      surfaces_(*viewport.context), axes_(*viewport.context), labels_(*viewport.context) {
    preparation_.setLogName(fmt::format("Viewport {}", viewport.id));
}

// The preparation's own destructor waits for the jobs before the table goes.
ViewportRenderDataImpl::~ViewportRenderDataImpl() = default;

bool ViewportRenderDataImpl::build() {
    if (!pick_.ensureAndUpload()) return false;
    // A table missing an object still serves the other lists; its jobs write into the
    // preparation's own vectors and are never uploaded.
    buffers_.createInstanceBuffers();
    return preparation_.build();
}

void ViewportRenderDataImpl::uploadResults() {
    preparation_.uploadResults([this](std::uint16_t id, const std::vector<InstanceRecord>&, const RecordSpan& changed) {
        buffers_.commitList(id, changed);
    });
    buffers_.commitDerivedLists();
    // Every job has finished here: what they built for the change is in this frame.
    if (changeTakenAt_ >= 0.0) {
        changeCommittedAt_ = changeTakenAt_;
        changeTakenAt_ = -1.0;
    }
}

bool ViewportRenderDataImpl::updateViewData() {
    const std::shared_ptr<Structure> structure = preparation_.structure().lock();
    if (!structure) return false;
    std::uint8_t caches = 0;
    {
        std::lock_guard lock(structure->entityLists.updateMutex);
        const EntityListCache& lists = structure->entityLists;
        if (lists.listsChanged != 0 || lists.pendingUpdateLevel != 0) caches = viewCachesReached(lists.change);
    }
    // The caches that read what the document change touched are redone; lights restored by
    // Undo or loaded with a document carry no update request of their own.
    if ((caches & ViewCache::Lights) != 0) lights_.setNeedsRebuild();
    if ((caches & ViewCache::Polyhedra) != 0) polyhedra_.setDirty();
    if ((caches & ViewCache::Surfaces) != 0) surfaces_.refreshMark = true;
    bool changed = lights_.update(*structure);
    changed = polyhedra_.update(*structure) || changed;

    std::vector<std::uint32_t> ids = gatherVisibleSurfaces(*structure);
    bool surfacesChanged = surfaces_.removeStale(ids);
    surfacesChanged = surfaces_.addNew(*structure, ids) || surfacesChanged;
    ids = gatherVisibleSurfaces(*structure);
    surfacesChanged = surfaces_.updateData(*structure, ids) || surfacesChanged;
    bool surfaceRequested = false;
    surfacesChanged = surfaces_.updateGeometry(*structure, ids, &surfaceRequested) || surfacesChanged;
    // A surface moved by its own request takes its grid box along at once, not at the next
    // rebuild of the document's lists.
    if (surfaceRequested) preparation_.startJobs(RenderListGroups::kGridBoxes);
    if (surfacesChanged) surfaces_.refreshMark = false;

    const std::vector<std::uint32_t> axes = gatherVisibleAxes(*structure);
    const bool axesRemoved = axes_.removeStale(axes);
    const bool axesChanged = axes_.update(*structure, axes);
    if (axesRemoved || axesChanged) axes_.forceRefresh = false;

    bool labelsChanged = false;
    if (fonts_) {
        if ((caches & ViewCache::Labels) != 0) labels_.forceRebuild = true;
        labelsChanged = labels_.update(*structure, *fonts_);
    }
    return changed || surfacesChanged || axesRemoved || axesChanged || labelsChanged;
}

void ViewportRenderDataImpl::waitIdle() { preparation_.waitIdle(); }

void ViewportRenderDataImpl::release() {
    preparation_.waitIdle();
    buffers_.releaseBuffers();
    pick_.destroy();
    polyhedra_.clear();
    surfaces_.clear();
    axes_.clear();
    labels_.release();
    // The viewport's light buffer goes with the device: the next commit fills it again.
    lights_.setNeedsRebuild();
}

void ViewportRenderDataImpl::setStructure(const std::weak_ptr<Structure>& structure) {
    preparation_.setStructure(structure);
    lights_.setNeedsRebuild();
    surfaces_.refreshMark = true;
    axes_.forceRefresh = true;
    labels_.forceRebuild = true;
    polyhedra_.setDirty();
}

bool ViewportRenderDataImpl::startJob(std::uint16_t listId) { return preparation_.startJob(listId); }
