/*
 * Builds the rows of the side bar's popups as data and draws the column of icon buttons that opens
 * them. Each frame currentContext gathers the services, then draw saves the program's style,
 * pushes the bar's flat one and calls drawButtons, where the popups get the saved style back. The
 * button lambda leaves its corner and hover state in members that beginPopup and the right click
 * on the notifications button read, so a popup has to be begun before the next button is drawn.
 * The row builders draw nothing themselves; what a row does is stored in it as an action.
 */
#include "ui/shell/SideBar.h"

#include "appcore/AppContext.h"
#include "environment/PathRegistry.h"
#include "environment/RecentFiles.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "environment/UiThemes.h"
#include "ui/shell/FileSaving.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/MainMenuSupport.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr const char* kIconNewFile = "\uf15b";
constexpr const char* kIconOpen = "\uf093";
constexpr const char* kIconSave = "\uf019";
constexpr const char* kIconCamera = "\uf030";
constexpr const char* kIconManual = "\uf059";
constexpr const char* kIconSettings = "\uf013";
constexpr const char* kIconNotifications = "\uf0a2";
constexpr const char* kIconImageFile = "\uf1c5";
constexpr const char* kIconVideoFile = "\uf1c8";
constexpr const char* kIconCopyImage = "\uf083";
constexpr const char* kIconModel = "\uf1b3";

// ImGui finds a popup by its name: IsPopupOpen, OpenPopup and beginPopup must get the same
// constant, at the same ID level, to mean the same popup.
constexpr const char* kNewPopup = "Vexoral_newPopup";
constexpr const char* kOpenPopup = "Vexoral_openPopup";
constexpr const char* kCameraPopup = "Vexoral_cameraPopup";
constexpr const char* kNotificationsPopup = "Vexoral_notificationsPopup";

// Theme colours of the side bar.
constexpr std::uint32_t kBackground = 79;
constexpr std::uint32_t kBackgroundHover = 80;
constexpr std::uint32_t kBackgroundFocus = 81;
constexpr std::uint32_t kIconSelected = 87;

constexpr float kGap = 4.0f;

// Opaque black without a theme list, so the bar can be drawn with an otherwise empty context.
ImVec4 themeColor(const SideBarContext& context, std::uint32_t index) {
    if (!context.themes) return ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
    const ColorRGBA c = context.themes->color(index);
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// The row's lambda keeps the pointer, not the characters, so the text must outlive the entry; the
// callers here pass string literals.
MenuEntry heading(const char* text) {
    return customRow(text, [text] { separatorText(text); });
}

std::string fileNameOf(const std::string& path) {
    return pathToUtf8(pathFromUtf8(path).filename());
}

// One set of four rows, either the copying or the exporting one, aimed at the structure that is
// current when the rows are built. Only the background number differs between the rows of a set.
std::vector<MenuEntry> imageRows(const SideBarContext& context, bool exportToFile) {
    const CurrentState state = readCurrentState(context.menu);
    struct Row {
        const char* copyLabel;
        const char* exportLabel;
        std::int32_t background;
    };
    // The camera popup shows both sets at once, and three of the visible labels are the same in
    // each. The part after "##" is not displayed but counts for the ImGui ID, so the copy and
    // export rows stay separate items.
    constexpr Row kRows[] = {
        {"Copy Image to Clipboard", "Export Image to File", 0},
        {"… with Black Background##CopyBlackBackground", "… with Black Background##ExportBlackBackground", 1},
        {"… with Transparent Background##CopyTransparentBackground",
         "… with Transparent Background##ExportTransparentBackground", 2},
        {"… with White Background##CopyWhiteBackground", "… with White Background##ExportWhiteBackground", 3},
    };
    std::vector<MenuEntry> rows;
    for (const Row& row : kRows) {
        // Only the first row, background 0, carries an icon; the "…" rows below it read as its
        // variants.
        const char* icon = row.background != 0 ? nullptr : exportToFile ? kIconImageFile : kIconCopyImage;
        if (exportToFile) {
            ShowExportImageDialogEvent event = about<ShowExportImageDialogEvent>(state.structure);
            event.options.background = row.background;
            rows.push_back(menuItem(row.exportLabel, icon, nullptr, true, enqueueAction(context.menu, std::move(event))));
        } else {
            CopyImageToClipboardEvent event = about<CopyImageToClipboardEvent>(state.structure);
            event.background = row.background;
            rows.push_back(menuItem(row.copyLabel, icon, nullptr, true, enqueueAction(context.menu, std::move(event))));
        }
    }
    return rows;
}

} // namespace

