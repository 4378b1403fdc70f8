/*
 * Builds the main menu bar anew in each frame it is drawn. The layer gathers a MainMenuContext
 * from the program's services, and for a menu that is open a builder function turns that context
 * into a list of entries, which is then drawn. Entries carry their enabled state, fixed while the
 * list is built, and an action that runs later, mostly by enqueuing an event or opening a layer.
 * Because the lists outlive the builder calls, actions and submenu callbacks capture what they
 * need by value and refer to structures and files weakly.
 */
#include "ui/shell/MainMenu.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "environment/PathRegistry.h"
#include "environment/RecentFiles.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "environment/UiThemes.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/FileSaving.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/MainMenuSupport.h"
#include "ui/shell/StructureSelector.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// ForkAwesome code points as UTF-8.
constexpr const char* kIconNewFile = "\uf15b";
constexpr const char* kIconOpen = "\uf093";
constexpr const char* kIconRecent = "\uf1da";
constexpr const char* kIconSave = "\uf019";
constexpr const char* kIconImageFile = "\uf1c5";
constexpr const char* kIconVideoFile = "\uf1c8";
constexpr const char* kIconModel = "\uf1b3";
constexpr const char* kIconExit = "\uf090";
constexpr const char* kIconUndo = "\uf112";
constexpr const char* kIconRedo = "\uf064";
constexpr const char* kIconCamera = "\uf083";
constexpr const char* kIconList = "\uf0ca";
constexpr const char* kIconInspector = "\uf0f1";
constexpr const char* kIconPicture = "\uf03e";
constexpr const char* kIconChart = "\uf080";
constexpr const char* kIconFullscreen = "\uf0b2";
constexpr const char* kIconTheme = "\uf1fc";
constexpr const char* kIconManual = "\uf059";
constexpr const char* kIconWeb = "\uf0ac";
constexpr const char* kIconUpdate = "\uf021";
constexpr const char* kIconAbout = "\uf05a";

constexpr const char* kWikiUrl = "https://vexoral.org/wiki";
constexpr const char* kChangelogUrl = "https://vexoral.org/changelog";
constexpr const char* kWebsiteUrl = "https://vexoral.org";

// The background goes into the event's options as a plain number. The callers below pair 1 with
// black, 2 with transparent and 3 with white, and use 0 for the item that names no background.
MenuEntry exportImageItem(const MainMenuContext& context, const CurrentState& state, const char* label,
                          const char* icon, bool enabled, std::int32_t background) {
    ShowExportImageDialogEvent event = about<ShowExportImageDialogEvent>(state.structure);
    event.options.background = background;
    return menuItem(label, icon, nullptr, enabled, enqueueAction(context, std::move(event)));
}

std::vector<MenuEntry> exportEntries(const MainMenuContext& context, const CurrentState& state) {
    // Two conditions are worked out once for the whole submenu: image items need a structure,
    // while the model item needs a view that currently draws a model.
    const bool any = state.anyStructure;
    const bool model = currentDrawsModel(state);
    return {
        menuItem("Render Image to File…", kIconImageFile, nullptr, any,
                 [stack = context.stack] {
                     if (stack) openRenderImageWindow(*stack);
                 }),
        menuItem("Render Image Sequence…", kIconVideoFile, nullptr, any,
                 showOrCreateAction(context, LayerTypeId::RenderImageSequence)),
        menuSeparator(),
        exportImageItem(context, state, "Export Image to File", kIconImageFile, true, 0),
        exportImageItem(context, state, "… with Black Background", nullptr, any, 1),
        exportImageItem(context, state, "… with Transparent Background", nullptr, any, 2),
        exportImageItem(context, state, "… with White Background", nullptr, any, 3),
        menuSeparator(),
        withTooltip(menuItem("Export 3D Model…", kIconModel, nullptr, model,
                             enqueueAction(context, about<ShowExportModelDialogEvent>(state.structure))),
                    kExportModelTooltip),
    };
}

std::string fileNameText(const std::filesystem::path& path) { return pathToUtf8(path.filename()); }

