/*
 * Gives the tab tests a working Inspector without a visible window: a main window with an event
 * bus, a list with one active file and structure, and the layer drawn over them. Undo events are
 * recorded and also run as jobs, so tests can check both the pushes and their effect on the
 * document.
 */
#pragma once

#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "commands/UndoJobs.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/shell/LayerStack.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tabtest {

// A main window whose undo snapshots take the one path of the program's listener.
struct RecordingUndo {
    std::vector<PushUndoSnapshotEvent> pushes;
    void onPush(PushUndoSnapshotEvent& event) {
        // Stored before the job runs, since the job receives the event by non-const reference.
        pushes.push_back(event);
        runStructureJob(event, [&](Structure* s) { runPushUndoSnapshotJob(*s, event, 0.0); });
    }
    std::vector<std::uint16_t> kinds() const {
        std::vector<std::uint16_t> out;
        for (const PushUndoSnapshotEvent& e : pushes) out.push_back(e.kind);
        return out;
    }
};

// One open structure, the Inspector over it, and a headless frame of the Inspector.
struct InspectorWindowFixture {
    InspectorWindowFixture() {
        mainWindow.bus.sink<PushUndoSnapshotEvent>().connect<&RecordingUndo::onPush>(undo);
        file = list.appendFile(list.createFile(std::filesystem::path("/data/crystal.cif"), 0)).lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        file->openStructures->setActive(structure);
        list.setActive(file, structure);
        layer = std::make_unique<ImGuiLayerInspector>(&stack, &list);
    }

    void frame() {
        ui.frame([this] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImVec2(1280, 800), 1.0f);
            layer->onImGuiRender();
        });
        // Flushed after drawing; tests therefore look at undo.pushes once frame() has returned.
        mainWindow.flush();
    }

    // The order matters: stack takes the address of mainWindow, and layer, declared last, is
    // destroyed before the stack and list it points to.
    uitest::ImGuiTestContext ui;
    uitest::TestMainWindow mainWindow;
    RecordingUndo undo;
    StructureList list;
    LayerStack stack{&mainWindow};
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    std::unique_ptr<ImGuiLayerInspector> layer;
};

// Returns the first row with the id. An unknown id throws, and a row of another type than Row
// makes the reference cast throw std::bad_cast.
template <class Row = PropertyRow>
Row& rowOf(EntityTab& tab, const std::string& id) {
    for (auto& rows : tab.sectionRows)
        for (auto& r : rows)
            if (r->id == id) return dynamic_cast<Row&>(*r);
    throw std::runtime_error("no row " + id);
}

} // namespace tabtest
