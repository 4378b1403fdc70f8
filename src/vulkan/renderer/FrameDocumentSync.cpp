#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/DocumentFrameTasks.h"
#include "commands/EventBus.h"
#include "environment/Logging.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/SceneRenderer.h"
#include "vulkan/text/FontManager.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// The entity under the pointer and its payload, as the last finished frame wrote them.
void readViewPick(Viewport& viewport) {
    auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport.renderData.get());
    if (!data) return;
    PickBuffer& pick = data->pickBuffer();
    // A failed read-back keeps the previous record.
    const bool read = pick.readBack();
    viewport.viewState.setInt(20, pick.lastRead.entity);
    if (viewport.pickAsked && read) viewport.pickedAt = viewport.pickAskedAt;
    viewport.pickAsked = 0;
    const std::shared_ptr<Structure> structure = viewport.structure().lock();
    if (!structure) return;
    std::unique_lock lock(structure->registryMutex);
    Scene::SceneContext* scene = structure->sceneContext();
    // A press's own pick reaches the tools before its release, without waiting for a UI frame.
    if (viewport.publishPickAt[0] >= 0 && viewport.pickedAt == viewport.publishPickAt) {
        scene->hoveredEntity = static_cast<std::uint32_t>(pick.lastRead.entity);
        viewport.publishPickAt = {-1, -1};
    }
    viewport.viewState.words[21] = scene->inspectedEntity;
    std::memcpy(scene->frameInfo.data(), pick.lastRead.payload.data(), sizeof(scene->frameInfo));
}

// A developer's timing of edits: the debug line of each view whose just presented frame
// is the first to show a document change, with the steady clock's time of the present
// and how long after the change was taken, which a driven run compares with its input.
void reportShownChanges(ViewportRegistry& viewports) {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    viewports.forEach([now](Viewport* viewport) {
        auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        if (!data) return;
        const double taken = data->takeShownChange();
        if (taken < 0.0) return;
        qCDebug(logCategoryVulkan(), "Viewport %d shows a document change at steady %.6f s, %.1f ms after it was taken",
                viewport->id, now, 1000.0 * (now - taken));
    });
}

} // namespace

void SceneRenderer::attachFonts(StructureList* structures) {
    constexpr double kFontSweepSeconds = 300.0;
    const double now = secondsSinceProgramStart();
    if (structures && now - fonts_->lastSweepTime >= kFontSweepSeconds) {
        fonts_->unloadUnusedFonts(*structures);
        fonts_->lastSweepTime = now;
    }
    context_->viewports().forEach([this](Viewport* viewport) {
        if (auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get())) data->setFonts(fonts_.get());
    });
}

void SceneRenderer::endFrame() {
    context_->viewports().forEach([](Viewport* viewport) { readViewPick(*viewport); });
    alpha_.readCounters();
}

void SceneRenderer::afterPresent() {
    reportShownChanges(context_->viewports());
    syncDocuments();
    // The last step: closed windows give up their viewports.
    if (documents_.views) documents_.views->update();
}

void SceneRenderer::syncDocuments() {
    if (documents_.bus) documents_.bus->flush();
    applyDocumentChanges();
}

void SceneRenderer::applyDocumentChanges() {
    // No render-list job may read a structure while its pending changes are applied.
    ViewportRegistry& viewports = context_->viewports();
    viewports.waitAllIdle();
    StructureList* structures = documents_.structures ? documents_.structures() : nullptr;
    if (structures) forEachOpenStructure(*structures, syncStructureFrame);
    attachSurfaceGeometry();
    attachFonts(structures);
    viewports.updateRenderData();
    // After the views used them this frame.
    if (structures) forEachOpenStructure(*structures, clearFrameUpdateRequests);
}

void SceneRenderer::takeInterfaceChanges() {
    applyDocumentChanges();
    // The lists' new records into their buffers; a view's new size waits for the next
    // frame's commit, since the interface's frame already names the view's image.
    context_->viewports().forEach([](Viewport* viewport) {
        if (viewport->renderData) viewport->renderData->uploadResults();
    });
}
