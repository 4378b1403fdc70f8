// What a user waits for after an edit of a large crystal, headless: the change as the
// window makes it, its undo entry, the frame's update of the cached lists and the render
// lists of the view that read what the edit changed, gathered and built again (serially,
// where the program spreads them over the pool). The crystal is the CIF named by
// VEXORAL_EDIT_BENCH_CIF (the supercells of bench/io/make_supercell.py; bench/edit-latency
// passes one), else a generated P 1 cell of water-like molecules of about the same size.
//
// Each benchmark times one kind of edit and reports the parts of the wait in
// milliseconds: change_ms, push_ms, frame_ms (lists brought up to date, plus the rebuild
// an undo asks for) and render_ms; the time of the benchmark is their sum.
#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "commands/EntityDeletion.h"
#include "commands/Events.h"
#include "commands/SelectionJobs.h"
#include "commands/UndoJobs.h"
#include "environment/DefaultViewSettings.h"
#include "environment/RendererOptions.h"
#include "environment/SettingsStore.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/ReferenceData.h"
#include "scene/renderdata/EnclosedBonds.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListSelection.h"
#include "ui/inspector/AtomTabs.h"
#include "ui/inspector/InspectorToolbar.h"
#include "vulkan/renderdata/RenderDataPreparation.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Molecules of three atoms, 3 Å apart, so that a load finds two bonds in each.
std::filesystem::path writeWaterCell(std::size_t sites) {
    const std::size_t molecules = sites / 3;
    const auto side = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(molecules))));
    const double edge = 3.0 * static_cast<double>(side);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vexoral-edit-bench.cif";
    std::ofstream out(path);
    out << "data_bench\n_cell_length_a " << edge << "\n_cell_length_b " << edge << "\n_cell_length_c " << edge
        << "\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
           "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
           "_atom_site_fract_z\n";
    const double offsets[3][3] = {{0.5, 0.5, 0.5}, {1.46, 0.5, 0.5}, {0.26, 1.43, 0.5}};
    const char* const elements[3] = {"O", "H", "H"};
    for (std::size_t m = 0; m < molecules; ++m) {
        const double cell[3] = {3.0 * double(m % side), 3.0 * double(m / side % side), 3.0 * double(m / side / side)};
        for (int a = 0; a < 3; ++a) {
            out << elements[a] << m * 3 + a + 1 << ' ' << elements[a];
            for (int k = 0; k < 3; ++k) out << ' ' << (cell[k] + offsets[a][k]) / edge;
            out << '\n';
        }
    }
    return path;
}

double renderLists(const std::shared_ptr<Structure>& s);

struct Crystal {
    OpenStructures file;
    std::shared_ptr<Structure> structure;

    Crystal() {
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        loadDefaultViewSettings();
        loadReferenceTables();
        setDefaultStructureCallbacks(applicationStructureCallbacks());
        const char* given = std::getenv("VEXORAL_EDIT_BENCH_CIF");
        const bool generated = given == nullptr || *given == '\0';
        const std::filesystem::path path = generated ? writeWaterCell(100000) : std::filesystem::path(given);
        LoadResult result;
        FormatRegistry registry(false);
        loadStructureFile(result, registry, file, path.string(), {}, 0, false);
        if (generated) std::filesystem::remove(path);
        if (!result.structures.empty()) structure = result.structures.front().lock();
        if (structure) {
            updateStructure(*structure);
            // The base entry a load pushes once the structure is shown, and its view's first lists.
            runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 0, 0, 1}, 0.0);
            renderLists(structure);
        }
    }
};

Crystal& crystal() {
    static Crystal made;
    return made;
}

struct Parts {
    double change = 0, push = 0, frame = 0, render = 0;
};

double since(QElapsedTimer& timer) {
    const double ms = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
    timer.restart();
    return ms;
}