// "New File…" can be chosen at any time, "New Structure…" only with a current file to put the
// structure in.
std::vector<MenuEntry> sideBarNewEntries(const SideBarContext& context) {
    const CurrentState state = readCurrentState(context.menu);
    return {
        withTooltip(menuItem("New File…", nullptr, "Ctrl+N", true, enqueueAction(context.menu, NewFileEvent{})),
                    "Creates a new structure file and an empty structure."),
        withTooltip(menuItem("New Structure…", nullptr, "Ctrl+Shift+N", state.hasCurrentFile,
                             enqueueAction(context.menu, NewStructureEvent{})),
                    "Creates an empty structure in the current structure file."),
    };
}

std::vector<MenuEntry> sideBarOpenEntries(const SideBarContext& context) {
    std::vector<MenuEntry> entries{
        menuItem("Open File…", kIconOpen, "Ctrl+O", true, enqueueAction(context.menu, ShowOpenFileDialogEvent{})),
        heading("Recent Files"),
    };
    RecentFiles* recent = context.menu.recentFiles;
    // A copy of the list, so the rows and their tooltips are built from one unchanging set of
    // paths; no service gives the same result as an empty list.
    const std::vector<std::string> paths = recent ? recent->entries() : std::vector<std::string>{};
    if (paths.empty()) entries.push_back(menuItem("No recent files!", nullptr, nullptr, false, {}));
    // The index keeps the IDs apart when two folders hold files of the same name: "a.cif##Entry0"
    // and "a.cif##Entry1" both show "a.cif", and the full path in the tooltip tells them apart.
    for (std::size_t i = 0; i < paths.size(); ++i)
        entries.push_back(withTooltip(menuItem(fmt::format("{:s}##Entry{:d}", fileNameOf(paths[i]), i), nullptr, nullptr,
                                               true, openFileAction(context.menu, paths[i])),
                                      paths[i]));
    entries.push_back(menuSeparator());
    entries.push_back(menuItem("Clear Recent Files", nullptr, nullptr, true, [recent] {
        if (!recent) return;
        // Held over both steps, so another holder of this mutex cannot add a path between the
        // clearing and the save.
        std::lock_guard lock(recent->mutex);
        recent->paths.clear();
        recent->save();
    }));
    entries.push_back(menuSeparator());
    entries.push_back(menuItem("Import Structure from COD…", nullptr, nullptr, true,
                               showOrCreateAction(context.menu, LayerTypeId::ImportFromCod)));
    return entries;
}

// The rows in popup order: the two render windows, the copy rows, the export rows, and the 3D
// model, which is enabled only when currentDrawsModel accepts the current state.
std::vector<MenuEntry> sideBarCameraEntries(const SideBarContext& context) {
    std::vector<MenuEntry> entries{
        menuItem("Render Image to File…", kIconImageFile, nullptr, true,
                 [stack = context.menu.stack] {
                     if (stack) openRenderImageWindow(*stack);
                 }),
        menuItem("Render Image Sequence…", kIconVideoFile, nullptr, true,
                 showOrCreateAction(context.menu, LayerTypeId::RenderImageSequence)),
        menuSeparator(),
    };
    for (MenuEntry& row : imageRows(context, false)) entries.push_back(std::move(row));
    entries.push_back(menuSeparator());
    for (MenuEntry& row : imageRows(context, true)) entries.push_back(std::move(row));
    entries.push_back(menuSeparator());
    const CurrentState state = readCurrentState(context.menu);
    entries.push_back(withTooltip(menuItem("Export 3D Model…", kIconModel, nullptr, currentDrawsModel(state),
                                           enqueueAction(context.menu, about<ShowExportModelDialogEvent>(state.structure))),
                                  kExportModelTooltip));
    return entries;
}

std::vector<MenuEntry> sideBarNotificationEntries(const SideBarContext& context) {
    NotificationCenter* center = context.notifications;
    // Without a notification centre the rows show Bottom and Left as checked, and choosing one
    // does nothing.
    const std::uint32_t vertical = center ? center->verticalAlign() : 1;
    const std::uint32_t horizontal = center ? center->horizontalAlign() : 0;
    // Makes the action for one alignment row. Everything is captured by value because the action
    // runs after this function has returned; a reference to `value` or `verticalAxis` would dangle
    // by then. Each choice is saved at once.
    auto align = [center](bool verticalAxis, std::uint32_t value) {
        return [center, verticalAxis, value] {
            if (!center) return;
            if (verticalAxis)
                center->setVerticalAlign(value);
            else
                center->setHorizontalAlign(value);
            center->saveSettings();
        };
    };
    return {
        menuItem("Clear Notifications", nullptr, nullptr, true,
                 [center] {
                     if (center) center->clear();
                 }),
        heading("Notification Alignment"),
        checkedItem("Top", nullptr, nullptr, vertical == 0, align(true, 0)),
        checkedItem("Bottom", nullptr, nullptr, vertical == 1, align(true, 1)),
        menuSeparator(),
        checkedItem("Left", nullptr, nullptr, horizontal == 0, align(false, 0)),
        checkedItem("Mid", nullptr, nullptr, horizontal == 1, align(false, 1)),
        checkedItem("Right", nullptr, nullptr, horizontal == 2, align(false, 2)),
    };
}

