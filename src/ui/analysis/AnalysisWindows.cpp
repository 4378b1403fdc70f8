#include "ui/analysis/AnalysisWindows.h"

#include "ui/analysis/AtomListWindow.h"

std::unique_ptr<ImGuiLayer> makeAnalysisWindowLayer(LayerStack& stack, std::int32_t typeId) {
    switch (typeId) {
    case LayerTypeId::Atoms: return makeAtomListLayer(stack);
    default: return nullptr;
    }
}
