/*
 * Opens, edits, imports into and closes documents by raising events on the bus, then checks the
 * modified flag, the undo history, the "Save File?" question and the notifications. The fixture
 * joins a StructureList, the listener services and a UIContext, and message boxes are caught in a
 * vector instead of being shown. Events whose work finishes on a worker go through raiseAndWait;
 * the others are triggered directly. Entity lists are caches, so the helpers apply the pending
 * update before counting them and after changing the selection.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/dialogs/SaveFilePopup.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// Every way of changing a document leaves it modified, and closing it then asks first.
namespace {

const std::string kCif = VX_TEST_DATA_DIR "/io/cif/";
const std::string kListeners = VX_TEST_DATA_DIR "/listeners/";

class UnsavedChanges : public ::testing::Test {
public:
    void SetUp() override {
        ensureOffscreenApplication();
        // Static, so one instance serves each test of the process and outlives the fixtures.
        static VulkanSettings vulkanSettings;  // the CVars the UI reads
        // The settings store is a singleton that outlives a fixture, so the defaults are defined
        // only if an earlier test has not done it.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        setMessageBoxPresenter([this](MessageBoxKind, const std::string&, const std::string& text, QWidget*) {
            boxes.push_back(text);
        });
        // The UI is built from the services and the services then point back at it, so these two
        // lines cannot be swapped.
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, ui before services, so the raw pointer is
        // cleared while its target still exists.
        services.ui = nullptr;
        // The presenter captured this fixture; leaving it installed would let a later message box
        // write into a destroyed vector.
        setMessageBoxPresenter({});
    }

    void raiseAndWait(auto event) { services.triggerAndWait(std::move(event)); }
    // The file opened as the program opens it: its structure unmodified, its first state
    // the base of its history.
    std::shared_ptr<Structure> open(const std::string& path) {
        raiseAndWait(OpenFileEvent{path, 0});
        // Takes the last entry as the one just opened and keeps its file in the fixture for
        // closeAsks. Null comes back only when the list is empty, so callers assert on the result
        // before using it.
        const auto all = structures.allStructures();
        if (all.empty()) return nullptr;
        file = all.back().file.lock();
        return all.back().structure.lock();
    }
    // The member pointer chooses which cached list is counted, for example atoms or surfaces.
    std::size_t count(Structure& structure, const EntityList EntityListCache::* list) {
        ApplyPendingUpdate{}.execute(structure);
        return structure.entityLists.copy(list).size();
    }
    // Selects n atoms from the first-th on.
    void selectAtoms(Structure& structure, std::size_t n, std::size_t first = 0) {
        // Adds to the selection without clearing it, and stops quietly at the end of the list.
        // With n = 2 and first = 1 it selects the atoms at indices 1 and 2.
        const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
        for (std::size_t i = first; i < first + n && i < atoms.size(); ++i)
            structure.selection.setSelected(atoms[i], true);
        ApplyPendingUpdate{}.execute(structure);
    }
    // Whether a close request now waits for the answer to "Save File?".
    bool closeAsks() {
        // An answer of true needs a popup for this very file and an unchanged file count. An
        // unmodified file is really closed by this call, so the caller must open it again before
        // going on.
        const std::size_t before = structures.fileCount();
        services.bus.trigger(CloseFileEvent{file, 0});
        LayerStack& stack = ui->layerStack();
        // A layer raised by the listener waits in the pending queue; it has to be merged before
        // the search by type can find it.
        stack.mergePending();
        const auto question = std::dynamic_pointer_cast<ImGuiLayerSaveFile>(stack.findByType(LayerTypeId::SaveFile));
        const bool asked = question && question->file.lock() == file && structures.fileCount() == before;
        // The question is dismissed without an answer, so the file stays open and the next call
        // cannot find this popup again.
        if (question) question->closed = true;
        stack.removeClosed();
        return asked;
    }

    // The services hold a reference to the list, so it is declared first and destroyed after them.
    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
    std::shared_ptr<StructureFile> file;
    std::vector<std::string> boxes;
};

TEST_F(UnsavedChanges, EveryContentChangingJobLeavesTheDocumentModifiedAndTheCloseAsks) {
    struct Case {
        const char* name;
        std::function<void(UnsavedChanges&, const std::shared_ptr<Structure>&)> edit;
    };
    const Case cases[] = {
        {"atom style", [](UnsavedChanges& t, const auto& s) { t.services.bus.trigger(SetAtomStyleEvent{{s}, 2}); }},
        {"atom design rules", [](UnsavedChanges& t, const auto& s) { t.services.bus.trigger(ApplyAtomDesignRulesEvent{{s}}); }},
        {"background gradient",
         [](UnsavedChanges& t, const auto& s) { t.services.bus.trigger(SetBackgroundGradientEvent{{s}, 2}); }},
        // A calculation runs on a worker; its snapshot comes back to the GUI thread.
        {"charges", [](UnsavedChanges& t, const auto& s) { t.raiseAndWait(CalculateChargesEvent{{s}}); }},
        {"fill the cell", [](UnsavedChanges& t, const auto& s) { t.services.bus.trigger(FillUnitCellEvent{{s}}); }},
        {"delete",
         [](UnsavedChanges& t, const auto& s) {
             // Deleting works on the selection, so one atom is selected first.
             t.selectAtoms(*s, 1);
             t.services.bus.trigger(DeleteSelectionEvent{{s}});
         }},
        {"add a bond",
         [](UnsavedChanges& t, const auto& s) {
             t.selectAtoms(*s, 2, 1);  // the two hydrogen atoms, not yet bonded
             t.services.bus.trigger(AddBondEvent{{s}});
         }},
        {"paste",
         [](UnsavedChanges& t, const auto& s) {
             t.selectAtoms(*s, 1);
             t.services.bus.trigger(CopySelectionEvent{{s}});
             // With the flag back at 0, the check for 1 after the edit speaks for the paste alone.
             s->sceneContext()->modified = 0;  // a copy changes nothing
             t.services.bus.trigger(PasteSelectionEvent{{s}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Structure> structure = open(kListeners + "water.xyz");
        ASSERT_TRUE(structure);
        ASSERT_EQ(structure->sceneContext()->modified, 0);
        ASSERT_FALSE(file->modified);
        EXPECT_FALSE(closeAsks()) << "an unchanged file closes at once";
        // Opened again for the edit (the unchanged one was closed).
        const std::shared_ptr<Structure> edited = open(kListeners + "water.xyz");
        ASSERT_TRUE(edited);
        // Opening already leaves a base entry in the history, so the edit is measured against this
        // count and not against zero.
        const std::size_t historyBefore = edited->undoHistory.entryCount();
        c.edit(*this, edited);
        EXPECT_GT(edited->undoHistory.entryCount(), historyBefore) << "the edit is undoable";
        EXPECT_EQ(edited->sceneContext()->modified, 1);
        EXPECT_TRUE(closeAsks());
        // closeAsks dismissed its question and left the edited file open, so it is closed here
        // before the next case opens the same path.
        services.bus.trigger(CloseFileEvent{file, 1});
    }
    // The streamed part is evaluated only when the check fails, and then boxes has a first element
    // for front() to return.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(UnsavedChanges, AnImportedStructureUndoesBackToItsImportedState) {
    const std::shared_ptr<Structure> first = open(kListeners + "water.xyz");
    ASSERT_TRUE(first);
    raiseAndWait(ImportStructureFileEvent{file, kListeners + "two-molecules.xyz", 0});
    // The opened structure plus the two imported frames make three; index 1 is the first imported
    // one.
    ASSERT_EQ(file->openStructures->size(), 3u) << "the file's two frames";
    EXPECT_TRUE(file->modified);
    const std::shared_ptr<Structure> imported = file->openStructures->at(1);
    const std::size_t atoms = count(*imported, &EntityListCache::atoms);
    ASSERT_GT(atoms, 0u);
    EXPECT_FALSE(imported->undoHistory.canUndo()) << "no Undo without a state to return to";

    // The atom is created on the manager itself and not through a job, so the snapshot event below
    // has to record the change.
    imported->atomManager.create(1, {5.0, 5.0, 5.0}, {});
    services.bus.trigger(PushUndoSnapshotEvent{{imported}, 1, 0, 0});
    ASSERT_EQ(count(*imported, &EntityListCache::atoms), atoms + 1);
    ASSERT_TRUE(imported->undoHistory.canUndo());
    services.bus.trigger(UndoEvent{{imported}});
    EXPECT_EQ(count(*imported, &EntityListCache::atoms), atoms) << "back at the imported state";
    // The reset follows the undo, so both ways back must agree on the imported atom count.
    services.bus.trigger(ResetStructureEvent{{imported}});
    EXPECT_EQ(count(*imported, &EntityListCache::atoms), atoms);

    const std::vector<Notification> shown = ui->notifications().notifications();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Successfully imported 2 new structures from file " + kListeners + "two-molecules.xyz.");
    EXPECT_EQ(shown.back().kind, kNotificationSuccess);
    EXPECT_EQ(shown.back().displayTimeMs, 3000);
}

TEST_F(UnsavedChanges, AGridImportSaysWhatItBrought) {
    const std::shared_ptr<Structure> target = open(kListeners + "water.xyz");
    ASSERT_TRUE(target);
    const std::string path = testing::TempDir() + "unsaved-density.cube";
    FILE* out = std::fopen(path.c_str(), "w");
    // Two title lines, no atoms with the origin at zero, two points along each axis, then the 2 x
    // 2 x 2 = 8 values from 0 to 7.
    std::fputs("t\nc\n0 0 0 0\n2 1 0 0\n2 0 1 0\n2 0 0 1\n0 1 2 3 4 5 6 7\n", out);
    // Closing flushes the text to disk before the import reads it.
    std::fclose(out);
    raiseAndWait(ImportVolumetricDataEvent{target, path, 0});
    EXPECT_EQ(count(*target, &EntityListCache::surfaces), 1u);
    EXPECT_EQ(target->sceneContext()->modified, 1);
    const std::vector<Notification> shown = ui->notifications().notifications();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Successfully imported one new surface from file " + path + ".");
    EXPECT_EQ(shown.back().kind, kNotificationSuccess);
    EXPECT_TRUE(boxes.empty());

    // A grid too faint for the default iso value: the notification names the one it took.
    const std::string faint = testing::TempDir() + "unsaved-faint.cube";
    out = std::fopen(faint.c_str(), "w");
    // The same grid, but its maximum of 0.0315 lies below the default iso value of 0.05, so no
    // surface would be drawn at that value.
    std::fputs("t\nc\n0 0 0 0\n2 1 0 0\n2 0 1 0\n2 0 0 1\n0 0.001 0.002 0.003 0.004 0.005 0.006 0.0315\n", out);
    std::fclose(out);
    raiseAndWait(ImportVolumetricDataEvent{target, faint, 0});
    ASSERT_EQ(count(*target, &EntityListCache::surfaces), 2u);
    {
        // The handles read the registry, so a shared lock is held around the loop. It is taken
        // after count() has applied the pending update and released with the block.
        std::shared_lock lock(target->registryMutex);
        std::size_t faintSurfaces = 0;
        for (const std::uint32_t id : target->entityLists.copy(&EntityListCache::surfaces)) {
            const SurfaceHandle surface(target.get(), id);
            // Tells the two surfaces apart by their maximum: 7 for the first grid, 0.0315 for the
            // faint one.
            if (surface.surfaceMaxValue() < 0.05) {
                ++faintSurfaces;
                EXPECT_FLOAT_EQ(surface.isoValue(), 0.0032f) << "it shows";
            }
        }
        // Without this count the loop would also pass if it had met no faint surface at all.
        EXPECT_EQ(faintSurfaces, 1u);
    }
    const std::vector<Notification> after = ui->notifications().notifications();
    ASSERT_FALSE(after.empty());
    // The import still counts as successful; the changed iso value turns the notification into a
    // warning and raises no message box.
    EXPECT_EQ(after.back().text, "Successfully imported one new surface from file " + faint +
                                     ".\n\nWarning:\n- The values of the volumetric data lie between 0 and 0.0315, so "
                                     "that the iso value 0.05 would show nothing; the surface takes the iso value "
                                     "0.0032.");
    EXPECT_EQ(after.back().kind, kNotificationWarning);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
