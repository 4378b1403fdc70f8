/*
 * Runs the previews window without a graphics device and checks its stored size, its columns, its
 * captions and the requests its clicks send. The fixture opens structures, binds each to a
 * viewport and lists the binding in the view manager, from which the window draws its thumbnails.
 * Drawing takes place only when a frame is run, so tests change state, run a frame and then read
 * the result. Clicks come back as ActivateStructureEvent through the bus and are collected for
 * comparison.
 */
#include "ui/export/PreviewsWindow.h"

#include "../DevicelessVulkanContext.h"
#include "../analysis/AnalysisWindowHarness.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <QVariant>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PreviewsWindowSettings, StoredSizeLoadsClampedAndSavesBack) {
    struct Case {
        const char* name;
        QVariant stored;
        std::uint32_t expected;
    };
    // A missing key gives Medium, not the smallest size, and a value past the last size is capped
    // to Large.
    const Case cases[] = {
        {"missing key", QVariant(), ImGuiLayerPreviews::Medium},
        {"small", 0u, ImGuiLayerPreviews::Small},
        {"large", 2u, ImGuiLayerPreviews::Large},
        {"beyond large", 7u, ImGuiLayerPreviews::Large},
    };
    SettingsStore& store = SettingsStore::instance();
    for (const Case& c : cases) {
        // The store is one shared instance, so what an earlier row or test left behind would hide
        // the missing-key case.
        store.removeGroup("Previews");
        // An invalid QVariant marks the row in which nothing is written.
        if (c.stored.isValid()) store.writeValue("Previews", "Size", c.stored);
        ImGuiLayerPreviews previews(nullptr);
        previews.loadSettings(store);
        EXPECT_EQ(previews.previewSize, c.expected) << c.name;
    }
    ImGuiLayerPreviews previews(nullptr);
    previews.previewSize = ImGuiLayerPreviews::Small;
    previews.saveSettings(store);
    // The fallback 9 is no valid size, so reading 0 proves that Small was really written.
    EXPECT_EQ(store.readUInt64("Previews", "Size", 9), 0u);
    store.removeGroup("Previews");
}

// The gallery headless: open structures with views, the window in a wide left column, and
// the activation requests it queues.
class PreviewsWindowTest : public ::testing::Test {
protected:
    PreviewsWindowTest() {
        qputenv("VEXORAL_NONINTERACTIVE", "1");
        // The window services are reached through a global pointer, so the view manager has to be
        // attached and the pointer set before the first frame is drawn.
        h.window.viewports = &views;
        setCurrentMainWindowServices(&h.window);
        h.window.bus.sink<ActivateStructureEvent>().connect<&PreviewsWindowTest::onActivate>(*this);
        TiledLayout::Ratios wide;
        // The left column takes nine tenths of the width, so that the number of thumbnails and not
        // the room limits the columns.
        wide.left = 0.9f;
        h.stack.tiledLayout.setRatios(wide);
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while
    // h.window still exists.
    ~PreviewsWindowTest() override { setCurrentMainWindowServices(nullptr); }

    // A structure named `name` with a view, in a file of that path (none: in no file).
    std::shared_ptr<Structure> openView(const std::string& name, const char* path) {
        std::shared_ptr<StructureFile> file =
            app.structures.appendFile(app.structures.createFile(std::filesystem::path(path ? path : "/data/x.xyz"), 0))
                .lock();
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultLights).lock();
        s->sceneContext()->tag = name;
        // Taking the file out of the list makes its structure one without a file. Both stay alive
        // through the shared pointers kept here and in files.
        if (!path) app.structures.removeFile(file);
        auto binding = std::make_shared<ViewBinding>();
        binding->file = file;
        binding->structure = s;
        // The size is read before the new element is added, so viewports are numbered from 1.
        binding->viewport = viewports.emplace_back(std::make_shared<Viewport>(&vulkan.context(), int(viewports.size()) + 1));
        views.live.push_back(binding);
        files.push_back(file);
        return s;
    }

    std::string shown() { return h.shownText(previews); }
    void frame() { h.frame(previews); }

