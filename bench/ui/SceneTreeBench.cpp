// The Navigator and the Inspector on a generated crystal of 10^3 to 10^5 placed atoms
// (100 per asymmetric-unit atom, four unit-cell atoms each), headless: one Navigator frame
// with every section open, with a filter kept and with a filter changed in every frame;
// one Inspector frame on an atom; and a colour committed on an asymmetric-unit atom,
// passed on to its unit-cell atoms and atoms, with its undo snapshot timed apart.
#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "commands/UndoJobs.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/UnitCell.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/navigator/NavigatorWindow.h"
#include "ui/shell/LayerStack.h"

#include "BenchMainWindow.h"
#include "BenchStructure.h"
#include "HeadlessImGui.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Crystal generates three linked levels of atoms, tied together by the numbers in their id
// components instead of by geometry. The navigator benchmark opens all the sections it can reach
// and then times frames under one of three filter modes. The inspector benchmark times frames for
// a single placed atom. The colour benchmark edits an asymmetric-unit atom through its tab without
// a window and times commit and snapshot apart. Scene building and warm-up come before each timed
// loop.
const ImVec2 kArea = kHeadlessArea;

struct Crystal {
    StructureList list;
    std::shared_ptr<Structure> structure;
    std::vector<std::uint32_t> au, atoms;

    explicit Crystal(std::size_t placed) {
        structure = openBenchStructure(list, "/bench/crystal.cif");
        Structure& s = *structure;
        *s.unitCellContext() = Scene::UnitCellContext(1, 50.0, 50.0, 50.0, 90.0, 90.0, 90.0);
        // One site per 100 placed atoms, at least one: 1000 gives 10 sites, while 50 still gives
        // one site with its full 100 atoms.
        const std::size_t sites = std::max<std::size_t>(placed / 100, 1);
        // Runs on across sites, so unit-cell ids are unique in the crystal: site 1 gets 1 to 4,
        // site 2 gets 5 to 8.
        std::int32_t cellId = 0;
        for (std::size_t i = 0; i < sites; ++i) {
            const std::int32_t serial = static_cast<std::int32_t>(i + 1);
            const std::uint32_t a =
                s.atomManager.create(6, {0, 0, 0}, fmt::format("C{:d}", serial), AtomKind::AsymmetricUnit).entity;
            // An asymmetric-unit atom carries its own serial in both fields; its dependants repeat
            // it in the second.
            setIds(a, serial, serial);
            au.push_back(a);
            for (int u = 0; u < 4; ++u) {
                const std::uint32_t c =
                    s.atomManager.create(6, {0, 0, 0}, fmt::format("C{:d}", serial), AtomKind::UnitCell).entity;
                setIds(c, ++cellId, serial);
            }
            for (int k = 0; k < 100; ++k) {
                // The letter wraps after 26, so names are not unique within a site: for serial 1,
                // k = 1 and k = 27 both give C1b.
                const std::uint32_t p = s.atomManager
                                            .create(6, {0.1 * k, 0.1 * static_cast<double>(i), 0},
                                                    fmt::format("C{:d}{:c}", serial, 'a' + k % 26))
                                            .entity;
                // Points at one of the four unit-cell atoms just made. After site 2 cellId is 8,
                // so the ids cycle through 5, 6, 7, 8 and each gets 25 placed atoms. This must
                // follow the loop that advances cellId.
                setIds(p, cellId - 3 + k % 4, serial);
                atoms.push_back(p);
            }
        }
        updateStructure(s);
    }

    // Locks for each call and replaces an id component that is already there.
    void setIds(std::uint32_t e, std::int32_t id, std::int32_t serial) {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(e), id, serial);
    }
};


// Opens headers by writing 1 into ImGui's stored open state, as a click would leave it. A section
// without a header window is skipped and gets another chance on a later pass, which lets sections
// inside newly opened ones be reached. The last frame draws the state set by the final pass.
void openEverySection(HeadlessImGui& ui, LayerStack& stack, ImGuiLayerNavigator& navigator) {
    auto draw = [&] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        navigator.onImGuiRender();
    };
    for (int pass = 0; pass < 3; ++pass) {
        ui.frame(draw);
        for (const auto& section : navigator.sections)
            if (section->headerWindow) section->headerWindow->DC.StateStorage->SetInt(section->headerId, 1);
    }
    ui.frame(draw);
}

