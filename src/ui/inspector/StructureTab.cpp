/*
 * Builds the page for the structure as a whole: three rows that edit the scene context and two
 * that show facts about the current file. The editing rows hold no working copy. Each draw reads
 * the live value under the registry lock, gives a local copy to the widget, writes it back on a
 * change and flags the row for its commit. The value saved at load is what undo writes back. The
 * tab colour is one 32-bit word whose top byte doubles as the on/off switch, a layout the colour
 * helpers and the row's callbacks must agree on.
 */
#include "ui/inspector/StructureTab.h"

#include "appcore/StructureList.h"
#include "environment/PathRegistry.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/WrappedTextBox.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>

// Switching off clears just the top byte, so the colour survives until the box is ticked again:
// 0xFF336699 becomes 0x00336699 and then 0xFF336699 once more. A stored 0 counts as no colour
// chosen yet.
std::uint32_t toggledTabColor(std::uint32_t stored, bool on, std::uint32_t themeRgb) {
    std::uint32_t rgb = stored & 0xFFFFFFu;
    if (!on) return rgb;
    if (rgb == 0) rgb = themeRgb & 0xFFFFFFu;
    return rgb | 0xFF000000u;
}

// Red goes to the lowest byte, so {1.0, 0.5, 0.0} with `on` gives 0xFF0080FF. The clamp keeps each
// channel within 8 bits; without it 1.2 would become 306 and spill into the next channel. Adding
// 0.5 before the cast rounds instead of truncating: 127.5 becomes 128.
std::uint32_t packedTabColor(const float rgb[3], bool on) {
    std::uint32_t packed = 0;
    for (int i = 0; i < 3; ++i)
        packed |= static_cast<std::uint32_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f) << (8 * i);
    return packed | (on ? 0xFF000000u : 0u);
}

// Uses the overload with an error code, so a missing or unreadable file ends in the fallback text
// and not in an exception thrown in the middle of a frame.
std::string fileSizeText(const std::filesystem::path& path) {
    if (path.empty()) return "n/a";
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "n/a";
    return formatByteSize(static_cast<std::uint64_t>(size));
}

// A path that ends in a separator has no last component either and gives the fallback.
std::string fileNameText(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return name.empty() ? std::string("n/a") : name;
}

namespace {

using ColorRow = ValuePropertyRow<TabColorValue>;

constexpr std::uint32_t kEditFlags =
    TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::Undoable | TextRowFlags::Clearable;
// Without the Undoable and Clearable bits: the file rows have nothing to write back.
constexpr std::uint32_t kReadOnlyFlags = TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly;

// Fills the callback slots a row has no use for. An empty std::function would throw when called,
// so a slot gets this instead of being left empty.
void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}

// Reads and writes of the scene context hold the registry lock for the single access.
std::string readText(Structure& s, std::string Scene::SceneContext::* field) {
    // The returned string is copied before the lock is released, so the caller's text is
    // independent of later writes.
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->*field;
}
void writeText(Structure& s, std::string Scene::SceneContext::* field, std::string text) {
    std::unique_lock lock(s.registryMutex);
    s.sceneContext()->*field = std::move(text);
}
std::uint32_t readColor(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->color;
}
void writeColor(Structure& s, std::uint32_t color) {
    std::unique_lock lock(s.registryMutex);
    s.sceneContext()->color = color;
}

// An edit is in the document at once; the dirty flag lets the Inspector record it as an
// undo entry, which also marks the document modified.
void edited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

// Makes the Name row (single line) or the Note row (multiline) over one string member of the scene
// context. The callbacks capture the member pointer, not an address in the scene, and look the
// context up again at each access.
std::unique_ptr<TextPropertyRow> makeTextRow(const char* label, const char* id, const char* tooltip,
                                             const char* inputId, std::string Scene::SceneContext::* field,
                                             bool multiline) {
    return std::make_unique<TextPropertyRow>(
        label, id, [field](TextPropertyRow& row, Structure& s, std::uint32_t) { row.savedText = readText(s, field); },
        [field, multiline, tooltip](TextPropertyRow& row, Structure& s, std::uint32_t) {
            // Read afresh at each draw, so a change made elsewhere, an undo included, shows at the
            // next frame.
            std::string text = readText(s, field);
            bool changed = false;
            if (!multiline) {
                // The width left for the text itself inside the frame, against which the tooltip
                // helper judges whether the name is cut.
                const float room = ImGui::CalcItemWidth() - 2.0f * ImGui::GetStyle().FramePadding.x;
                changed = ImGui::InputTextWithHint("##objName", "Insert name here\u2026", &text);
                showWholeTextWhenCut(text, room, tooltip);
            } else {
                const ImGuiStyle& style = ImGui::GetStyle();
                // Leaves room at the right for both icon columns, Undo and Clear.
                const float width = ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph) -
                                    rowButtonColumnWidth(kClearGlyph);
                const float rowHeight = ImGui::GetFontSize() + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
                // Takes the height left in the window less five rows, but at least four text
                // lines. With rows of 26 and a font of 16, 400 available gives 270, while 150
                // would give 20 and is raised to 64.
                const float height =
                    std::max(ImGui::GetContentRegionAvail().y - 5.0f * rowHeight, 4.0f * ImGui::GetFontSize());
                changed = inputTextMultilineWrapped("##objNote", text, ImVec2(width, height),
                                                    ImGuiInputTextFlags_AllowTabInput);
                showDelayedItemTooltip(tooltip);
            }
            if (changed) {
                // The text is moved away here, so the tooltip code above has to come first.
                writeText(s, field, std::move(text));
                edited(row);
            }
        },
        doNothing,
        [field](TextPropertyRow& row, Structure& s, std::uint32_t) {
            // The revert is itself a change to the document, so it sets dirty for the commit to
            // pass on.
            writeText(s, field, row.savedText);
            row.dirty = true;
        },
        [field](TextPropertyRow& row, Structure& s, std::uint32_t) {
            writeText(s, field, {});
            row.dirty = true;
        },
        tooltip, inputId, kEditFlags);
}