// The reader function is unset when the program runs without a QGuiApplication, and calling an
// empty std::function throws, so it is tested first.
bool clipboardHasText(const MainMenuContext& context) {
    return context.clipboardText && !context.clipboardText().isEmpty();
}

bool clipboardHasView(const MainMenuContext& context, bool anyStructure) {
    // The cheap tests come first, so the clipboard is not read when there is no structure to apply
    // a view to.
    return anyStructure && context.clipboardText && clipboardTextMayBeView(context.clipboardText());
}

bool anySelected(Structure& structure) {
    // Taken and released once, so that a running rebuild of the lists has finished.
    { std::lock_guard lock(structure.entityLists.updateMutex); }
    return !structure.entityLists.selectedRenderables.empty();
}

} // namespace

// Copies the suspend count under its mutex and lets go of the mutex before asking the history, so
// the two queries do not run with suspendMutex held. While the count is above zero the default
// result is returned and the history is not asked.
UndoAvailability undoAvailability(UndoHistory& history) {
    std::int32_t suspended = 0;
    {
        std::lock_guard lock(history.suspendMutex);
        suspended = history.suspendCount;
    }
    if (suspended > 0) return {};
    return {history.canUndo(), history.canRedo()};
}

bool clipboardTextMayBeView(const QString& text) {
    // A cheap filter for something that is checked whenever the Edit menu is drawn. The limit
    // counts UTF-16 units before the conversion: 1023 pass on to the parser, 1024 do not.
    if (text.isEmpty() || text.size() >= 1024) return false;
    const QByteArray utf8 = text.toUtf8();
    // accept only checks the syntax, without throwing or building a document. Any valid JSON
    // passes, even a bare 12, so a true result means "may be a view" and no more. The last
    // argument keeps comments from being accepted.
    return nlohmann::json::accept(utf8.begin(), utf8.end(), false);
}

// Lists the regular files directly inside the folder, sorted by name. It uses the error_code forms
// throughout, so a missing or unreadable folder gives an empty list rather than an exception in
// the middle of drawing a menu.
std::vector<std::filesystem::path> listExampleFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The error is tested before the iterator is compared or read, and increment reports into the
    // same variable, so a failed step ends the loop. Paths found up to then are kept.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::file_status status = it->status(error);
        if (error || status.type() == std::filesystem::file_type::none ||
            status.type() == std::filesystem::file_type::not_found)
            break; // a broken link ends the listing as an unreadable entry does
        // status follows links, so a link to a regular file is listed too, while subfolders are
        // passed over and not searched.
        if (status.type() == std::filesystem::file_type::regular) paths.push_back(it->path());
    }
    // Directory iteration has no defined order. The names are compared as UTF-8 bytes, which puts
    // capitals before small letters: "Zircon.cif" comes before "albite.cif".
    std::sort(paths.begin(), paths.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return fileNameText(a) < fileNameText(b);
    });
    return paths;
}

std::vector<MenuEntry> recentFileEntries(const MainMenuContext& context) {
    std::vector<MenuEntry> entries;
    // With no recent-files object the list is empty, which leads to the same disabled placeholder
    // as a list without entries.
    const std::vector<std::string> paths = context.recentFiles ? context.recentFiles->entries() : std::vector<std::string>{};
    if (paths.empty()) entries.push_back(menuItem("No recent files!", nullptr, nullptr, false, {}));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // ImGui hides what follows ## but uses it for the item's id. The index keeps files of the
        // same name from different folders apart: the third path, ending in a.cif, becomes
        // "a.cif##FileEntry2". The full path in the tooltip tells them apart for the user.
        const std::string label = fmt::format("{:s}##FileEntry{:d}", fileNameText(pathFromUtf8(paths[i])), i);
        entries.push_back(withTooltip(menuItem(label, nullptr, nullptr, true, openFileAction(context, paths[i])), paths[i]));
    }
    entries.push_back(menuSeparator());
    // The action captures just this pointer, not the whole context, and tests it when it runs,
    // since the item is offered even without a list.
    RecentFiles* recent = context.recentFiles;
    entries.push_back(menuItem("Clear List", nullptr, nullptr, true, [recent] {
        if (!recent) return;
        // Clearing and saving happen under one hold of the mutex, so no other holder can change
        // the paths between the two steps.
        std::lock_guard lock(recent->mutex);
        recent->paths.clear();
        recent->save();
    }));
    return entries;
}

