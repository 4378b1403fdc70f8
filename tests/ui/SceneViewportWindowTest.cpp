#include "ImGuiTestContext.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "environment/SettingsStore.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "ui/shell/LayerStack.h"
#include "ui/viewport/HoverPixel.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ViewportGeometry.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

class SceneViewportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow.viewports = &manager;
        RendererSettings& settings = RendererSettings::instance();
        for (RendererOption option : {RendererOption::ShowAllStructures, RendererOption::Notifications,
                                      RendererOption::DimInactive})
            saved.push_back({option, settings.hasOption(option)});
        settings.setOption(RendererOption::ShowAllStructures, false);
        settings.setOption(RendererOption::Notifications, true);
        settings.setOption(RendererOption::DimInactive, false);
        fileA = structures.addFile();
        fileB = structures.addFile();
    }
    void TearDown() override {
        for (auto [option, on] : saved) RendererSettings::instance().setOption(option, on);
    }

    std::shared_ptr<Structure> newStructure(const std::weak_ptr<StructureFile>& file) {
        return file.lock()->openStructures->create(kNoDefaultLights).lock();
    }

    // A window with a live binding and viewport, drawn from the next frame on.
    struct Opened {
        std::shared_ptr<SceneViewportWindow> window;
        std::shared_ptr<ViewBinding> binding;
        std::shared_ptr<Viewport> viewport;
    };
    Opened open(const std::weak_ptr<StructureFile>& file, const std::shared_ptr<Structure>& structure) {
        Opened o;
        o.window = std::make_shared<SceneViewportWindow>(&stack, &structures);
        o.window->clock = [this] { return now; };
        o.viewport = std::make_shared<Viewport>(&vulkan.context(), static_cast<std::int32_t>(drawn.size() + 1));
        o.binding = std::make_shared<ViewBinding>();
        o.binding->file = file;
        o.binding->structure = structure;
        o.binding->window = o.window;
        o.binding->viewport = o.viewport;
        manager.live.push_back(o.binding);
        drawn.push_back(o.window);
        return o;
    }

    void frame() {
        imgui.frame([this] {
            stack.activeViewportWindow = nullptr;
            stack.hoveredViewportWindow = nullptr;
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
            for (const auto& window : drawn) window->onImGuiRender();
        });
    }

    std::vector<std::string> centreTabs() { return stack.tiledLayout.tabs(LayoutTile::Centre); }

    uitest::ImGuiTestContext imgui;
    uitest::RecordingMainWindow mainWindow;
    uitest::DevicelessVulkanContext vulkan;
    ViewportManager manager{vulkan.context()};
    StructureList structures;
    LayerStack stack{&mainWindow};
    std::vector<std::shared_ptr<SceneViewportWindow>> drawn;
    std::weak_ptr<StructureFile> fileA, fileB;
    std::vector<std::pair<RendererOption, bool>> saved;
    double now = 0.0;
};

TEST_F(SceneViewportWindowTest, OnlyTheCurrentFilesWindowsAreDrawnUnlessAllAreShown) {
    std::shared_ptr<Structure> a = newStructure(fileA);
    std::shared_ptr<Structure> b = newStructure(fileB);
    a->sceneContext()->tag = "Alpha";
    b->sceneContext()->tag = "Beta";
    Opened wa = open(fileA, a);
    Opened wb = open(fileB, b);
    ASSERT_TRUE(structures.setActive(fileA, a));
    frame();
    frame();
    EXPECT_EQ(centreTabs(), std::vector<std::string>{wa.window->title});
    EXPECT_EQ(wa.window->title, "Alpha" + wa.window->windowId);
    EXPECT_EQ(wb.binding->renderEnabled, 0) << "a filtered window stops its view being recorded";
    EXPECT_TRUE(wa.window->isVisible());
    EXPECT_FALSE(wb.window->isVisible());

    ASSERT_TRUE(structures.setActive(fileB, b));
    frame();
    frame();
    EXPECT_EQ(centreTabs(), std::vector<std::string>{wb.window->title}) << "the set swaps, nothing closes";
    EXPECT_FALSE(wa.window->closed);
    EXPECT_TRUE(wb.window->isVisible());
    EXPECT_FALSE(wa.window->isVisible());
    EXPECT_EQ(structures.currentStructure().lock(), b);

    RendererSettings::instance().setOption(RendererOption::ShowAllStructures, true);
    frame();
    EXPECT_EQ(centreTabs().size(), 2u);
}