// What the frame after an edit does for the edited structure's view: it takes the
// structure's change as the view does and follows it in the lists that read it as the
// view's jobs do (serially, where the program spreads them over the pool): flags rewritten
// in place, the list gathered again keeping the records of the entities that stay (and its
// enclosure memo across a change of nothing but visibility and flags or of entities that only
// left or came back, and the records of the entities it dropped across the first only), or
// gathered and built whole.
double renderLists(const std::shared_ptr<Structure>& s) {
    static const RendererOptions options;
    static std::array<std::vector<InstanceRecord>, kRenderListCount> out;
    static std::array<std::vector<std::uint32_t>, kRenderListCount> gathered;
    static std::array<EnclosureMemo, kRenderListCount> memos;
    static std::vector<InstanceRecord> spare;
    static std::array<LeftOutRecords, kRenderListCount> leftOut;
    QElapsedTimer timer;
    timer.start();
    SceneChange change;
    {
        std::lock_guard lock(s->entityLists.updateMutex);
        change = s->entityLists.change;
        if (s->entityLists.pendingUpdateLevel == 0) s->entityLists.change.clear();
        s->entityLists.listsChanged = 0;
    }
    const ListFollowUp followUp = listFollowUpOf(change);
    for (const std::uint16_t id : renderListsReached(change)) {
        if (followUp == ListFollowUp::RewriteFlags) {
            if (change.entitiesNamed)
                rewriteRecordFlags(*s, change.namedEntities(), out[id]);
            else
                rewriteAllRecordFlags(*s, out[id]);
        } else {
            const bool fromLast = followUp == ListFollowUp::KeepRecords && change.entitiesNamed;
            const bool keeps = followUp == ListFollowUp::KeepRecords;
            const GatherMemo memo{&memos[id], keeps && leavesEnclosures(change)};
            std::vector<std::uint32_t> ids =
                fromLast ? gatherRenderListAfter(id, s, options, gathered[id], change.entities, memo)
                         : gatherRenderList(id, s, options, memo);
            if (!(keeps && leavesDrawnValues(change))) leftOut[id].clear();
            if (followUp == ListFollowUp::KeepRecords &&
                (dropRenderListRecords(id, s, ids, gathered[id], out[id], &leftOut[id]) ||
                 addRenderListRecords(id, s, ids, gathered[id], out[id], &leftOut[id]))) {
            } else if (followUp == ListFollowUp::KeepRecords &&
                       rebuildRenderListKeeping(id, s, ids, gathered[id], out[id], spare, &leftOut[id])) {
                out[id].swap(spare);
            } else {
                leftOut[id].clear();
                buildRenderList(id, s, ids, out[id]);
            }
            gathered[id] = std::move(ids);
        }
        benchmark::DoNotOptimize(out[id].data());
    }
    return since(timer);
}

// One edit: `change` as the window makes it, returning the kind of entry it records (none
// for a negative kind), then the frame's update and the render lists.
Parts timeEdit(const std::shared_ptr<Structure>& s, const std::function<int()>& change) {
    Parts p;
    QElapsedTimer timer;
    timer.start();
    const int kind = change();
    p.change = since(timer);
    if (kind >= 0)
        runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 1, static_cast<std::uint16_t>(kind), 0}, 0.0);
    p.push = since(timer);
    updateStructureFrame(*s);
    p.frame = since(timer);
    p.render = renderLists(s);
    return p;
}

Parts timeUndo(const std::shared_ptr<Structure>& s) {
    Parts p;
    QElapsedTimer timer;
    timer.start();
    const StructureEvent head{s};
    runUndoJob(*s, UndoJobContext{head, nullptr, {}});
    p.frame = since(timer);
    updateStructureFrame(*s);
    p.frame += since(timer);
    p.render = renderLists(s);
    return p;
}

void report(benchmark::State& state, const Parts& p) {
    state.SetIterationTime((p.change + p.push + p.frame + p.render) * 1e-3);
    state.counters["change_ms"] = p.change;
    state.counters["push_ms"] = p.push;
    state.counters["frame_ms"] = p.frame;
    state.counters["render_ms"] = p.render;
    state.counters["atoms"] = static_cast<double>(crystal().structure->entityLists.atoms.size());
}

std::uint32_t middleAtom(Structure& s) {
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    return atoms.empty() ? 0 : atoms[atoms.size() / 2];
}

int kindOf(const ToolbarChange& change) { return change.kind ? static_cast<int>(*change.kind) : -1; }

// The atom style row's commit, as the Inspector runs it after "Apply…"; the kind of entry
// the Inspector records for it.
int commitAtomStyle(Structure& s) {
    static AtomEntityTab tab(nullptr);
    for (const auto& rows : tab.sectionRows)
        for (const auto& row : rows)
            if (row->id == "objAtomStyle") {
                row->dirty = true;
                row->commit(s, 0);
                return row->undoKind;
            }
    return static_cast<int>(SnapshotKind::WholeScene);
}

// The Inspector's visibility switch on one atom, shown then hidden again.
void BM_EditToolbarVisibility(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const std::uint32_t atom = middleAtom(*s);
    for (auto _ : state)
        report(state, timeEdit(s, [&] { return kindOf(toggleToolbarVisibility(ToolbarKind::Atom, *s, atom)); }));
}

// The Inspector's lighting switch on one atom.
void BM_EditToolbarLighting(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const std::uint32_t atom = middleAtom(*s);
    for (auto _ : state)
        report(state, timeEdit(s, [&] { return kindOf(toggleToolbarLighting(ToolbarKind::Atom, *s, atom)); }));
}

