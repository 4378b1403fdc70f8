/*
 * Creates the analysis windows by layer type and directs them to an entity. Both inspecting
 * functions look for an open layer first and then for one still waiting to be added, so a window
 * requested earlier in the same frame is found rather than made twice. They differ when nothing is
 * found: pointAnalysisWindows moves on, while inspectInAnalysisWindow makes the window.
 */
#include "ui/analysis/AnalysisWindows.h"

#include "ui/analysis/AtomListWindow.h"
#include "ui/analysis/BondAngleListWindow.h"
#include "ui/analysis/BondListWindow.h"
#include "ui/analysis/BvsWindow.h"
#include "ui/analysis/ChnWindow.h"
#include "ui/analysis/CShMWindow.h"
#include "ui/analysis/DistancesWindow.h"
#include "ui/analysis/PowderPatternWindow.h"
#include "ui/analysis/VsaWindow.h"
#include "ui/shell/LayerStack.h"

std::unique_ptr<ImGuiLayer> makeAnalysisWindowLayer(LayerStack& stack, std::int32_t typeId) {
    switch (typeId) {
    case LayerTypeId::Atoms: return makeAtomListLayer(stack);
    case LayerTypeId::Bonds: return makeBondListLayer(stack);
    case LayerTypeId::BondAngles: return makeBondAngleListLayer(stack);
    case LayerTypeId::BVS: return makeBvsLayer(stack);
    case LayerTypeId::CShM: return makeCShMLayer(stack);
    case LayerTypeId::CHN: return std::make_unique<ImGuiLayerCHN>(&stack);
    case LayerTypeId::VSA: return makeVsaLayer(stack);
    case LayerTypeId::Distances: return std::make_unique<ImGuiLayerDistances>(&stack);
    case LayerTypeId::PXRD: return std::make_unique<ImGuiLayerPXRD>(&stack);
    default: return nullptr;
    }
}

void pointAnalysisWindows(LayerStack& stack, const std::weak_ptr<Structure>& structure, std::uint32_t entity) {
    for (const std::int32_t typeId : {LayerTypeId::BVS, LayerTypeId::CShM, LayerTypeId::VSA}) {
        std::shared_ptr<ImGuiLayer> layer = stack.findByType(typeId);
        // A closed layer can still be in the stack while its replacement is already pending, so a
        // closed match counts as no match.
        if (!layer || layer->closed) layer = stack.findPendingByType(typeId);
        // The cast gives null both for a missing layer and for one that is not an
        // InspectableWindow, so one test covers the two cases.
        if (auto* window = dynamic_cast<InspectableWindow*>(layer.get())) window->inspect(structure, entity);
    }
}

bool inspectInAnalysisWindow(LayerStack& stack, std::int32_t typeId, const std::weak_ptr<Structure>& structure,
                             std::uint32_t entity) {
    std::shared_ptr<ImGuiLayer> layer = stack.findByType(typeId);
    if (!layer || layer->closed) layer = stack.findPendingByType(typeId);
    if (!layer) {
        std::unique_ptr<ImGuiLayer> made = makeAnalysisWindowLayer(stack, typeId);
        if (!made) return false;
        // The layer is queued, not yet drawn, but the returned pointer lets the code below set its
        // entity before its first frame.
        layer = stack.pushDeferred(std::move(made));
    }
    auto* window = dynamic_cast<InspectableWindow*>(layer.get());
    if (window == nullptr) return false;
    window->inspect(structure, entity);
    layer->focus();
    return true;
}