TEST_F(SceneViewportWindowTest, ANewWindowIsTheSelectedTabAndOnlyTheSelectedTabIsVisible) {
    std::shared_ptr<Structure> first = newStructure(fileA);
    std::shared_ptr<Structure> second = newStructure(fileA);
    Opened w1 = open(fileA, first);
    frame();
    frame();
    EXPECT_TRUE(w1.window->isVisible());
    EXPECT_EQ(structures.currentStructure().lock(), first) << "with no current structure the window makes its own current";
    EXPECT_EQ(stack.activeViewportWindow, w1.window.get());

    Opened w2 = open(fileA, second);
    frame();
    frame();
    EXPECT_TRUE(stack.tiledLayout.isSelected(w2.window->title));
    EXPECT_TRUE(w2.window->isVisible());
    EXPECT_FALSE(w1.window->isVisible()) << "a tab behind another";
    EXPECT_EQ(w1.binding->renderEnabled, 0);
    EXPECT_EQ(w2.binding->renderEnabled, 1);
    EXPECT_EQ(manager.activeWindow().lock(), w2.window);

    stack.tiledLayout.selectWindow(w1.window->title);
    frame();
    EXPECT_TRUE(w1.window->isVisible());
    EXPECT_FALSE(w2.window->isVisible());

    drawn.erase(drawn.begin()); // w1 is no longer drawn at all
    frame();
    EXPECT_TRUE(w1.window->isVisible()) << "drawn in the previous frame still counts";
    frame();
    EXPECT_FALSE(w1.window->isVisible());
}

// The windows of a file's structures all arrive in one frame and take the selection in turn;
// only the tab that stays selected asks for its view's device resources, and a view whose
// resources failed is tried again only when its tab is chosen anew.
TEST_F(SceneViewportWindowTest, OnlyTheTabThatStaysSelectedAsksForItsViewsResources) {
    std::vector<Opened> opened;
    for (int i = 0; i < 5; ++i) {
        opened.push_back(open(fileA, newStructure(fileA)));
        opened.back().viewport->setResourceState(ViewResources::Deferred);
    }
    const auto states = [&] {
        std::vector<ViewResources> out;
        for (const Opened& o : opened) out.push_back(o.viewport->resourceState());
        return out;
    };
    using enum ViewResources;
    for (int i = 0; i < 4; ++i) frame();
    std::size_t selected = opened.size();
    for (std::size_t i = 0; i < opened.size(); ++i)
        if (stack.tiledLayout.isSelected(opened[i].window->title)) selected = i;
    ASSERT_LT(selected, opened.size());
    std::vector<ViewResources> expected(opened.size(), Deferred);
    expected[selected] = Wanted;
    EXPECT_EQ(states(), expected) << "one view asks, the tabs behind it wait";

    const std::size_t other = selected == 0 ? 1 : 0;
    stack.tiledLayout.selectWindow(opened[other].window->title);
    frame();
    frame();
    expected[other] = Wanted;
    EXPECT_EQ(states(), expected) << "a tab chosen later asks then";

    // The registry could not make the chosen view: showing it on does not retry every frame.
    opened[other].viewport->setResourceState(Failed);
    frame();
    frame();
    EXPECT_EQ(opened[other].viewport->resourceState(), Failed);
    stack.tiledLayout.selectWindow(opened[selected].window->title);
    frame();
    frame();
    EXPECT_EQ(opened[other].viewport->resourceState(), Failed) << "a hidden tab asks for nothing";
    stack.tiledLayout.selectWindow(opened[other].window->title);
    frame();
    frame();
    EXPECT_EQ(opened[other].viewport->resourceState(), Wanted) << "chosen again, it is tried again";
}

TEST_F(SceneViewportWindowTest, WindowNumbersGrowAndNamesFallBack) {
    std::shared_ptr<Structure> s = newStructure(fileA);
    Opened w1 = open(fileA, s);
    Opened w2 = open(fileA, s);
    s->sceneContext()->tag.clear();
    EXPECT_EQ(w2.window->sequence, w1.window->sequence + 1);
    EXPECT_EQ(w1.window->windowId, "###SceneViewport" + std::to_string(w1.window->sequence));
    frame();
    EXPECT_EQ(w1.window->title, "Unnamed Structure" + w1.window->windowId);

    // The structure goes, the binding stays: the window stays open without a scene.
    drawn = {w1.window};
    w1.binding->structure.reset();
    frame();
    EXPECT_EQ(w1.window->title, "No Structure" + w1.window->windowId);
    EXPECT_FALSE(w1.window->closed);

    // Without a binding the window closes itself.
    manager.live.clear();
    frame();
    EXPECT_TRUE(w1.window->closed);
}