// One atom's selection toggled from the Navigator's row.
void BM_EditSelectionToggle(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const std::uint32_t atom = middleAtom(*s);
    for (auto _ : state)
        report(state, timeEdit(s, [&] {
                   EntityHandle(s.get(), atom).toggleSelected();
                   return static_cast<int>(SnapshotKind::Selection);
               }));
}

// Every atom hidden or shown from the Navigator's header of the atoms: each run turns the
// atoms' visibility over, whatever the run before left, so that no run times an edit that
// changes nothing.
void BM_EditHideAllAtoms(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    for (auto _ : state) {
        const bool visible = s->entityLists.copy(&EntityListCache::visibleAtoms).empty();
        report(state, timeEdit(s, [&] {
                   setVisibility(*s, s->entityLists.copy(&EntityListCache::atoms), visible);
                   return static_cast<int>(SnapshotKind::Visibility);
               }));
    }
}

// Every atom shown again from the Navigator's header, after all were hidden outside the timing.
void BM_EditShowAllAtoms(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t e : s->entityLists.copy(&EntityListCache::atoms)) EntityHandle(s.get(), e).setVisible(false);
        updateStructureFrame(*s);
        renderLists(s);
        state.ResumeTiming();
        report(state, timeEdit(s, [&] {
                   setVisibility(*s, s->entityLists.copy(&EntityListCache::atoms), true);
                   return static_cast<int>(SnapshotKind::Visibility);
               }));
    }
}

// One atom hidden from its Navigator row, shown again by the next run.
void BM_EditHideOneAtom(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const std::uint32_t atom = middleAtom(*s);
    for (auto _ : state)
        report(state, timeEdit(s, [&] {
                   EntityHandle h(s.get(), atom);
                   h.setVisible(!h.isVisible());
                   return static_cast<int>(SnapshotKind::Visibility);
               }));
}

// Select All and Deselect All of the Edit menu, in turn.
void BM_EditSelectAll(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const StructureEvent head{s};
    for (auto _ : state) {
        const bool select = s->entityLists.copy(&EntityListCache::selectedAtoms).empty();
        report(state, timeEdit(s, [&] {
                   runSelectAllJob(*s, select, JobFollowUps(head, nullptr));
                   return static_cast<int>(SnapshotKind::Selection);
               }));
    }
}

// Invert Selection of the Edit menu.
void BM_EditInvertSelection(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const StructureEvent head{s};
    for (auto _ : state)
        report(state, timeEdit(s, [&] {
                   runInvertSelectionJob(*s, JobFollowUps(head, nullptr));
                   return static_cast<int>(SnapshotKind::Selection);
               }));
}

// "Apply… All Atoms" of the atom style row and the commit that follows it.
void BM_EditApplyStyleToAll(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const std::uint32_t atom = middleAtom(*s);
    for (auto _ : state) {
        report(state, timeEdit(s, [&] {
                   applyAtomStyleTo(*s, atom, atomStyleTargets(AtomTabKind::Atom, ApplyTarget::AllAtoms, *s, atom));
                   return commitAtomStyle(*s);
               }));
    }
}

// Only `atom` selected, and the views brought up to date, outside the timing.
void selectOnly(const std::shared_ptr<Structure>& s, std::uint32_t atom) {
    runSelectAllJob(*s, false, JobFollowUps(StructureEvent{s}, nullptr));
    // As the Navigator's row selects it: the change is marked, so that the lists take it.
    EntityHandle h(s.get(), atom);
    if (!h.isSelected()) h.toggleSelected();
    updateStructureFrame(*s);
    renderLists(s);
}

// Delete Selection of the Edit menu on one selected atom (its bonds go with it), with the
// entry it records; an Undo outside the timing brings the atom back.
void BM_EditDeleteSelection(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const StructureEvent head{s};
    for (auto _ : state) {
        selectOnly(s, middleAtom(*s));
        report(state, timeEdit(s, [&] { return static_cast<int>(runDeleteSelectionJob(*s, JobFollowUps(head, nullptr))); }));
        timeUndo(s);
    }
}

// The Undo of an edit of each kind, the edit itself (returning the kind it records) made
// outside the timing.
void undoAfter(benchmark::State& state, const std::function<int(Structure&)>& edit) {
    const std::shared_ptr<Structure> s = crystal().structure;
    for (auto _ : state) {
        state.PauseTiming();
        const int kind = edit(*s);
        runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 1, static_cast<std::uint16_t>(kind), 0}, 0.0);
        updateStructureFrame(*s);
        state.ResumeTiming();
        report(state, timeUndo(s));
    }
}

void BM_UndoApplyStyleToAll(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        const std::uint32_t atom = middleAtom(s);
        applyAtomStyleTo(s, atom, atomStyleTargets(AtomTabKind::Atom, ApplyTarget::AllAtoms, s, atom));
        return commitAtomStyle(s);
    });
}