std::vector<MenuEntry> exampleFileEntries(const MainMenuContext& context) {
    std::vector<MenuEntry> entries;
    // The folder is optional. Without it the submenu has no entries at all, not even a
    // placeholder.
    if (!context.examplesFolder) return entries;
    for (const std::filesystem::path& path : listExampleFiles(*context.examplesFolder)) {
        const std::string full = pathToUtf8(path);
        // Names within one folder are unique, so the file name needs no index to serve as the
        // item's id.
        entries.push_back(withTooltip(menuItem(fileNameText(path), nullptr, nullptr, true, openFileAction(context, full)), full));
    }
    return entries;
}

// Reads the current state once, so all entries agree on the current file and structure. The events
// that need a target are filled before the list is built, and each entry takes its own copy.
std::vector<MenuEntry> fileMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    ShowImportStructureDialogEvent importStructure;
    importStructure.target = state.file;
    ShowImportVolumetricDataDialogEvent importVolumetric;
    importVolumetric.target = state.structure;
    CloseFileEvent closeFile;
    closeFile.file = state.file;
    MainWindowServices* mainWindow = context.mainWindow;
    // The save actions hold the file weakly: a menu entry does not keep a file alive that is
    // closed before the action runs.
    const std::weak_ptr<StructureFile> file = state.file;
    return {
        menuItem("New File", kIconNewFile, "Ctrl+N", true, enqueueAction(context, NewFileEvent{})),
        menuItem("Open File…", kIconOpen, "Ctrl+O", true, enqueueAction(context, ShowOpenFileDialogEvent{})),
        subMenu("Recent Files…", kIconRecent, true, [context] { return recentFileEntries(context); }),
        subMenu("Examples…", nullptr, true, [context] { return exampleFileEntries(context); }),
        subMenu("Import…", nullptr, true,
                [context, state, importStructure, importVolumetric] {
                    return std::vector<MenuEntry>{
                        menuItem("Import Structure…", nullptr, nullptr, state.hasCurrentFile,
                                 enqueueAction(context, importStructure)),
                        menuItem("Import Volumetric Data…", nullptr, nullptr, state.hasCurrentStructure,
                                 enqueueAction(context, importVolumetric)),
                    };
                }),
        menuSeparator(),
        menuItem("Import Structure from COD…", nullptr, nullptr, true,
                 showOrCreateAction(context, LayerTypeId::ImportFromCod)),
        menuSeparator(),
        menuItem("Save File", kIconSave, "Ctrl+S", state.hasCurrentFile,
                 [mainWindow, file] { saveFileLater(mainWindow, file, false); }),
        menuItem("Save File As…", nullptr, nullptr, state.hasCurrentFile,
                 [mainWindow, file] { saveFileLater(mainWindow, file, true); }),
        subMenu("Export…", nullptr, state.anyStructure, [context, state] { return exportEntries(context, state); }),
        menuSeparator(),
        menuItem("Close File", nullptr, nullptr, state.hasCurrentFile, enqueueAction(context, closeFile)),
        menuSeparator(),
        menuItem("Exit", kIconExit, "Alt+F4", true, enqueueAction(context, RequestExitEvent{})),
    };
}