TEST_F(SceneViewportWindowTest, HoverPixelIsCountedFromTheLetterboxedImageCorner) {
    std::shared_ptr<Structure> s = newStructure(fileA);
    {
        const std::uint32_t view = s->cameraManager.activeCamera();
        std::unique_lock lock(s->registryMutex);
        auto* camera = s->registry.tryGet<Scene::CameraData>(toEntity(view));
        ASSERT_NE(camera, nullptr);
        camera->fixAspect = 1;
        camera->aspect = 1.0f;
    }
    Opened w = open(fileA, s);
    w.viewport->colourTextureId = reinterpret_cast<void*>(std::uintptr_t{1}); // any id draws an image
    // Narrow side columns: the centre, which has the whole height, is wider than high.
    TiledLayout::Ratios narrow;
    narrow.left = 0.1f;
    narrow.right = 0.1f;
    stack.tiledLayout.setRatios(narrow);
    frame();
    frame();
    const ImVec2 tileMin = stack.tiledLayout.tileContentMin(LayoutTile::Centre);
    const ImVec2 tileMax = stack.tiledLayout.tileContentMax(LayoutTile::Centre);
    ASSERT_GT(tileMax.x - tileMin.x, tileMax.y - tileMin.y) << "a wide tile, so the square image has bars left and right";
    const std::array<std::int32_t, 2> origin = w.viewport->imageOrigin;
    EXPECT_GT(origin[0], static_cast<std::int32_t>(tileMin.x)) << "the left bar moves the image right";

    imgui.mouseMove(ImVec2(static_cast<float>(origin[0]) + 30.5f, static_cast<float>(origin[1]) + 40.5f));
    frame();
    frame();
    const ViewState& state = w.viewport->viewState;
    EXPECT_EQ(state.getInt(14), 30);
    EXPECT_EQ(state.getInt(15), 40);
    EXPECT_EQ(stack.hoveredViewportWindow, w.window.get());
    EXPECT_EQ(w.binding->windowFlag, 1);
    EXPECT_EQ(w.viewport->pointerMoved, 0) << "the mouse stood still for a frame";
    EXPECT_NEAR(w.window->lastMousePosition[0], 30.5f / (tileMax.y - tileMin.y), 0.05f);

    imgui.mouseMove(ImVec2(static_cast<float>(origin[0]) - 5.0f, static_cast<float>(origin[1]) + 40.0f));
    frame();
    EXPECT_EQ(state.getInt(14), -1) << "the letterbox bar is not the image";
    EXPECT_EQ(state.getInt(15), -1);
    EXPECT_EQ(w.viewport->pointerMoved, 1);
    EXPECT_EQ(w.binding->forceRedraw, 1) << "a pointer change redraws the view";
    EXPECT_EQ(stack.hoveredViewportWindow, nullptr);
    EXPECT_LT(w.window->lastMousePosition[0], 0.0f);
}

// The largest texture coordinates the last frame's draw data samples the texture with.
ImVec2 largestUv(void* textureId) {
    ImVec2 largest(-1.0f, -1.0f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; data && n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.TextureId != textureId) continue;
            for (unsigned i = command.IdxOffset; i < command.IdxOffset + command.ElemCount; ++i) {
                const ImDrawVert& vertex = list->VtxBuffer[list->IdxBuffer[static_cast<int>(i)] + command.VtxOffset];
                largest = ImVec2(std::max(largest.x, vertex.uv.x), std::max(largest.y, vertex.uv.y));
            }
        }
    }
    return largest;
}