// The theme's tab colour without alpha, since toggledTabColor adds its own.
std::uint32_t themeTabRgb() {
    const ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_Tab];
    const float rgb[3] = {c.x, c.y, c.z};
    return packedTabColor(rgb, false);
}

std::unique_ptr<ColorRow> makeTabColorRow() {
    return std::make_unique<ColorRow>(
        "Tab Color", "objColor",
        [](ColorRow& row, Structure& s, std::uint32_t) {
            const std::uint32_t color = readColor(s);
            // A value above 0xFFFFFF has a nonzero top byte, which means on. For 0x00336699 the
            // row saves rgb 0x336699 and off, so undo restores the dormant colour too.
            row.savedValue = {color & 0xFFFFFFu, color > 0xFFFFFFu};
        },
        [](ColorRow& row, Structure& s, std::uint32_t) {
            const std::uint32_t color = readColor(s);
            bool on = color > 0xFFFFFFu;
            if (ImGui::Checkbox("##hasColor", &on)) {
                writeColor(s, toggledTabColor(color, on, themeTabRgb()));
                edited(row);
            }
            showDelayedItemTooltip("Enables/Disables a custom window tab color.");
            ImGui::SameLine();
            // Read again because the checkbox may just have written: the picker then shows the new
            // colour and enabled state in the same frame.
            const std::uint32_t now = readColor(s);
            const bool enabled = now > 0xFFFFFFu;
            float rgb[3] = {(now & 0xFF) / 255.0f, ((now >> 8) & 0xFF) / 255.0f, ((now >> 16) & 0xFF) / 255.0f};
            ImGui::BeginDisabled(!enabled);
            if (ImGui::ColorEdit3("##color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview)) {
                writeColor(s, packedTabColor(rgb, enabled));
                edited(row);
            }
            ImGui::EndDisabled();
            showDelayedItemTooltip("The window tab color of the structure.");
            ImGui::SameLine();
            // An empty item fills the line up to the undo column, so that the button lands at the
            // right edge. The max stops a narrow window from giving a negative width.
            ImGui::Dummy(
                ImVec2(std::max(0.0f, ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph)), 0.0f));
        },
        [](ColorRow&, Structure&, std::uint32_t) {},
        [](ColorRow& row, Structure& s, std::uint32_t) {
            writeColor(s, (row.savedValue.rgb & 0xFFFFFFu) | (row.savedValue.on ? 0xFF000000u : 0u));
            row.dirty = true;
        },
        "The window tab color of the structure.", "inputColor", true, true, false);
}

// The current file's path and display name.
bool currentFile(const InspectorContext* context, std::filesystem::path& path, std::string& display) {
    // Returns false, leaving both outputs untouched, without a context, a structure list or a
    // current file. The locked pointer keeps the file alive while its path and text are copied.
    if (context == nullptr || context->structures == nullptr) return false;
    const std::shared_ptr<StructureFile> file = context->structures->currentFile().lock();
    if (!file) return false;
    // currentFile() took the list's lock; a file's path and text are set when it opens
    // or is saved, on this thread.
    path = file->path;
    display = file->pathText;
    return true;
}

// Takes the text by value because InputText wants a modifiable string even when it is read-only.
void drawReadOnly(const char* id, std::string text) {
    ImGui::InputText(id, &text, ImGuiInputTextFlags_ReadOnly);
}

} // namespace

// In the body `context` is the constructor's parameter, so the row callbacks capture the pointer
// itself and not the tab. Assigning the member later does not reach them, and the context must
// outlive the rows.
ScenePanelEntityTab::ScenePanelEntityTab(const InspectorContext* context)
    : EntityTab("Structure Properties", EntityTabKind::Scene, "ScenePanelEntityTab"), context(context) {
    showEntityList = false;
    addSection("General", 32);
    addRow(makeTextRow("Name", "objName", "The name of the structure.", "inputName", &Scene::SceneContext::tag, false));
    addRow(makeTextRow("Note", "objNote", "A user-defined note or tag attached to this structure.", "inputNote",
                       &Scene::SceneContext::note, true));
    addRow(makeTabColorRow());
    addRow(std::make_unique<TextPropertyRow>(
        "Filename", "objFilename", doNothing,
        [context](TextPropertyRow&, Structure&, std::uint32_t) {
            std::filesystem::path path;
            std::string display;
            // With no current file the value stays blank.
            if (!currentFile(context, path, display)) return;
            drawReadOnly("##objFilename", fileNameText(path));
            if (!display.empty()) showDelayedItemTooltip(display);
        },
        doNothing, doNothing, doNothing, "The filename of the structure file.", "inputFilename", kReadOnlyFlags));
    addRow(std::make_unique<TextPropertyRow>(
        "File Size", "objFileSize", doNothing,
        [context](TextPropertyRow&, Structure&, std::uint32_t) {
            std::filesystem::path path;
            std::string display;
            if (!currentFile(context, path, display)) return;
            // The size is asked from the file system at each draw, so it follows the file on disk
            // without a reload.
            drawReadOnly("##objFileSize", fileSizeText(path));
        },
        doNothing, doNothing, doNothing, "The size of the structure file on disk.", "inputFileSize", kReadOnlyFlags));
}
