/*
 * Shows the form for an image sequence and starts the run from it. On the first frame prepare()
 * fills the settings, from the constructor's values or from those stored with the structure; after
 * that drawContent() edits them in place and validate() derives the frame count and the state of
 * the accept button. Both buttons lead to startRun(), which changes the scene's look, stores the
 * settings in the structure and queues the layer that does the run. The callbacks and
 * setOutputFolder hold the layer's mutex, while scene and registry data are changed under the
 * structure's registryMutex. restoreSequenceStartState() undoes the scene changes from the values
 * kept in the settings.
 */
#include "ui/export/ImageSequenceDialog.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/export/ExportRules.h"
#include "ui/export/ImageSequenceRun.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/ViewportToolbar.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <shared_mutex>
#include <utility>

namespace {

using ExportRules::SequenceSettings;

// The chosen index is what the settings store, so the order must match sequenceExtension(): 0 png,
// 1 jpg, 2 bmp.
constexpr const char* kFormatItems[] = {"PNG", "JPG", "BMP"};
// startRun() tests these positions: 1 black, 2 transparent, 3 white. Position 0 leaves the scene's
// colours alone.
constexpr const char* kBackgroundItems[] = {"Current Background (Default)", "Black", "Transparent (PNG only)",
                                            "White"};
constexpr const char* kAxesItems[] = {"Current Setting (Default)", "Hide Reference Axes"};
// The positions are the animation types that ExportRules tests: 0 to 3 rotate, 4 and 5 translate,
// 6 stands still. Reordering the list would change what a stored setting does.
constexpr const char* kAnimationItems[] = {"Continuous Rotation (Forward)", "Continuous Rotation (Reverse)",
                                           "Scissoring (Start at Center)",  "Scissoring (Start at Edge)",
                                           "Translate Camera (Screen Axes)", "Translate Camera (Lattice)",
                                           "Static Sequence (No Animation)"};
// The lattice vectors must stay last, because without a unit cell the form offers just the first
// six entries.
constexpr const char* kAxisItems[] = {"Camera X-axis (Pitch)", "Camera Y-axis (Yaw)", "Camera Z-axis (Roll)",
                                      "Cartesian X-axis",      "Cartesian Y-axis",    "Cartesian Z-axis",
                                      "Lattice Vector a",      "Lattice Vector b",    "Lattice Vector c"};
// This list and the lattice one share translateAxis and both have six entries, so an index stays
// valid when the animation type switches between them.
constexpr const char* kScreenTranslateItems[] = {"Right (+X)", "Left (-X)",      "Up (+Y)",
                                                 "Down (-Y)",  "Backward (+Z)", "Forward (-Z)"};
constexpr const char* kLatticeTranslateItems[] = {"Lattice Vector a", "Lattice Vector a (reverse)",
                                                  "Lattice Vector b", "Lattice Vector b (reverse)",
                                                  "Lattice Vector c", "Lattice Vector c (reverse)"};
constexpr const char* kSpeedItems[] = {"Degrees per Second", "Total Video Length"};

// Draws a drop-down whose value is an index into items. The value is clamped before it is used as
// an index, so a stored number out of range ends up on the nearest entry; that correction is not
// reported, as the result is true just for a pick by the user. count must be at least 1.
bool combo(const char* id, std::int32_t& value, const char* const* items, std::int32_t count) {
    bool changed = false;
    value = std::clamp<std::int32_t>(value, 0, count - 1);
    if (ImGui::BeginCombo(id, items[value])) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (ImGui::Selectable(items[i], i == value)) {
                value = i;
                changed = true;
            }
            // Puts the focus on the current entry when the list opens, so a long list starts
            // there.
            if (i == value) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Starts a form line and leaves the cursor in the second column, so it needs an open table from
// beginFormTable(). The width set at the end reaches to the right edge and applies to the next
// widget alone, which is why lines with several widgets set their own widths again.
void row(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
}

// On false the caller must skip both the rows and EndTable(), as ImGui asks for EndTable() just
// after a successful BeginTable().
bool beginFormTable(const char* id, float uiScale) {
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_NoSavedSettings)) return false;
    ImGui::TableSetupColumn("Labels", ImGuiTableColumnFlags_WidthFixed, 150.0f * uiScale);
    ImGui::TableSetupColumn("Widgets", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

} // namespace

// The registry context holds one value per type, so a new run replaces the settings of the
// previous one. The function locks registryMutex itself; startRun() gives up its own lock before
// calling it.
void storeSequenceSettings(Structure& structure, const SequenceSettings& settings) {
    std::unique_lock lock(structure.registryMutex);
    structure.registry.ctx().insertOrAssign<SequenceSettings>(SequenceSettings(settings));
}

void restoreSequenceStartState(Structure& structure, const SequenceSettings& settings) {
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    // The camera is put back just when the active one is a view; background and axes are restored
    // in either case. The camera handle is finished with before registryMutex is taken.
    if (structure.viewManager.isView(camera)) {
        CameraHandle handle(&structure, camera);
        handle.setRotationFromTransform(settings.startTransform);
        handle.setPosition(settings.startPosition);
        handle.setLookAt(settings.startLookAt);
        handle.update();
    }
    std::unique_lock lock(structure.registryMutex);
    Scene::SceneContext& scene = *structure.sceneContext();
    scene.backgroundType = static_cast<std::uint8_t>(settings.savedBackgroundType);
    scene.backgroundColorA = settings.savedBackgroundColors[0];
    scene.backgroundColorB = settings.savedBackgroundColors[1];
    // Changes the axes bit and leaves the other visibility flags as they are now.
    if (settings.savedAxesVisible) scene.visibility |= Scene::ShowAxes;
    else scene.visibility &= ~static_cast<std::uint32_t>(Scene::ShowAxes);
    scene.redrawRequested = 1;
}

ImGuiLayerRenderImageSequence::ImGuiLayerRenderImageSequence(LayerStack* owner, std::weak_ptr<Structure> target,
                                                             Settings initial, std::int32_t openingMode)
    : ImGuiLayerDialog(owner, LayerTypeId::RenderImageSequence), structure(std::move(target)),
      settings(std::move(initial)), mode(openingMode) {
    // GetFontSize() needs a current ImGui context, so without one a fixed 21 stands in. With a 13
    // pixel font h is 21 as well, and the height comes to 336 + 240 + 33 + 84.25 = 693.25.
    const float h = ImGui::GetCurrentContext() ? ImGui::GetFontSize() + 8.0f : 21.0f;
    const float height = 16.0f * h + 240.0f + (h + 12.0f) + (2.25f * (h + 16.0f) + 1.0f);
    setFixedSize(ImVec2(525.0f * dialogUiScale(), height));
    windowFlags = 0x80120;
    showReset = true;
    acceptLabel = "\uf1c8 Render Images";
    cancelLabel = "\uf057 Cancel";
    resetLabel = "\uf1c8 Simulate";
    setTitle("Render Image Sequence", "###RenderImageSequence");
    firstFrameCallback = [this] {
        std::lock_guard lock(mutex);
        prepare();
    };
    contentCallback = [this] {
        std::lock_guard lock(mutex);
        // A structure that has gone away ends the dialog before anything is drawn from it.
        if (structure.expired()) {
            done = true;
            return;
        }
        drawContent();
    };
    // The reset slot is used for the Simulate button: the same run without files. It sets done
    // itself, which the accept callback does not do.
    resetCallback = [this] {
        std::lock_guard lock(mutex);
        startRun(false);
        done = true;
    };
    acceptCallback = [this] {
        std::lock_guard lock(mutex);
        startRun(true);
    };
}

// Takes the mutex because drawContent() hands the string's own buffer to ImGui, and replacing the
// string in the middle of a frame would leave that pointer dangling.
void ImGuiLayerRenderImageSequence::setOutputFolder(std::string folder) {
    std::lock_guard lock(mutex);
    settings.outputFolder = std::move(folder);
}

// Gets settings and scene ready before the first drawing. After a cancelled run the settings given
// to the constructor are kept and the scene is put back from them; otherwise settings stored in
// the structure replace the whole set, output folder included. If the structure is gone nothing
// happens, and the content callback ends the dialog.
void ImGuiLayerRenderImageSequence::prepare() {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    const std::uint32_t camera = alive->cameraManager.activeCamera();
    const bool isView = alive->viewManager.isView(camera);
    bool loaded = false;
    if (mode == kModeAfterCancel) {
        // Called with no lock held, since the function takes registryMutex exclusively itself.
        restoreSequenceStartState(*alive, settings);
    } else {
        std::shared_lock lock(alive->registryMutex);
        if (const auto* stored = alive->registry.ctx().find<Settings>()) {
            settings = *stored;
            // The stored copy may carry the frame position of an earlier run, so it is set back to
            // -1.
            settings.frameIndex = -1;
            loaded = true;
        }
    }
    if (isView) {
        std::unique_lock lock(alive->registryMutex);
        stopRotation(*alive->sceneRotation());
    }
    if (mode == kModeNormal) {
        // The prefix stays the one the dialog was made with or the structure stored.
        std::unique_lock lock(alive->registryMutex);
        const Scene::SceneContext& scene = *alive->sceneContext();
        // Records the look that restoreSequenceStartState() will bring back. This must follow the
        // loading above, which would overwrite it with an older record, and must come before
        // startRun() changes the scene.
        settings.savedBackgroundType = scene.backgroundType;
        settings.savedBackgroundColors = {scene.backgroundColorA, scene.backgroundColorB};
        settings.savedAxesVisible = (scene.visibility & Scene::ShowAxes) != 0;
    }
    MainWindowServices* services = currentMainWindowServices();
    ViewportManager* views = services ? services->viewportManager() : nullptr;
    const std::shared_ptr<ViewBinding> binding = views ? views->findByStructure(alive).lock() : nullptr;
    // Services, manager, binding and viewport can each be absent; then size and aspect stay as
    // they are.
    if (const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr) {
        // The viewport's size is a default for a structure without stored settings; a stored size
        // is kept. The aspect is recomputed in both cases, for example 1600x900 to 1.778.
        if (mode == kModeNormal && !loaded) {
            settings.width = static_cast<std::int32_t>(viewport->extent.width);
            settings.height = static_cast<std::int32_t>(viewport->extent.height);
        }
        settings.aspect = static_cast<float>(settings.width) / static_cast<float>(std::max(settings.height, 1));
    }
}

// Writes the frame count into the settings as well as setting the button: sequenceAngle() later
// divides the swing by that number. A count of 0 covers both a run without length and one beyond
// the frame limit.
void ImGuiLayerRenderImageSequence::validate() {
    settings.frameCount = ExportRules::sequenceFrameCount(settings);
    acceptEnabled = !settings.outputFolder.empty() && settings.frameCount != 0;
    if (acceptEnabled) {
        acceptTooltip.clear();
    } else if (acceptTooltip.empty()) {
        acceptTooltip = settings.outputFolder.empty() ? "Please select an output folder for the image sequence."
                                                      : "The parameters are invalid (no frames).";
    }
}

// Used for both real and simulated runs. The scene is changed first, under a lock that ends with
// the block, because storeSequenceSettings() locks the same mutex again.
void ImGuiLayerRenderImageSequence::startRun(bool writeFiles) {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    {
        std::unique_lock lock(alive->registryMutex);
        Scene::SceneContext& scene = *alive->sceneContext();
        if (settings.axes == 1) scene.visibility &= ~static_cast<std::uint32_t>(Scene::ShowAxes);
        const Scene::Color white{1, 1, 1, 1}, clear{0, 0, 0, 0}, black{0, 0, 0, 1};
        // Both colours get the same value and backgroundType is left untouched. The earlier
        // colours are not lost: the settings hold them in savedBackgroundColors.
        if (settings.background == 3) scene.backgroundColorA = scene.backgroundColorB = white;
        else if (settings.background == 2) scene.backgroundColorA = scene.backgroundColorB = clear;
        else if (settings.background == 1) scene.backgroundColorA = scene.backgroundColorB = black;
        scene.redrawRequested = 1;
    }
    storeSequenceSettings(*alive, settings);
    // Set after the settings were stored, so the structure's copy does not contain these times. A
    // simulation leaves them unchanged.
    if (writeFiles) settings.startTime = settings.lastFrameTime = secondsSinceProgramStart();
    // Without a stack the scene and the stored settings still change, but no run is queued.
    if (stack)
        stack->pushDeferred(std::make_unique<ImGuiLayerExportImageSequence>(stack, structure, settings, writeFiles));
}

void ImGuiLayerRenderImageSequence::drawContent() {
    const float uiScale = dialogUiScale();
    const std::shared_ptr<Structure> alive = structure.lock();
    // A structure that cannot be locked counts as not periodic, which removes the lattice axes
    // from the choice below.
    const bool periodic = alive && hasValidUnitCell(*alive);
    Settings& s = settings;

    separatorText("Image Sequence Settings");
    if (beginFormTable("##meta_table", uiScale)) {
        row("Output Folder:");
        // Replaces the full width set by row(), leaving room for the 35 unit button and the gap
        // before it.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 35.0f * uiScale - ImGui::GetStyle().ItemSpacing.x);
        // The string's own buffer can be passed because the field is read-only; the extra 1 counts
        // the terminating zero.
        ImGui::InputTextWithHint("##folder", "No output folder selected.", s.outputFolder.data(),
                                 s.outputFolder.size() + 1, ImGuiInputTextFlags_ReadOnly);
        showDelayedItemTooltip("Select the destination folder where the rendered frames will be saved.");
        ImGui::SameLine();
        if (ImGui::Button(" ... ##openFolder", ImVec2(35.0f * uiScale, 0.0f)))
            if (MainWindowServices* services = currentMainWindowServices())
                enqueueEvent(*services, ShowSelectOutputFolderDialogEvent{s.outputFolder});
        showDelayedItemTooltip(fmt::format("Selected Folder:\n{}", s.outputFolder));

        row("Prefix:");
        char prefix[256];
        // The field edits a fixed buffer that holds 255 bytes and the terminator. It is written
        // back just after an edit, so a stored prefix of 300 bytes is shown cut but stays whole
        // until the user types.
        const std::size_t n = std::min(s.prefix.size(), sizeof(prefix) - 1);
        s.prefix.copy(prefix, n);
        // std::string::copy does not write a terminator.
        prefix[n] = '\0';
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("000000").x -
                                2.0f * ImGui::GetStyle().FramePadding.x - ImGui::GetStyle().ItemSpacing.x);
        if (ImGui::InputTextWithHint("##prefix", "No prefix selected.", prefix, sizeof(prefix))) s.prefix = prefix;
        showDelayedItemTooltip("The base name for your exported files\n(e.g., 'Sequence_' produces "
                               "'Sequence_00000.png').");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The range keeps the start number within the five digits of the file names. Later frames
        // may still go past it: start 99999 makes frame 1 number 100000.
        if (inputScalar("##startIdx", ImGuiDataType_S32, &s.startIndex, nullptr, nullptr, "%05d"))
            s.startIndex = std::clamp(s.startIndex, 0, 99999);
        showDelayedItemTooltip("The starting number for the file sequence.\nUseful for appending to an existing "
                               "animation.");

        row("Image Format:");
        combo("##format", s.format, kFormatItems, 3);
        showDelayedItemTooltip("Choose the file format. PNG is highly recommended for\nlossless quality and "
                               "supporting transparent backgrounds.");

        row("Dimensions (px):");
        const float half = (ImGui::GetContentRegionAvail().x - 35.0f * uiScale) / 2.0f - ImGui::GetStyle().ItemSpacing.x;
        // The any flag stays false here, since applySequenceSizeRule() looks at width and height
        // alone.
        ExportRules::SizeEdit edit;
        ImGui::SetNextItemWidth(half);
        edit.width = inputInt("##width", &s.width, 1, 100);
        showDelayedItemTooltip("The horizontal resolution of the final images.\nHigher values yield better animations "
                               "but take longer to render.");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(half);
        edit.height = inputInt("##height", &s.height, 1, 100);
        showDelayedItemTooltip("The vertical resolution of the final images.\nHigher values yield better animations "
                               "but take longer to render.");
        // Has to come after both inputs, so that the flags and the typed values belong to the same
        // frame. The aspect used is the one from before the edit.
        ExportRules::applySequenceSizeRule(s.width, s.height, s.aspect, s.fixedAspect, edit);
        // A free aspect follows the sides. It is done here because the rule receives the aspect by
        // value.
        if (!s.fixedAspect && (edit.width || edit.height))
            s.aspect = static_cast<float>(s.width) / static_cast<float>(std::max(s.height, 1));
        ImGui::SameLine();
        if (ImGui::Button(" ... ##openPresets", ImVec2(35.0f * uiScale, 0.0f))) ImGui::OpenPopup("VideoPresets");
        showDelayedItemTooltip("Select standard resolutions for publications,\npresentations, mobile or social media.");
        if (ImGui::BeginPopup("VideoPresets")) {
            for (const ExportRules::ImageSizePreset& preset : ExportRules::kImageSizePresets) {
                if (preset.width == 0) {
                    separatorText(preset.label);
                } else if (ImGui::Selectable(preset.label)) {
                    s.width = preset.width;
                    s.height = preset.height;
                    // Set even when the aspect is locked, so later edits follow the preset's
                    // shape. The headings were sorted out above, so the height is not 0.
                    s.aspect = static_cast<float>(preset.width) / static_cast<float>(preset.height);
                }
            }
            ImGui::EndPopup();
        }

        row("Aspect Ratio:");
        std::string aspect = ExportRules::aspectText(s.aspect);
        ImGui::BeginDisabled();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.7f);
        ImGui::InputText("##aspect", aspect.data(), aspect.size() + 1, ImGuiInputTextFlags_ReadOnly);
        ImGui::EndDisabled();
        showDelayedItemTooltip("The proportion between width and height.");
        ImGui::SameLine();
        // Ticking the box resizes nothing; the lock takes effect with the next edit of a side.
        ImGui::Checkbox("Fix", &s.fixedAspect);
        showDelayedItemTooltip(kLockTooltip);