// Availability is gathered first and the entries are built from it. Most entries need just a
// structure, but undo, redo, the selection commands and pasting have conditions of their own.
std::vector<MenuEntry> editMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    UndoAvailability undo;
    bool selected = false;
    bool hasText = false;
    if (state.anyStructure) {
        // The structure can expire between reading the state and this lock. The flags then keep
        // their initial false, and the entries for undo, selection and pasting are disabled.
        if (const std::shared_ptr<Structure> structure = state.structure.lock()) {
            undo = undoAvailability(structure->undoHistory);
            selected = anySelected(*structure);
            hasText = clipboardHasText(context);
        }
    }
    const bool any = state.anyStructure;
    const bool model = any && currentDrawsModel(state);
    const bool hasView = clipboardHasView(context, any);
    const std::weak_ptr<Structure>& s = state.structure;
    // Capturing by reference is fine for these two helpers, because they are called only while
    // this function builds its list. What stays in the entry is the event, which is moved into the
    // action.
    auto copyImage = [&](const char* label, const char* icon, const char* shortcut, std::int32_t background) {
        CopyImageToClipboardEvent event = about<CopyImageToClipboardEvent>(s);
        event.background = background;
        return menuItem(label, icon, shortcut, any, enqueueAction(context, std::move(event)));
    };
    // Both formats share one icon and one condition, so the format and the tooltip are all that
    // differs between the two items.
    auto copyModel = [&](const char* label, ModelFormat format, const char* tooltip) {
        CopyModelToClipboardEvent event = about<CopyModelToClipboardEvent>(s);
        event.format = format;
        return withTooltip(menuItem(label, kIconModel, nullptr, model, enqueueAction(context, std::move(event))), tooltip);
    };
    return {
        menuItem("Undo", kIconUndo, "Ctrl+Z", undo.canUndo, enqueueAction(context, about<UndoEvent>(s))),
        menuItem("Redo", kIconRedo, "Ctrl+Shift+Z", undo.canRedo, enqueueAction(context, about<RedoEvent>(s))),
        menuSeparator(),
        menuItem("Cut", nullptr, "Ctrl+X", selected, enqueueAction(context, about<CutSelectionEvent>(s))),
        menuItem("Copy", nullptr, "Ctrl+C", selected, enqueueAction(context, about<CopySelectionEvent>(s))),
        menuItem("Paste", nullptr, "Ctrl+V", hasText, enqueueAction(context, about<PasteSelectionEvent>(s))),
        menuItem("Paste (Special)…", nullptr, "Ctrl+Shift+V", hasText,
                 enqueueAction(context, about<ShowPasteSpecialPopupEvent>(s))),
        withTooltip(menuItem("Delete", nullptr, "Del", selected, enqueueAction(context, about<DeleteSelectionEvent>(s))),
                    "Deletes the selected objects from the structure."),
        menuSeparator(),
        copyImage("Copy Image to Clipboard", kIconCamera, "Ctrl+Shift+C", 0),
        copyImage("… with Black Background", nullptr, nullptr, 1),
        copyImage("… with Transparent Background", nullptr, nullptr, 2),
        copyImage("… with White Background", nullptr, nullptr, 3),
        menuSeparator(),
        copyModel("Copy 3D Model to Clipboard (GLB)", ModelFormat::Glb,
                  "Puts what the view draws on the clipboard as binary glTF 2.0 (model/gltf-binary)."),
        copyModel("Copy 3D Model to Clipboard (USD)", ModelFormat::Usda,
                  "Puts what the view draws on the clipboard as USD text (USDA)."),
        menuSeparator(),
        menuItem("Copy View", nullptr, nullptr, any, enqueueAction(context, about<CopyViewEvent>(s))),
        menuItem("Paste View", nullptr, nullptr, hasView, enqueueAction(context, about<PasteViewEvent>(s))),
        menuItem("Paste View (Special)…", nullptr, nullptr, hasView, showOrCreateAction(context, LayerTypeId::PasteView)),
        menuSeparator(),
        withTooltip(menuItem("Reset Structure", nullptr, nullptr, any,
                             enqueueAction(context, about<ShowResetStructurePopupEvent>(s))),
                    "Discards all temporary changes and restores the initial structure."),
    };
}