ImGuiLayerSideBar::ImGuiLayerSideBar(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::SideBar, 5, "(Sidebar)") {}

// Gathers the services anew for each call, so nothing is cached between frames. The notification
// centre is reached through the main window's UI context and stays null when either is absent;
// drawButtons copes with both a null window and a null centre.
SideBarContext ImGuiLayerSideBar::currentContext() const {
    SideBarContext context;
    context.menu.stack = stack;
    context.menu.mainWindow = stack ? stack->owner() : nullptr;
    if (AppContext* app = currentAppContext()) context.menu.structures = &app->structures;
    context.menu.recentFiles = &RendererSettings::instance().recentFiles;
    context.themes = &SettingsStore::instance().themes();
    if (context.menu.mainWindow)
        if (UIContext* ui = context.menu.mainWindow->uiContext()) context.notifications = &ui->notifications();
    context.uiScale = currentUiScale();
    return context;
}

void ImGuiLayerSideBar::onImGuiRender() {
    draw(currentContext());
    firstFrame = false;
}

// Has to run before draw pushes its own values; afterwards it would store the bar's zeros, and the
// popups would come out without padding and spacing.
void ImGuiLayerSideBar::saveStyle() {
    const ImGuiStyle& style = ImGui::GetStyle();
    savedItemSpacing = style.ItemSpacing;
    savedFrameRounding = style.FrameRounding;
    savedWindowBorderSize = style.WindowBorderSize;
    savedWindowPadding = style.WindowPadding;
    savedWindowRounding = style.WindowRounding;
}

// Pushes five values, the number popSavedStyle takes off again; a variable added here needs the
// count there raised too.
void ImGuiLayerSideBar::pushSavedStyle() const {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, savedItemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, savedFrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, savedWindowRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, savedWindowBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, savedWindowPadding);
}

void ImGuiLayerSideBar::popSavedStyle() { ImGui::PopStyleVar(5); }

// The style is pushed before BeginPopup because the popup window takes its padding, rounding and
// border when it begins. If the popup is closed, the style is popped here, so endPopup may be
// called only after a true result. The position is set only when the popup appears.
bool ImGuiLayerSideBar::beginPopup(const char* id) {
    ImGui::SetNextWindowPos(buttonCorner, ImGuiCond_Appearing);
    pushSavedStyle();
    const bool open = ImGui::BeginPopup(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                ImGuiWindowFlags_NoSavedSettings);
    if (!open) popSavedStyle();
    return open;
}

// The reverse order of beginPopup: the style was pushed outside the popup window, so it comes off
// after that window has ended.
void ImGuiLayerSideBar::endPopup() {
    ImGui::EndPopup();
    popSavedStyle();
}

// Draws one frame of the bar. The size is recomputed and published in the stack every time, so a
// changed scale takes effect at once: a scale of 1.5 gives buttons and a bar 54 pixels wide.
void ImGuiLayerSideBar::draw(const SideBarContext& context) {
    buttonSize = buttonSizeFor(context.uiScale);
    buttonExtent = ImVec2(buttonSize, buttonSize);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (stack) {
        stack->sideBarWidth = buttonSize;
        stack->sideBarHeight = viewport->Size.y;
    }
    // The name ImGui gives its main menu bar window. Until that window exists the height counts as
    // 0 and the bar starts at the top of the viewport.
    const ImGuiWindow* menuBar = ImGui::FindWindowByName("##MainMenuBar");
    const float menuBarHeight = menuBar ? menuBar->Size.y : 0.0f;

    saveStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, themeColor(context, kBackground));

    // The window fills what the menu bar leaves: with a viewport 1000 pixels high and a menu bar
    // of 20 it starts 20 below the top and is 980 high.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + menuBarHeight));
    ImGui::SetNextWindowSize(ImVec2(buttonSize, viewport->Size.y - menuBarHeight));
    ImGui::SetNextWindowBgAlpha(1.0f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("(Sidebar)", nullptr, kFlags)) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, themeColor(context, kBackground));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, themeColor(context, kBackgroundHover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, themeColor(context, kBackgroundFocus));
        drawButtons(context);
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar();
    }
    // Called whatever Begin returned, as ImGui requires; only the contents depend on the result.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(5);
}