    // The thumbnail under the mouse shows the hand; found along the gallery's first row.
    ImVec2 thumbnail(int index) {
        const ImGuiWindow* w = uitest::ImGuiTestContext::window(ImGuiLayerPreviews::kWindowName);
        if (!w) return ImVec2(-1, -1);
        int seen = -1;
        bool over = false;
        for (float x = w->InnerRect.Min.x + 1.0f; x < w->InnerRect.Max.x; x += 4.0f) {
            h.ui.mouseMove(ImVec2(x, w->InnerRect.Min.y + 40.0f));
            // The cursor shape is set while drawing, so every mouse position needs a frame of its
            // own.
            frame();
            const bool hand = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
            // Counts only the step from no hand to hand, so a wide thumbnail hit by many samples
            // counts once. This needs a gap between thumbnails that the 4 pixel steps cannot jump
            // over. The extra 8 pixels move the point off the edge.
            if (hand && !over && ++seen == index) return ImVec2(x + 8.0f, w->InnerRect.Min.y + 40.0f);
            over = hand;
        }
        return ImVec2(-1, -1);
    }

    void onActivate(ActivateStructureEvent& e) { activations.push_back(e); }

    static inline char arg0_[] = "ui_tests";
    // Static, so the arguments outlive app, and ended by a null pointer as argv is by convention.
    static inline char* argv_[] = {arg0_, nullptr};
    AppContext app{1, argv_};
    uitest::AnalysisWindowHarness h;
    // Members are destroyed in reverse order. The device context is declared before views and
    // viewports, which are built on it, and h before previews, which points to its stack.
    uitest::DevicelessVulkanContext vulkan;
    ViewportManager views{vulkan.context()};
    std::vector<std::shared_ptr<Viewport>> viewports;
    std::vector<std::shared_ptr<StructureFile>> files;
    ImGuiLayerPreviews previews{&h.stack};
    std::vector<ActivateStructureEvent> activations;
};

// One column per thumbnail while they fit, never more columns than thumbnails.
TEST_F(PreviewsWindowTest, ColumnsFollowTheThumbnails) {
    frame();
    EXPECT_EQ(previews.lastColumns, 1) << "no viewport";
    openView("Quartz", "/data/quartz.cif");
    openView("Rutile", "/data/rutile.cif");
    frame();
    EXPECT_EQ(previews.lastColumns, 2) << "room for more than five, two thumbnails";
}

// Medium and Large thumbnails carry the structure's name and its file's name, with stand-ins
// for what has none; Small ones carry nothing.
TEST_F(PreviewsWindowTest, CaptionsNameTheStructureAndItsFile) {
    openView("Quartz", "/data/quartz.cif");
    openView("", nullptr);
    for (const std::uint32_t size : {ImGuiLayerPreviews::Medium, ImGuiLayerPreviews::Large}) {
        // Written straight to the field, past the settings store, and picked up by the next frame.
        previews.previewSize = size;
        frame();
        const std::string text = shown();
        for (const char* caption : {"Quartz", "quartz.cif", "Unnamed Structure", "Unnamed File"})
            EXPECT_NE(text.find(caption), std::string::npos) << caption << " at size " << size << ":\n" << text;
    }
    previews.previewSize = ImGuiLayerPreviews::Small;
    frame();
    const std::string small = shown();
    for (const char* caption : {"Quartz", "quartz.cif", "Unnamed Structure", "Unnamed File"})
        EXPECT_EQ(small.find(caption), std::string::npos) << caption;
}

// A click on a thumbnail asks for its structure to become the active one, also when it is.
TEST_F(PreviewsWindowTest, AClickActivatesTheThumbnailsStructure) {
    openView("Quartz", "/data/quartz.cif");
    const std::shared_ptr<Structure> rutile = openView("Rutile", "/data/rutile.cif");
    frame();
    const ImVec2 second = thumbnail(1);
    // A negative x means that the thumbnail was not found, and clicking there would test nothing.
    ASSERT_GE(second.x, 0.0f);
    for (int click = 0; click < 2; ++click) {
        h.click(previews, second);
        // Exactly one request per click. The assertion also keeps back() from being called on an
        // empty vector.
        ASSERT_EQ(activations.size(), std::size_t(click + 1));
        EXPECT_EQ(activations.back().structure.lock(), rutile);
        EXPECT_EQ(activations.back().file.lock(), files[1]);
        EXPECT_EQ(activations.back().framesToWait, 0);
        EXPECT_EQ(activations.back().showViewport, 0);
        // Makes the clicked structure the active one, so the second round clicks a thumbnail that
        // is already active and still expects a request.
        views.activeBinding = views.live[1];
    }
}

} // namespace