// The window shows the part of the render target that holds the view at the size it is
// shown at, from the frame the size changes on: that frame draws the view at the new size.
TEST_F(SceneViewportWindowTest, TheImageShowsThePartDrawnAtItsSizeFromTheFrameItIsResized) {
    mainWindow.vulkan = &vulkan.context();
    std::shared_ptr<Structure> s = newStructure(fileA);
    Opened w = open(fileA, s);
    void* const texture = reinterpret_cast<void*>(std::uintptr_t{1}); // any id draws an image
    w.viewport->colourTextureId = texture;
    const VkExtent2D target = vulkan.context().renderExtent();
    const auto expectShown = [&](const char* when) {
        SCOPED_TRACE(when);
        const VkExtent2D size = w.viewport->requestedExtent;
        ASSERT_GT(size.width, 0u);
        const ImVec2 uv = largestUv(texture);
        EXPECT_NEAR(uv.x, float(size.width) / float(target.width), 1e-5f);
        EXPECT_NEAR(uv.y, float(size.height) / float(target.height), 1e-5f);
        EXPECT_EQ(w.binding->forceRedraw, 1) << "drawn in this frame at this size";
    };
    frame();
    expectShown("never drawn");
    // The renderer draws it; once the pointer's and the layout's first frames settled,
    // nothing changes.
    for (int i = 0; i < 3; ++i) {
        w.viewport->presentedExtent = w.viewport->requestedExtent;
        w.binding->forceRedraw = 0;
        frame();
    }
    EXPECT_EQ(w.binding->forceRedraw, 0) << "an image of the right size is not drawn again";

    const VkExtent2D before = w.viewport->requestedExtent;
    TiledLayout::Ratios narrow;
    narrow.left = 0.1f;
    narrow.right = 0.1f;
    stack.tiledLayout.setRatios(narrow);
    frame();
    ASSERT_NE(w.viewport->requestedExtent.width, before.width) << "the wider tile resizes the view";
    expectShown("resized");
}

TEST_F(SceneViewportWindowTest, StatusMessageExpiresWhenExaminedWithNotificationsOn) {
    std::shared_ptr<Structure> s = newStructure(fileA);
    Opened w = open(fileA, s);
    w.window->showMessage("Show Atoms", 1.5);
    EXPECT_EQ(w.window->messageExpiry, 1.5);
    now = 1.4;
    frame();
    EXPECT_EQ(w.window->messageActive, 1);

    RendererSettings::instance().setOption(RendererOption::Notifications, false);
    now = 2.0;
    frame();
    EXPECT_EQ(w.window->messageActive, 1) << "not examined while notifications are off";
    EXPECT_EQ(w.window->messageText, "Show Atoms");

    RendererSettings::instance().setOption(RendererOption::Notifications, true);
    frame();
    EXPECT_EQ(w.window->messageActive, 0);
    EXPECT_TRUE(w.window->messageText.empty());
}

TEST_F(SceneViewportWindowTest, ResetRequestsOfTheDocumentBecomeEventsOnce) {
    std::shared_ptr<Structure> s = newStructure(fileA);
    Opened w = open(fileA, s);
    std::vector<ResetZoomEvent> zooms;
    std::vector<ResetViewEvent> views;
    struct Sink {
        std::vector<ResetZoomEvent>* zooms;
        std::vector<ResetViewEvent>* views;
        void zoom(ResetZoomEvent& e) { zooms->push_back(e); }
        void view(ResetViewEvent& e) { views->push_back(e); }
    } sink{&zooms, &views};
    mainWindow.bus.sink<ResetZoomEvent>().connect<&Sink::zoom>(sink);
    mainWindow.bus.sink<ResetViewEvent>().connect<&Sink::view>(sink);
    s->sceneContext()->resetZoomRequested = 1;
    s->sceneContext()->resetViewRequested = 1;
    frame();
    frame();
    mainWindow.flush();
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].structure.lock(), s);
    EXPECT_EQ(zooms[0].fitMode, 1);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].keepClean, 1);
    EXPECT_EQ(views[0].storeAsBase, 1) << "no camera base stored yet";
    EXPECT_EQ(s->sceneContext()->resetViewRequested, 0);
}

// The hover round trip of a view, the renderer's share played by the test: it writes
// the pick it read (view word 20) and the pixel that pick is about.
class ViewHoverTest : public SceneViewportWindowTest {
protected:
    void SetUp() override {
        SceneViewportWindowTest::SetUp();
        structure = newStructure(fileA);
        atom = structure->atomManager.create(8, {0.0f, 0.0f, 0.0f}, "O1").entity;
        w = open(fileA, structure);
        w.viewport->colourTextureId = reinterpret_cast<void*>(std::uintptr_t{1}); // any id draws an image
        frame();
        frame();
        // The renderer drew the view at the size the window asks for.
        w.viewport->presentedExtent = w.viewport->requestedExtent;
        pointAt({30, 40});
        frame();
    }