void ImGuiLayerSideBar::drawButtons(const SideBarContext& context) {
    // One reading serves the enabled state of the save and camera buttons and the choice made in
    // the "new" popup.
    const CurrentState state = readCurrentState(context.menu);
    MainWindowServices* mainWindow = context.menu.mainWindow;

    // One square glyph button; highlighted while its popup is open (or its state is on).
    auto button = [&](const char* id, const char* glyph, const char* tooltip, bool highlighted,
                      ImVec2 align = ImVec2(0.5f, 0.5f), bool gapBefore = true) {
        // The bar's item spacing is zero, so this dummy is the whole distance between two buttons,
        // 4 pixels at any UI scale.
        if (gapBefore) ImGui::Dummy(ImVec2(0.0f, kGap));
        if (highlighted) {
            ImGui::PushStyleColor(ImGuiCol_Button, themeColor(context, kBackgroundFocus));
            ImGui::PushStyleColor(ImGuiCol_Text, themeColor(context, kIconSelected));
        }
        // Shifts the glyph within its square; the settings and notifications buttons pass values
        // slightly off the centre.
        ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, align);
        const bool clicked = ImGui::Button(fmt::format("{:s}##{:s}", glyph, id).c_str(), buttonExtent);
        ImGui::PopStyleVar();
        if (highlighted) ImGui::PopStyleColor(2);
        // Overwritten by each button, so these two always describe the latest one.
        buttonCorner = ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
        buttonHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        // The tooltip is a window of its own and would otherwise take over the bar's zero padding.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, savedWindowPadding);
        showDelayedItemTooltip(tooltip);
        ImGui::PopStyleVar();
        return clicked;
    };

    // IsPopupOpen is evaluated before the click can open the popup, so the highlight starts one
    // frame after the click.
    if (button("new", kIconNewFile, "New…", ImGui::IsPopupOpen(kNewPopup))) ImGui::OpenPopup(kNewPopup);
    if (beginPopup(kNewPopup)) {
        if (!state.hasCurrentFile) {
            // Without a file there is nothing to choose between: the button makes one.
            if (mainWindow) enqueueEvent(*mainWindow, NewFileEvent{});
            // The popup opened by the click is closed in the frame that queues the event; left
            // open, it would queue another new file in the next frame.
            ImGui::CloseCurrentPopup();
        } else {
            drawMenuEntries(sideBarNewEntries(context));
        }
        endPopup();
    }

    if (button("open", kIconOpen, "Opens a Structure…", ImGui::IsPopupOpen(kOpenPopup))) ImGui::OpenPopup(kOpenPopup);
    if (beginPopup(kOpenPopup)) {
        drawMenuEntries(sideBarOpenEntries(context));
        endPopup();
    }

    ImGui::BeginDisabled(!state.hasCurrentFile);
    if (button("save", kIconSave, "Saves the current file", false))
        saveFileLater(mainWindow, state.file, false);
    ImGui::EndDisabled();

    ImGui::BeginDisabled(!state.hasCurrentFile);
    // The click is kept until after EndDisabled, so that the popup is begun outside the disabled
    // block and its rows follow their own enabled flags, even if the file goes away while it is
    // open.
    const bool cameraClicked = button("camera", kIconCamera, "Copies/Saves an Image…", ImGui::IsPopupOpen(kCameraPopup));
    ImGui::EndDisabled();
    if (cameraClicked) ImGui::OpenPopup(kCameraPopup);
    if (beginPopup(kCameraPopup)) {
        drawMenuEntries(sideBarCameraEntries(context));
        endPopup();
    }

    // The button call stands before the null test: the other way round, the button would not be
    // drawn without a main window.
    if (button("manual", kIconManual, "Opens the Vexoral Manual…", false) && mainWindow)
        enqueueEvent(*mainWindow, OpenManualEvent{});

    // The last two sit at the bottom, ending 8 pixels above the edge, even where a short
    // window puts them over the upper ones.
    ImGui::SetCursorPosY(ImGui::GetWindowContentRegionMax().y - 2.0f * buttonSize - 12.0f);
    if (button("settings", kIconSettings, "Opens the Settings…", false, ImVec2(0.55f, 0.5f), false) && mainWindow)
        enqueueEvent(*mainWindow, ShowSettingsWindowEvent{});

    NotificationCenter* center = context.notifications;
    // A left click switches between showing all notifications or not and saves that; the button
    // stays highlighted while it is on or the popup is open.
    const bool showAll = center && center->showAll();
    const bool notificationsHighlighted = showAll || ImGui::IsPopupOpen(kNotificationsPopup);
    if (button("notifications", kIconNotifications, "Displays Notifications…", notificationsHighlighted,
               ImVec2(0.5f, 0.6f)) &&
        center) {
        center->setShowAll(!showAll);
        center->saveSettings();
    }
    // The hover state still belongs to the notifications button, the last one drawn; a button
    // added in between would take over the right click.
    if (buttonHovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(kNotificationsPopup);
    if (beginPopup(kNotificationsPopup)) {
        drawMenuEntries(sideBarNotificationEntries(context));
        endPopup();
    }
}