// Puts the commands for the current structure first, then one checked item per living structure of
// all files. Choosing an item makes its structure the active one.
std::vector<MenuEntry> structuresMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    const std::weak_ptr<Structure>& s = state.structure;
    std::vector<MenuEntry> entries{
        menuItem("New Structure", nullptr, "Ctrl+Shift+N", state.hasCurrentFile,
                 enqueueAction(context, NewStructureEvent{})),
        menuItem("Duplicate Structure", nullptr, nullptr, state.hasCurrentStructure,
                 enqueueAction(context, about<DuplicateStructureEvent>(s))),
        menuItem("Close Structure", nullptr, nullptr, context.activeViewHasStructure,
                 enqueueAction(context, about<CloseStructureEvent>(s))),
        menuItem("Remove Structure", nullptr, nullptr, state.hasCurrentStructure,
                 enqueueAction(context, about<RemoveStructureEvent>(s))),
        menuSeparator(),
    };
    // A null list is treated as an empty one, so a single test below covers both.
    const std::vector<StructureList::StructureRef> all =
        context.structures ? context.structures->allStructures() : std::vector<StructureList::StructureRef>{};
    // This return also protects the code below, which reads the first element to start the file
    // numbering.
    if (all.empty()) {
        entries.push_back(menuItem("Empty Structure List", nullptr, nullptr, false, {}));
        return entries;
    }
    // Both numbers count from zero and go into the title. Two structures in a first file and one
    // in a second are numbered 0/0, 0/1 and 1/0.
    std::uint32_t fileNumber = 0, positionInFile = 0;
    std::weak_ptr<StructureFile> referenceFile = all.front().file;
    auto sameFile = [](const std::weak_ptr<StructureFile>& a, const std::weak_ptr<StructureFile>& b) {
        // Neither pointer ordering before the other means that both share one owner. This works
        // without locking and also holds for files that have expired, where comparing locked
        // pointers would make all of them look the same.
        return !a.owner_before(b) && !b.owner_before(a);
    };
    StructureList* structures = context.structures;
    MainWindowServices* mainWindow = context.mainWindow;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::shared_ptr<Structure> structure = all[k].structure.lock();
        // Skipping comes before the counting, so an expired structure uses up no position in its
        // file.
        if (!structure) continue;
        // Each file is compared only with the one before it, so the list has to be grouped by
        // file: a file that came up again after another would get a new number.
        if (!sameFile(all[k].file, referenceFile)) {
            ++fileNumber;
            positionInFile = 0;
            referenceFile = all[k].file;
        }
        const std::string title = structureTitle(*structure->sceneContext(), fileNumber, positionInFile);
        // The same owner comparison as for files, here between the entry and the current
        // structure.
        const bool current = !s.owner_before(all[k].structure) && !all[k].structure.owner_before(s);
        // With ### ImGui takes the id from the last part alone, so an item keeps its id when its
        // title changes. The number is the index in the full list, skipped entries included, and
        // so is unique.
        entries.push_back(checkedItem(fmt::format("{:s}###SceneMenuItem{:d}", title, k), nullptr, nullptr, current,
                                      [structures, mainWindow, ref = all[k]] {
                                          if (structures)
                                              setActiveStructure(*structures, mainWindow, ref.file, ref.structure, true);
                                      }));
        ++positionInFile;
    }
    return entries;
}

