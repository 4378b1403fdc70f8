/*
 * Covers the rows that import a structure from COD and export or copy a 3D model, in the File and
 * Edit menus and in the side bar. The fixture extends the menu fixture with a layer stack and a
 * side bar context that shares the menu context, so both places act on the same structure and
 * event log. The tests go from the position of the rows to when they are enabled, then to what a
 * click sends or opens. The last one works on the COD dialog itself, frame by frame, up to the
 * event it queues.
 */
#include "ui/ImGuiTestContext.h"
#include "MenuFixture.h"

#include "environment/SettingsStore.h"
#include "scene/SceneContext.h"
#include "ui/dialogs/ImportFromCodDialog.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/SideBar.h"

#include <algorithm>
#include <iterator>

namespace {

using uitest::childrenOf;
using uitest::findEntry;
using uitest::ImGuiTestContext;
using uitest::labels;
using uitest::MenuFixture;

constexpr const char* kModelIcon = "\uf1b3";

// The rows of the four commands and where each menu puts them.
class ModelAndCodRows : public MenuFixture {
protected:
    ModelAndCodRows() {
        // Has to be set before the next line, since the side bar takes over the context as it is
        // at that moment.
        context.stack = &stack;
        bar.menu = context;
        bar.notifications = &notifications;
    }

    // The labels that follow `label` in the rows, as many as asked.
    static std::vector<std::string> after(const std::vector<MenuEntry>& rows, const std::string& label, std::size_t n) {
        const std::vector<std::string> all = labels(rows);
        const auto it = std::find(all.begin(), all.end(), label);
        // An unknown label gives an empty list, which then fails the comparison in the test and
        // does not read past the end.
        if (it == all.end()) return {};
        // The count is capped by the rows that are left. With six rows, the label at index 2 and n
        // = 5, the distance to the end is 4, so min(5, 3) = 3 rows are returned, those at indices
        // 3 to 5.
        return std::vector<std::string>(std::next(it), std::next(it, 1 + std::min<std::ptrdiff_t>(n, std::distance(it, all.end()) - 1)));
    }

    // The enabled state of the three model rows and the side bar's export row.
    std::vector<bool> modelRowsEnabled() {
        // The menus are built again on each call, so the result reflects the structure at that
        // moment. The four labels must exist, as the entries are used without a null test.
        const std::vector<MenuEntry> edit = editMenuEntries(context);
        return {findEntry(childrenOf(fileMenuEntries(context), "Export…"), "Export 3D Model…")->enabled,
                findEntry(edit, "Copy 3D Model to Clipboard (GLB)")->enabled,
                findEntry(edit, "Copy 3D Model to Clipboard (USD)")->enabled,
                findEntry(sideBarCameraEntries(bar), "Export 3D Model…")->enabled};
    }