        row("Background:");
        // Just records the choice. The scene keeps its look until startRun() applies it.
        combo("###BackgroundMode", s.background, kBackgroundItems, 4);
        showDelayedItemTooltip("Override the background color for the exported frames.\nUseful for rendering for "
                               "posters or slides.");
        row("Reference Axes:");
        combo("###AxesMode", s.axes, kAxesItems, 2);
        showDelayedItemTooltip("Choose whether to include or hide the\nCartesian/crystallographic reference axes.");
        ImGui::EndTable();
    }

    separatorText("Animation Settings");
    if (beginFormTable("##anim_table", uiScale)) {
        row("Animation Type:");
        combo("##Action", s.animation, kAnimationItems, 7);
        showDelayedItemTooltip("Choose the movement style. 'Continuous Rotation' is useful for 360° overviews,\nwhile "
                               "'Scissoring' creates a pendulum effect useful for examining a specific part.");
        // Read after the combo, so a newly chosen type already decides which of the rows below
        // appear or are enabled in this frame.
        const bool rotation = ExportRules::rotates(s.animation);

        row("Axis of Motion:");
        ImGui::BeginDisabled(!rotation);
        // Settings made for a crystal can name a lattice axis. Without a unit cell those become 5,
        // the Cartesian Z-axis: a stored 7 turns into 5.
        if (!periodic) s.rotationAxis = std::min(s.rotationAxis, 5);
        combo("##Axis", s.rotationAxis, kAxisItems, periodic ? 9 : 6);
        ImGui::EndDisabled();
        showDelayedItemTooltip("Select the pivot axis. 'Screen' axes rotate relative to your monitor,\n'Cartesian' "
                               "use the absolute 3D world, and 'Lattice' rotate strictly\naround the crystal's a, b, "
                               "or c vectors.");
        row("Translate Axis:");
        ImGui::BeginDisabled(rotation);
        // The labels change with the type while the index stays: 2 reads as "Up (+Y)" for screen
        // axes and "Lattice Vector b" for type 5.
        combo("##TranslateAxis", s.translateAxis, s.animation == 5 ? kLatticeTranslateItems : kScreenTranslateItems, 6);
        ImGui::EndDisabled();
        showDelayedItemTooltip("Choose the direction to move the camera, defined relative to\nthe camera's own "
                               "orientation at the start of the sequence.");

        if (!rotation) {
            row("Distance (Å):");
            if (inputFloat("##TranslateDist", &s.distance, 1.0f, 5.0f, "%.2f")) s.distance = std::max(s.distance, 0.0f);
            showDelayedItemTooltip("The total distance (in Å) the camera travels\nfrom its starting position over the "
                                   "whole sequence.");
        } else {
            row(s.animation <= 1 ? "# of Rotations:" : "# of Cycles:");
            // At least one turn keeps the sweep of a continuous rotation above 0, without which
            // sequenceAngle() returns no angle.
            if (inputInt("##NumRots", &s.turns, 1, 5)) s.turns = std::max(s.turns, 1);
            showDelayedItemTooltip("How many full 360° spins or back-and-forth swings the animation will "
                                   "complete.\nNote: If 'Total Video Length' is fixed, adding more cycles makes the "
                                   "animation spin\nfaster to fit the time limit.");
        }

        row("Angle Range (deg):");
        // The bounds matter to the two swinging types alone. If they are equal the sweep is 0, so
        // with the speed given in degrees the duration is 0 s, there are no frames and the accept
        // button is disabled.
        const bool swing = s.animation == 2 || s.animation == 3;
        ImGui::BeginDisabled(!swing);
        const float half = ImGui::GetContentRegionAvail().x / 2.0f - ImGui::GetStyle().ItemSpacing.x / 2.0f;
        ImGui::SetNextItemWidth(half);
        inputFloat("##StartAng", &s.startAngle, 1.0f, 10.0f, "%.1f");
        showDelayedItemTooltip("The starting boundary of the swing.\nThe molecule will oscillate between these two "
                               "bounds.");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        inputFloat("##EndAng", &s.endAngle, 1.0f, 10.0f, "%.1f");
        showDelayedItemTooltip("The opposite boundary of the swing.");
        ImGui::EndDisabled();

        row("Target FPS:");
        if (inputInt("##FPS", &s.fps, 1, 10)) s.fps = ExportRules::clampFps(s.fps);
        showDelayedItemTooltip("Frames Per Second.\nUse 30 for standard presentations or smaller file sizes,\nand 60 "
                               "for smooth, high-quality video playback.");

        row("Speed Defined by:");
        combo("##SpeedMode", s.speedMode, kSpeedItems, 2);
        showDelayedItemTooltip("Choose 'Total Video Length' to force the video to an exact duration,\nor 'Degrees per "
                               "Second' to keep a constant rotation speed regardless\nof how many spins you add.");
        // Must be the same condition as in sequenceDuration(), so that the field on show is the
        // one the duration is computed from.
        if (!rotation || s.speedMode == 1) {
            row("Total Length (s):");
            if (inputFloat("##TotalSec", &s.totalSeconds, 0.5f, 5.0f, "%.1f"))
                s.totalSeconds = std::max(s.totalSeconds, 0.1f);
            showDelayedItemTooltip("The duration of the final video in seconds.\nVexoral will automatically generate "
                                   "the correct\nnumber of frames to match your target FPS.");
        } else {
            row("Speed (deg/s):");
            // The lower limit keeps the divisor in sequenceDuration() away from 0. At 0.1 deg/s
            // one turn takes about 3600 s.
            if (inputFloat("##DegSec", &s.degreesPerSecond, 1.0f, 10.0f, "%.1f"))
                s.degreesPerSecond = std::max(s.degreesPerSecond, 0.1f);
            showDelayedItemTooltip("How fast the structure turns. A higher number results\nin a faster spin and a "
                                   "shorter overall video duration.");
        }

        // Placed after the inputs and before the summary, so the button's state, the frame count
        // and the text describe the same values. One turn at 30 deg/s and 30 FPS reads "360
        // frames, 361 files (~12.0 s at 30 FPS, 1.00 images/deg)".
        validate();
        row("Expected Output:");
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram));
        const std::string summary = ExportRules::expectedOutputText(s);
        // Longer than the column at the dialog's narrowest: it goes on in a second line.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(summary.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        showDelayedItemTooltip("A summary of the rendering workload.\nHigher 'images/deg' or 'images/Å' means a "
                               "smoother animation.\nFrames 0 to N are written, so there is one file more than frames;\n"
                               "after a full turn the last file shows the view of the first.");
        ImGui::EndTable();
    }
}