// Offers the tool windows, the state of the main window and two submenus for theme and scale. The
// tool window items carry no check mark: choosing one focuses the window if it exists and
// otherwise creates it.
std::vector<MenuEntry> windowMenuEntries(const MainMenuContext& context) {
    auto window = [&](const char* label, const char* icon, std::int32_t typeId) {
        return menuItem(label, icon, nullptr, true, showOrCreateAction(context, typeId));
    };
    // The context is captured by value because this callback runs when the submenu is opened,
    // after the function has returned. The window helper above is used only during the call and
    // can capture by reference.
    auto themeEntries = [context] {
        std::vector<MenuEntry> entries;
        if (!context.themes) return entries;
        const std::vector<UiTheme>& themes = context.themes->themes();
        for (std::size_t i = 0; i < themes.size(); ++i) {
            SetUiThemeEvent event;
            // The event names the theme by its key, while the index serves just the item id and
            // the check mark.
            event.themeName = themes[i].key;
            // The index after ## keeps two themes with the same display name apart.
            entries.push_back(withTooltip(checkedItem(fmt::format("{:s}##theme{:d}", themes[i].name, i), nullptr, nullptr,
                                                      i == context.themes->activeIndex(),
                                                      enqueueAction(context, std::move(event))),
                                          themes[i].description));
        }
        return entries;
    };
    // A scale of 0 stands for automatic. That item shows the scale it would lead to: an
    // automaticUiScale of 1.5 gives "Automatic (150%)", yet choosing it sends 0, not 1.5.
    auto scaleEntries = [context] {
        auto scaleItem = [&](std::string label, float value, bool checked) {
            return checkedItem(std::move(label), nullptr, nullptr, checked, enqueueAction(context, SetUiScaleEvent{value}));
        };
        std::vector<MenuEntry> entries{
            scaleItem(fmt::format("Automatic ({:.0f}%)", context.automaticUiScale * 100.0f), 0.0f,
                      std::abs(context.uiScale) < 1e-8f),
            menuSeparator(),
        };
        // These values are exact in binary floating point, and the tolerance below is smaller than
        // the gap between neighbouring floats of this size. The test is therefore one for
        // equality, and a scale of 1.1 leaves every item unchecked.
        constexpr std::pair<const char*, float> kScales[] = {{"75%", 0.75f},  {"100%", 1.0f},  {"125%", 1.25f},
                                                             {"150%", 1.5f},  {"175%", 1.75f}, {"200%", 2.0f}};
        for (const auto& [label, value] : kScales)
            entries.push_back(scaleItem(label, value, std::abs(context.uiScale - value) < 1e-8f));
        return entries;
    };
    return {
        window("Navigator###Navigator", kIconList, LayerTypeId::Navigator),
        window("Inspector###Inspector", kIconInspector, LayerTypeId::Inspector),
        window("Previews###Previews", kIconPicture, LayerTypeId::Previews),
        window("Metadata###Metadata", nullptr, LayerTypeId::Metadata),
        menuSeparator(),
        window("Atoms###Atoms", nullptr, LayerTypeId::Atoms),
        window("Bonds###Bonds", nullptr, LayerTypeId::Bonds),
        window("Bond Angles###BondAngles", nullptr, LayerTypeId::BondAngles),
        menuSeparator(),
        window("Distances###Distances", kIconChart, LayerTypeId::Distances),
        menuSeparator(),
        menuItem("Minimize", nullptr, nullptr, true, enqueueAction(context, MinimizeWindowEvent{})),
        checkedItem("Maximize", nullptr, "Shift+F11", context.windowMaximized, enqueueAction(context, ToggleMaximizedEvent{})),
        checkedItem("Fullscreen", kIconFullscreen, "F11", context.windowFullScreen,
                    enqueueAction(context, ToggleFullscreenEvent{})),
        menuSeparator(),
        subMenu("UI Theme…", kIconTheme, true, themeEntries),
        subMenu("UI Scaling…", nullptr, true, scaleEntries),
    };
}

// The web items differ only in label, address and tooltip, so one helper makes them. Their action
// passes an OpenUrlEvent on, and the menu itself opens no browser.
std::vector<MenuEntry> helpMenuEntries(const MainMenuContext& context) {
    auto link = [&](const char* label, const char* url, const char* tooltip) {
        return withTooltip(menuItem(label, kIconWeb, nullptr, true, enqueueAction(context, OpenUrlEvent{url})), tooltip);
    };
    return {
        menuItem("Open Manual…", kIconManual, "F1", true, enqueueAction(context, OpenManualEvent{})),
        menuSeparator(),
        link("Open Wiki…", kWikiUrl, "Opens the Vexoral wiki in your web browser."),
        link("Open Changelog…", kChangelogUrl, "Opens the list of changes of every Vexoral release in your web browser."),
        link("Visit the Vexoral Website…", kWebsiteUrl, "Opens the Vexoral website in your web browser."),
        menuSeparator(),
        menuItem("Check for Updates…", kIconUpdate, nullptr, true, enqueueAction(context, CheckForUpdatesEvent{})),
        menuSeparator(),
        menuItem("About…", kIconAbout, nullptr, true, enqueueAction(context, ShowAboutWindowEvent{})),
    };
}

ImGuiLayerMainMenu::ImGuiLayerMainMenu(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::MainMenu, 10, "") {}

