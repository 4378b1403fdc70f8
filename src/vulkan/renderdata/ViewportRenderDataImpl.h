#pragma once

#include "vulkan/Viewport.h"
#include "vulkan/renderdata/AxesRenderData.h"
#include "vulkan/renderdata/InstanceBufferTable.h"
#include "vulkan/renderdata/LightRenderData.h"
#include "vulkan/renderdata/PickBuffer.h"
#include "vulkan/renderdata/PolyhedronRenderData.h"
#include "vulkan/renderdata/RenderDataPreparation.h"
#include "vulkan/renderdata/SurfaceRenderData.h"
#include "vulkan/text/LabelRenderData.h"

#include <cstdint>
#include <memory>

class FontManager;
class QThreadPool;
class RendererOptions;
class Structure;

// A viewport's render data: the render-list jobs write straight into the host records
// of its instance buffers and each frame's commit uploads what they built; the light
// block follows the structure's lights; the pick buffer lives from build to release.
//
// Locks: every operation but elementCount runs under the preparation's mutex (through
// its calls); the buffer table is only touched while the jobs of its lists are idle.
class ViewportRenderDataImpl final : public ViewportRenderData {
public:
    // The viewport (its context and light buffer) outlives this object.
    ViewportRenderDataImpl(Viewport& viewport, const RendererOptions& options, QThreadPool* pool = nullptr);
    ~ViewportRenderDataImpl() override;

    // The pick buffer (reading "nothing picked"), the 96 list buffer objects and the jobs;
    // false when the pick buffer cannot be made.
    bool build() override;
    // Waits for the jobs, uploads the lists with new records, then the counter, draw
    // and culled buffers.
    void uploadResults() override;
    void waitIdle() override;
    // Waits for the jobs, then destroys the list and pick buffers; the host records stay.
    void release() override;
    void setStructure(const std::weak_ptr<Structure>& structure) override;
    bool startJob(std::uint16_t listId) override;
    // A change of some entities' selection or lighting alone rewrites just their flags.
    void applyChange(const SceneChange& change, double takenAt) override {
        preparation_.applyChange(change);
        noteChangeTaken(takenAt);
    }
    // The timing of document changes on screen: the frame loop notes when it takes a change
    // of the shown structure (steady seconds), the next commit carries it into the frame,
    // and after that frame's present takeShownChange hands it out once (-1: none).
    void noteChangeTaken(double steadySeconds) {
        if (changeTakenAt_ < 0.0) changeTakenAt_ = steadySeconds;
    }
    double takeShownChange() {
        const double taken = changeCommittedAt_;
        changeCommittedAt_ = -1.0;
        return taken;
    }
    // Refills and uploads the light block when the structure's lights ask for it, and
    // brings the polyhedra, surfaces and axes in step with the document.
    bool updateViewData() override;

    // Records the passes may draw from the id's buffer, as the last commit left them.
    std::size_t elementCount(std::uint16_t listId) const { return buffers_.committedCount(listId); }
    InstanceBufferTable& instanceBuffers() { return buffers_; }
    RenderDataPreparation& preparation() { return preparation_; }
    LightRenderData& lights() { return lights_; }
    PickBuffer& pickBuffer() { return pick_; }
    PolyhedronRenderData& polyhedra() { return polyhedra_; }
    SurfaceRenderData& surfaces() { return surfaces_; }
    AxesRenderData& axes() { return axes_; }
    LabelRenderData& labels() { return labels_; }
    // The renderer's fonts the labels are laid out with; without them no label is built.
    void setFonts(FontManager* fonts) { fonts_ = fonts; }

private:
    // Declared first: the jobs write its host records, so it outlives them.
    InstanceBufferTable buffers_;
    RenderDataPreparation preparation_;
    LightRenderData lights_;
    PickBuffer pick_;
    PolyhedronRenderData polyhedra_;
    SurfaceRenderData surfaces_;
    AxesRenderData axes_;
    LabelRenderData labels_;
    FontManager* fonts_ = nullptr;
    double changeTakenAt_ = -1.0;
    double changeCommittedAt_ = -1.0;
};