void BM_NavigatorFrame(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(1)); // 0 no filter, 1 a filter kept, 2 a filter changed
    Crystal crystal(static_cast<std::size_t>(state.range(0)));
    HeadlessImGui ui(kArea);
    BenchMainWindow mainWindow;
    LayerStack stack(&mainWindow);
    ImGuiLayerNavigator navigator(&stack, &crystal.list);
    navigator.showEmptyGroups = true;
    openEverySection(ui, stack, navigator);
    const char* filters[2] = {"C12", "C13"};
    // Set after the warm-up, so in mode 1 the first timed frame is also the first one drawn with
    // the filter.
    if (mode != 0) navigator.filterText = filters[0];
    int n = 0;
    for (auto _ : state) {
        // Starts with C13 and then alternates, so the text differs from the previous value in
        // every frame.
        if (mode == 2) navigator.filterText = filters[++n % 2];
        ui.frame([&] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
            navigator.onImGuiRender();
        });
    }
    // Counted from what the sections hold after the last frame, outside the timing. A section
    // counts when its header label is not empty.
    std::size_t rows = 0, open = 0;
    for (const auto& section : navigator.sections) {
        rows += section->rowTexts.size();
        open += section->headerLabel.empty() ? 0 : 1;
    }
    state.counters["atoms"] = static_cast<double>(crystal.atoms.size());
    state.counters["rows_drawn"] = static_cast<double>(rows);
    state.counters["sections"] = static_cast<double>(open);
}
// Nine combinations: the first list is read as range(0), the second as range(1).
BENCHMARK(BM_NavigatorFrame)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"atoms", "filter"})
    ->Unit(benchmark::kMillisecond);

void BM_InspectorFrame(benchmark::State& state) {
    Crystal crystal(static_cast<std::size_t>(state.range(0)));
    HeadlessImGui ui(kArea);
    BenchMainWindow mainWindow;
    LayerStack stack(&mainWindow);
    ImGuiLayerInspector inspector(&stack, &crystal.list);
    // An atom from the middle of the list, index 500 of 1000.
    inspector.inspect(crystal.structure, crystal.atoms[crystal.atoms.size() / 2], InspectTarget::Entity);
    auto draw = [&] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        inspector.onImGuiRender();
    };
    ui.frame(draw);
    for (auto _ : state) ui.frame(draw);
    state.counters["atoms"] = static_cast<double>(crystal.atoms.size());
}
BENCHMARK(BM_InspectorFrame)->Arg(1000)->Arg(100000)->ArgName("atoms")->Unit(benchmark::kMillisecond);

// The commit alone, then the snapshot alone, both per committed colour.
void BM_CommitAsymmetricUnitColour(benchmark::State& state) {
    Crystal crystal(static_cast<std::size_t>(state.range(0)));
    Structure& s = *crystal.structure;
    runPushUndoSnapshotJob(s, PushUndoSnapshotEvent{{crystal.structure}, 0, 0, 1}, 0.0);
    AUAtomEntityTab tab;
    // Whatever the crystal's size, this atom has four unit-cell atoms and 100 placed atoms linked
    // to it, so growth of commit_ms with the argument does not come from more dependants.
    const std::uint32_t atom = crystal.au[crystal.au.size() / 2];
    tab.setEntity(s, atom);
    // Stays owned by the tab; the pointer is valid while the tab keeps its rows.
    PropertyRow* color = nullptr;
    for (auto& rows : tab.sectionRows)
        for (auto& row : rows)
            if (row->id == "objColor") color = row.get();
    double commitMs = 0.0, snapshotMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        // Red flips between 1 and 0, so consecutive commits carry different colours.
        const float v = static_cast<float>(++n % 2);
        QElapsedTimer timer;
        timer.start();
        changeAtomColor(*color, s, atom, {v, 0.5f, 0.5f, 1.0f});
        tab.commitAll(s, atom);
        commitMs += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        // Separates the two stages; the headline time is for both together.
        timer.restart();
        runPushUndoSnapshotJob(s, PushUndoSnapshotEvent{{crystal.structure}, 1, 0, 0}, 0.0);
        snapshotMs += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
    }
    state.counters["commit_ms"] = commitMs / std::max(n, 1);
    state.counters["snapshot_ms"] = snapshotMs / std::max(n, 1);
    // Counts placed atoms; the asymmetric-unit and unit-cell atoms come on top.
    state.counters["atoms"] = static_cast<double>(crystal.atoms.size());
}
BENCHMARK(BM_CommitAsymmetricUnitColour)->Arg(1000)->Arg(100000)->ArgName("atoms")->Unit(benchmark::kMillisecond);

} // namespace