// Collects what the builders need for one frame. Most fields are plain pointers to objects owned
// elsewhere, and a service that is absent leaves its fields at their defaults, which the builders
// have to allow for.
MainMenuContext ImGuiLayerMainMenu::currentContext() const {
    MainMenuContext context;
    context.stack = stack;
    context.mainWindow = stack ? stack->owner() : nullptr;
    if (AppContext* app = currentAppContext()) context.structures = &app->structures;
    context.recentFiles = &RendererSettings::instance().recentFiles;
    context.renderer = &RendererSettings::instance();
    context.examplesFolder = PathRegistry::instance().directoryPath(DirectoryKind::Examples, DirectoryLocation::Program);
    // The clipboard belongs to QGuiApplication, so the reader is set only when the running
    // application is one; the cast gives null for a plain QCoreApplication or none. It is a
    // function and not a text so that the clipboard is read just when an entry asks for it, not in
    // every frame.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        context.clipboardText = [] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
        };
    context.themes = &SettingsStore::instance().themes();
    if (context.mainWindow) {
        if (ViewportManager* viewports = context.mainWindow->viewportManager()) {
            // viewMutex covers reading the active binding and ends with this block, before the
            // Vulkan objects are asked. The shared_ptr keeps the binding alive while its structure
            // is tested.
            std::lock_guard lock(viewports->viewMutex);
            const std::shared_ptr<ViewBinding> active = viewports->activeBinding.lock();
            context.activeViewHasStructure = active && !active->structure.expired();
        }
        if (VulkanContext* vulkan = context.mainWindow->vulkanContext()) {
            context.capabilities = &vulkan->capabilities();
            // A renderer of another type, or none, fails the cast and leaves the sample count at
            // its default.
            if (const auto* renderer = dynamic_cast<const SceneRenderer*>(vulkan->renderer()))
                context.sampleCount = renderer->sampleCount();
            if (VulkanWindow* window = vulkan->window()) {
                // The window states are a set of flags that can be combined, so each is tested on
                // its own and both may be set.
                context.windowMaximized = window->windowStates().testFlag(Qt::WindowMaximized);
                context.windowFullScreen = window->windowStates().testFlag(Qt::WindowFullScreen);
                // uiScale is the user's choice, while the device pixel ratio is what the automatic
                // setting is shown with: a ratio of 2 gives "Automatic (200%)" in the scaling
                // submenu.
                context.uiScale = window->pixelRatioWatcher().uiScale();
                context.automaticUiScale = window->pixelRatioWatcher().devicePixelRatio();
            }
        }
    }
    return context;
}

void ImGuiLayerMainMenu::drawBar(const MainMenuContext& context) {
    // The larger padding makes the bar taller. It is popped straight after the bar begins, so the
    // menus inside keep the normal padding and the early return below leaves the style stack
    // balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 12.0f));
    const bool open = ImGui::BeginMainMenuBar();
    ImGui::PopStyleVar();
    if (!open) return;
    // The builder is passed as a function and called only once its menu is open, so closed menus
    // cost no state, clipboard or folder reads. EndMenu has to match a successful begin, hence the
    // return before it.
    auto menu = [&](const char* title, std::vector<MenuEntry> (*entries)(const MainMenuContext&)) {
        if (!beginMainMenu(title)) return;
        drawMenuEntries(entries(context));
        ImGui::EndMenu();
    };
    menu("File", &fileMenuEntries);
    menu("Edit", &editMenuEntries);
    menu("Structures", &structuresMenuEntries);
    menu("Display", &displayMenuEntries);
    menu("Build", &buildMenuEntries);
    menu("Selection", &selectionMenuEntries);
    menu("Properties", &propertiesMenuEntries);
    menu("Options", &optionsMenuEntries);
    menu("Window", &windowMenuEntries);
    menu("Help", &helpMenuEntries);
    // Reached only when the bar was begun successfully, as ImGui requires for this call.
    ImGui::EndMainMenuBar();
}

// The context is made afresh for each drawing, so check marks and enabled states follow changes
// made elsewhere without any notification.
void ImGuiLayerMainMenu::onImGuiRender() {
    drawBar(currentContext());
    firstFrame = false;
}