    ImVec2 at(std::array<std::int32_t, 2> pixel) const {
        return ImVec2(static_cast<float>(w.viewport->imageOrigin[0] + pixel[0]) + 0.5f,
                      static_cast<float>(w.viewport->imageOrigin[1] + pixel[1]) + 0.5f);
    }
    void pointAt(std::array<std::int32_t, 2> pixel) { imgui.mouseMove(at(pixel)); }
    // What the renderer leaves after a frame that picked `pixel`.
    void picked(std::array<std::int32_t, 2> pixel, std::uint32_t entity) {
        w.viewport->viewState.words[20] = entity;
        w.viewport->pickedAt = pixel;
    }
    std::uint32_t hovered() {
        std::shared_lock lock(structure->registryMutex);
        return structure->sceneContext()->hoveredEntity;
    }

    std::shared_ptr<Structure> structure;
    std::uint32_t atom = 0;
    Opened w;
};

// The mouse handler stores the pixel between two frames and asks for the redraw: the
// frame that follows finds the pixel unchanged and must keep that request.
TEST_F(ViewHoverTest, TheMouseHandlersRedrawRequestOutlivesTheNextFrame) {
    w.binding->forceRedraw = 0;
    storeHoverPixel(*w.viewport, {50, 60});
    w.binding->forceRedraw = 1;
    pointAt({50, 60});
    frame();
    EXPECT_EQ(w.viewport->viewState.getInt(14), 50);
    EXPECT_EQ(w.viewport->pointerMoved, 0) << "the frame saw the pixel the handler stored";
    EXPECT_EQ(w.binding->forceRedraw, 1) << "the pick of the new pixel is still asked for";
}

TEST_F(ViewHoverTest, OffTheImageNothingStaysHovered) {
    picked({30, 40}, atom);
    frame();
    ASSERT_EQ(hovered(), atom);
    imgui.mouseMove(ImVec2(1.0f, 1.0f)); // over the menu bar's corner, off the view
    w.binding->forceRedraw = 0;
    frame();
    EXPECT_EQ(hovered(), kNullEntity);
    EXPECT_EQ(w.viewport->viewState.getInt(20), -1) << "no highlight in the next recording";
    EXPECT_EQ(w.viewport->pickedAt, (std::array<std::int32_t, 2>{-1, -1}));
    EXPECT_EQ(w.binding->forceRedraw, 1) << "drawn once more, without the highlight";
    w.binding->forceRedraw = 0;
    frame();
    EXPECT_EQ(w.binding->forceRedraw, 0) << "and not again while nothing is hovered";
}

// A button held keeps the hovered entity, but a press gets what lies under its own pixel:
// at once when that pick was read already, else the renderer hands it over when it is.
TEST_F(ViewHoverTest, APressGetsThePickOfItsOwnPixel) {
    constexpr std::uint32_t kOther = 7;
    picked({30, 40}, kOther);
    frame();
    ASSERT_EQ(hovered(), kOther);

    // Moved onto the atom; the frame that picked there ran before the press came.
    pointAt({50, 60});
    frame();
    picked({50, 60}, atom);
    imgui.mouseButton(true);
    frame();
    EXPECT_EQ(hovered(), atom) << "the press's own pick, though the button is down";
    imgui.mouseButton(false);
    frame();

    // Moved and pressed before any frame picked the new pixel.
    pointAt({70, 80});
    imgui.mouseButton(true);
    frame();
    EXPECT_EQ(hovered(), atom) << "nothing newer is known yet";
    EXPECT_EQ(w.viewport->publishPickAt, (std::array<std::int32_t, 2>{70, 80})) << "waiting for that pixel's pick";
    picked({90, 90}, kOther);
    frame();
    EXPECT_EQ(hovered(), atom) << "held: another pixel's pick changes nothing";
    imgui.mouseButton(false);
}