void BM_UndoToolbarLighting(benchmark::State& state) {
    undoAfter(state, [](Structure& s) { return kindOf(toggleToolbarLighting(ToolbarKind::Atom, s, middleAtom(s))); });
}

void BM_UndoHideAllAtoms(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        const bool visible = s.entityLists.copy(&EntityListCache::visibleAtoms).empty();
        setVisibility(s, s.entityLists.copy(&EntityListCache::atoms), visible);
        return static_cast<int>(SnapshotKind::Visibility);
    });
}

void BM_UndoSelectionToggle(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        EntityHandle(&s, middleAtom(s)).toggleSelected();
        return static_cast<int>(SnapshotKind::Selection);
    });
}

void BM_UndoSelectAll(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        const bool select = s.entityLists.copy(&EntityListCache::selectedAtoms).empty();
        runSelectAllJob(s, select, JobFollowUps(StructureEvent{}, nullptr));
        return static_cast<int>(SnapshotKind::Selection);
    });
}

void BM_UndoDeleteSelection(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        selectOnly(crystal().structure, middleAtom(s));
        return static_cast<int>(runDeleteSelectionJob(s, JobFollowUps(StructureEvent{}, nullptr)));
    });
}

// One atom deleted as the Navigator's row, the view's context menu and the eraser do it;
// `whole` takes the rule's other way (marked, a whole-scene entry, purged by the frame),
// the way every delete but Delete Selection went before.
template <bool Whole>
void BM_EditDeleteObject(benchmark::State& state) {
    const std::shared_ptr<Structure> s = crystal().structure;
    const StructureEvent head{s};
    for (auto _ : state) {
        selectOnly(s, middleAtom(*s));
        report(state, timeEdit(s, [&] {
                   return static_cast<int>(deleteEntities(*s, {middleAtom(*s)}, JobFollowUps(head, nullptr), {}, Whole));
               }));
        timeUndo(s);
    }
}

template <bool Whole>
void BM_UndoDeleteObject(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        selectOnly(crystal().structure, middleAtom(s));
        return static_cast<int>(deleteEntities(s, {middleAtom(s)}, JobFollowUps(StructureEvent{}, nullptr), {}, Whole));
    });
}
void BM_EditDeleteObjectRecorded(benchmark::State& state) { BM_EditDeleteObject<false>(state); }
void BM_EditDeleteObjectWhole(benchmark::State& state) { BM_EditDeleteObject<true>(state); }
void BM_UndoDeleteObjectRecorded(benchmark::State& state) { BM_UndoDeleteObject<false>(state); }
void BM_UndoDeleteObjectWhole(benchmark::State& state) { BM_UndoDeleteObject<true>(state); }

void BM_UndoHideOneAtom(benchmark::State& state) {
    undoAfter(state, [](Structure& s) {
        EntityHandle h(&s, middleAtom(s));
        h.setVisible(!h.isVisible());
        return static_cast<int>(SnapshotKind::Visibility);
    });
}

template <class B>
void timed(B* bench) {
    bench->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

#define VX_EDIT_BENCH(name) static const bool name##_registered = (timed(benchmark::RegisterBenchmark(#name, name)), true);
VX_EDIT_BENCH(BM_EditToolbarVisibility)
VX_EDIT_BENCH(BM_EditToolbarLighting)
VX_EDIT_BENCH(BM_EditSelectionToggle)
VX_EDIT_BENCH(BM_EditHideAllAtoms)
VX_EDIT_BENCH(BM_EditShowAllAtoms)
VX_EDIT_BENCH(BM_EditHideOneAtom)
VX_EDIT_BENCH(BM_EditSelectAll)
VX_EDIT_BENCH(BM_EditInvertSelection)
VX_EDIT_BENCH(BM_EditApplyStyleToAll)
VX_EDIT_BENCH(BM_EditDeleteSelection)
VX_EDIT_BENCH(BM_EditDeleteObjectRecorded)
VX_EDIT_BENCH(BM_EditDeleteObjectWhole)
VX_EDIT_BENCH(BM_UndoApplyStyleToAll)
VX_EDIT_BENCH(BM_UndoToolbarLighting)
VX_EDIT_BENCH(BM_UndoHideAllAtoms)
VX_EDIT_BENCH(BM_UndoSelectionToggle)
VX_EDIT_BENCH(BM_UndoSelectAll)
VX_EDIT_BENCH(BM_UndoHideOneAtom)
VX_EDIT_BENCH(BM_UndoDeleteSelection)
VX_EDIT_BENCH(BM_UndoDeleteObjectRecorded)
VX_EDIT_BENCH(BM_UndoDeleteObjectWhole)