    // Declared before the side bar context, which holds their addresses, so they are destroyed
    // after it.
    LayerStack stack{&mainWindow};
    NotificationCenter notifications{SettingsStore::instance()};
    SideBarContext bar;
};

TEST_F(ModelAndCodRows, TheFourRowsSitWhereTheMenusAndTheSideBarPutThem) {
    openStructure();
    const std::vector<MenuEntry> file = fileMenuEntries(context);
    EXPECT_EQ(after(file, "Import…", 4),
              (std::vector<std::string>{"---", "Import Structure from COD…", "---", "Save File"}));
    const std::vector<MenuEntry> exports = childrenOf(file, "Export…");
    // Guards the index size() - 2 below, which would wrap around for a shorter list.
    ASSERT_GE(exports.size(), 2u);
    EXPECT_EQ(labels(exports).back(), "Export 3D Model…");
    // The model export is set apart from the other formats by a separator directly above it.
    EXPECT_EQ(exports[exports.size() - 2].kind, MenuEntry::Kind::Separator);
    EXPECT_STREQ(exports.back().icon, kModelIcon);

    const std::vector<MenuEntry> edit = editMenuEntries(context);
    EXPECT_EQ(after(edit, "… with White Background", 5),
              (std::vector<std::string>{"---", "Copy 3D Model to Clipboard (GLB)", "Copy 3D Model to Clipboard (USD)",
                                        "---", "Copy View"}));
    EXPECT_STREQ(findEntry(edit, "Copy 3D Model to Clipboard (GLB)")->icon, kModelIcon);
    EXPECT_STREQ(findEntry(edit, "Copy 3D Model to Clipboard (USD)")->icon, kModelIcon);

    const std::vector<MenuEntry> open = sideBarOpenEntries(bar);
    EXPECT_EQ(after(open, "Clear Recent Files", 2), (std::vector<std::string>{"---", "Import Structure from COD…"}));
    const std::vector<MenuEntry> camera = sideBarCameraEntries(bar);
    EXPECT_EQ(labels(camera).back(), "Export 3D Model…");
    EXPECT_EQ(camera[camera.size() - 2].kind, MenuEntry::Kind::Separator);
    EXPECT_STREQ(camera.back().icon, kModelIcon);
}

TEST_F(ModelAndCodRows, TheImportIsAlwaysThereAndTheModelRowsWantSomethingDrawn) {
    // Asks both places at once and builds their rows anew, so the same lambda serves before and
    // after a structure is opened.
    const auto importEnabled = [&] {
        return findEntry(fileMenuEntries(context), "Import Structure from COD…")->enabled &&
               findEntry(sideBarOpenEntries(bar), "Import Structure from COD…")->enabled;
    };
    EXPECT_TRUE(importEnabled()) << "with nothing open";
    EXPECT_EQ(findEntry(editMenuEntries(context), "Copy 3D Model to Clipboard (GLB)")->enabled, false);

    const std::shared_ptr<Structure> structure = openStructure();
    EXPECT_TRUE(importEnabled());
    // Having a structure open is not enough; the model rows need something visible in it.
    EXPECT_EQ(modelRowsEnabled(), (std::vector<bool>{false, false, false, false})) << "an empty structure";

    structure->atomManager.create(8, {0.0, 0.0, 0.0}, "O1");
    // Applies the pending changes, after which the new atom counts as drawn.
    ApplyPendingUpdate{}.execute(*structure);
    EXPECT_EQ(modelRowsEnabled(), (std::vector<bool>{true, true, true, true})) << "one atom drawn";

    {
        // The visibility changes under the exclusive lock. The block ends it before the menus are
        // built again, so building them cannot wait on a lock this thread still holds.
        std::unique_lock lock(structure->registryMutex);
        // Clears the atoms bit and leaves the others set. The atom still exists, so this separates
        // "drawn" from "present".
        structure->sceneContext()->visibility &= ~static_cast<std::uint32_t>(Scene::ShowAtoms);
    }
    EXPECT_EQ(modelRowsEnabled(), (std::vector<bool>{false, false, false, false})) << "atoms hidden";
}

TEST_F(ModelAndCodRows, ClicksAskForTheModelOfTheCurrentStructureAndOpenTheCodDialog) {
    const std::shared_ptr<Structure> structure = openStructure();
    structure->atomManager.create(8, {0.0, 0.0, 0.0}, "O1");
    ApplyPendingUpdate{}.execute(*structure);

    click(childrenOf(fileMenuEntries(context), "Export…"), "Export 3D Model…");
    click(sideBarCameraEntries(bar), "Export 3D Model…");
    // The File menu and the side bar raise the same event, hence two of one type.
    ASSERT_EQ(log.count<ShowExportModelDialogEvent>(), 2u);
    for (const auto& e : log.of<ShowExportModelDialogEvent>()) EXPECT_EQ(e.structure.lock(), structure);

    click(editMenuEntries(context), "Copy 3D Model to Clipboard (GLB)");
    click(editMenuEntries(context), "Copy 3D Model to Clipboard (USD)");
    const auto copies = log.of<CopyModelToClipboardEvent>();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].format, ModelFormat::Glb);
    // The row labelled USD asks for the Usda format.
    EXPECT_EQ(copies[1].format, ModelFormat::Usda);
    EXPECT_EQ(copies[1].structure.lock(), structure);

    // From the File menu and from the side bar, each into a stack of its own.
    for (const bool fromSideBar : {false, true}) {
        // A new stack for each pass, so a dialog opened from the File menu cannot be mistaken for
        // the side bar's.
        LayerStack own(&mainWindow);
        MainMenuContext menu = context;
        // The stack is replaced in the copied context before the side bar copy takes it and before
        // the rows are built, so both kinds of row open their dialog in this stack.
        menu.stack = &own;
        SideBarContext side = bar;
        side.menu = menu;
        const std::vector<MenuEntry> rows = fromSideBar ? sideBarOpenEntries(side) : fileMenuEntries(menu);
        ImGuiTestContext ui;
        ui.frame([&] { findEntry(rows, "Import Structure from COD…")->action(); });
        // The dialog is looked for among the pending layers, where the action has just put it.
        EXPECT_NE(own.findPendingByType(LayerTypeId::ImportFromCod), nullptr) << fromSideBar;
    }
}

TEST_F(ModelAndCodRows, TheCodDialogTakesDigitsOnlyAndAsksForTheNumberItHolds) {
    ImGuiTestContext ui;
    ImGuiLayerImportFromCod dialog(&stack);
    const auto frame = [&] { dialog.onImGuiRender(); };
    // The first frames let a focus request take effect before any key is sent.
    ui.frame(frame);
    ui.frame(frame);
    EXPECT_FALSE(dialog.acceptEnabled) << "an empty field";
    // Letters, the dash and the space are dropped while typing, which leaves 9015662.
    ui.typeText("90a15-6 62x", frame); // the field has the keys from the start
    ui.frame(frame);
    EXPECT_EQ(dialog.number(), "9015662");
    EXPECT_TRUE(dialog.acceptEnabled);

    // Setting the number in code follows the same rule as typing: nine digits are cut to eight,
    // operators between digits are dropped, and a character outside ASCII leaves nothing.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"123456789", "12345678"}, {"+1*2/3", "123"}, {"", ""}, {"\xef\xbc\x91", ""}};
    for (const auto& c : cases) {
        dialog.setNumber(c.typed);
        EXPECT_EQ(dialog.number(), c.kept) << c.typed;
    }

    dialog.setNumber("9015662");
    // Stands for pressing the accept button; the next frame acts on it by queuing the import and
    // closing the dialog, and the flush delivers the event.
    dialog.acceptRequested = true;
    ui.frame(frame);
    mainWindow.flush();
    ASSERT_EQ(log.count<ImportStructureFromCodEvent>(), 1u);
    EXPECT_EQ(log.of<ImportStructureFromCodEvent>()[0].number, "9015662");
    EXPECT_TRUE(dialog.closed);
}

} // namespace