// The points of the window's drawing in that colour, as a bounding box; false for none.
bool drawnInColour(const std::string& window, ImU32 colour, ImVec2& min, ImVec2& max) {
    const ImGuiWindow* w = uitest::ImGuiTestContext::window(window.c_str());
    if (!w) return false;
    bool any = false;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col != colour) continue;
        min = any ? ImVec2(std::min(min.x, v.pos.x), std::min(min.y, v.pos.y)) : v.pos;
        max = any ? ImVec2(std::max(max.x, v.pos.x), std::max(max.y, v.pos.y)) : v.pos;
        any = true;
    }
    return any;
}

// While the Select Objects tool drags, the rectangle its listener stored is drawn over the
// image; once the button is up the rectangle is hidden and nothing of it is drawn.
TEST_F(ViewHoverTest, TheRubberBandIsDrawnWhileTheButtonIsHeld) {
    // Another suite may have emptied the settings store the program fills at start.
    if (!SettingsStore::instance().getColorRGBA("Selections.FirstColor")) defineSelectionCVars();
    const ColorRGBA c = getSelectionsFirstColor();
    const ImU32 outline = ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 1.0f));
    ViewState& state = w.viewport->viewState;
    const auto band = [&] {
        state.words[ViewState::kRectangleShownWord] = 1;
        for (std::size_t i = 0; i < 4; ++i)
            state.setInt(ViewState::kRectangleWord + i, std::array<std::int32_t, 4>{20, 30, 120, 90}[i]);
    };
    ImVec2 min, max;
    band();
    frame();
    EXPECT_FALSE(drawnInColour(w.window->title, outline, min, max)) << "no button held: no band";

    pointAt({120, 90});
    imgui.mouseButton(true);
    frame();
    band();
    frame();
    ASSERT_TRUE(drawnInColour(w.window->title, outline, min, max));
    // The outline's points lie within a line's width and its smoothing of the corners.
    const ImVec2 corner = at({0, 0});
    SCOPED_TRACE(testing::Message() << "band " << min.x << "," << min.y << " to " << max.x << "," << max.y
                                    << ", image corner " << corner.x << "," << corner.y);
    EXPECT_NEAR(min.x, corner.x + 20.0f, 2.5f);
    EXPECT_NEAR(min.y, corner.y + 30.0f, 2.5f);
    EXPECT_NEAR(max.x, corner.x + 120.0f, 2.5f);
    EXPECT_NEAR(max.y, corner.y + 90.0f, 2.5f);

    imgui.mouseButton(false);
    frame();
    EXPECT_EQ(state.words[ViewState::kRectangleShownWord], 0u);
    frame();
    EXPECT_FALSE(drawnInColour(w.window->title, outline, min, max));
}

// Two measured atoms put the overlay's first line into the window, where the status
// message keeps clear of it.
TEST_F(ViewHoverTest, MeasuredAtomsTellTheStatusMessageWhereTheOverlayStarts) {
    frame();
    EXPECT_LT(w.window->measurementTop, 0.0f) << "nothing measured";
    const std::uint32_t second = structure->atomManager.create(8, {1.2, 0.0, 0.0}, "O2").entity;
    w.window->measureAtoms = {atom, second};
    frame();
    const float top = w.window->measurementTop;
    const ImGuiWindow* window = uitest::ImGuiTestContext::window(w.window->title.c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_GT(top, 0.5f * window->Size.y);
    EXPECT_LT(top, window->Size.y);
    EXPECT_LT(statusMessageCentreY(window->Size.y, 0.85f, 20.0f, top) + 20.0f, top);
}

TEST_F(ViewHoverTest, AnAtomUnderThePointerShowsItsTooltipAfterTheDelay) {
    // Away from the action bar along the image's left edge, which has tooltips of its own.
    pointAt({150, 100});
    frame();
    picked({150, 100}, atom);
    frame();
    EXPECT_FALSE(uitest::ImGuiTestContext::tooltipShown()) << "not at once";
    imgui.frames(1.5f, [this] {
        stack.activeViewportWindow = nullptr;
        stack.hoveredViewportWindow = nullptr;
        stack.tiledLayout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
        for (const auto& window : drawn) window->onImGuiRender();
    });
    EXPECT_TRUE(uitest::ImGuiTestContext::tooltipShown());
    picked({150, 100}, 0xFFFFFFFFu);
    frame();
    frame();
    EXPECT_FALSE(uitest::ImGuiTestContext::tooltipShown()) << "the background has no tooltip";
}

} // namespace
