#include "VulkanTestEnvironment.h"

#include "vulkan/GpuImage.h"
#include "vulkan/GpuTexture.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/UiRenderer.h"

#include <imgui.h>

#include <QImage>
#include <QVulkanFunctions>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba pixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

bool near(const Rgba& a, const Rgba& b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

std::string describe(const Rgba& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

Rgba fromClear(const VkClearColorValue& clear) {
    auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return {byte(clear.float32[0]), byte(clear.float32[1]), byte(clear.float32[2]), byte(clear.float32[3])};
}

// Integer pixel rectangle [x0, x1) x [y0, y1) of the target.
struct PixelRect {
    std::uint32_t x0, y0, x1, y1;
    bool contains(std::uint32_t x, std::uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Draw data over lists the caller keeps alive.
struct DrawData {
    std::vector<ImDrawList*> lists;
    ImDrawData data{};

    DrawData(std::vector<ImDrawList*> drawLists, ImVec2 position, ImVec2 size, ImVec2 scale = ImVec2(1.0f, 1.0f))
        : lists(std::move(drawLists)) {
        data.Valid = true;
        data.CmdLists = lists.data();
        data.CmdListsCount = static_cast<int>(lists.size());
        for (ImDrawList* list : lists) {
            data.TotalVtxCount += list->VtxBuffer.Size;
            data.TotalIdxCount += list->IdxBuffer.Size;
        }
        data.DisplayPos = position;
        data.DisplaySize = size;
        data.FramebufferScale = scale;
    }
};

// Every pixel outside the regions keeps the clear colour; inside region i it is colours[i].
void expectRegions(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                   const Rgba& clear, const std::vector<PixelRect>& regions, const std::vector<Rgba>& colours,
                   const std::string& name, int tolerance = 1) {
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 4) << name;
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            Rgba expected = clear;
            for (std::size_t i = 0; i < regions.size(); ++i)
                if (regions[i].contains(x, y)) expected = colours[i];
            const Rgba seen = pixelAt(pixels, width, x, y);
            if (!near(seen, expected, tolerance) && ++wrong <= 3)
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << describe(seen) << ", expected "
                              << describe(expected);
        }
    EXPECT_EQ(wrong, 0) << name;
}

// Every pixel of `seen` is the one of `expected` (width pixels a row); `source` names where the
// expected picture came from.
void expectSamePicture(const std::vector<std::uint8_t>& seen, const std::vector<std::uint8_t>& expected,
                       std::uint32_t width, std::uint32_t height, const std::string& name, const char* source) {
    int differing = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (!near(pixelAt(seen, width, x, y), pixelAt(expected, width, x, y), 0) && ++differing <= 3)
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << describe(pixelAt(seen, width, x, y))
                              << ", " << source << " gives " << describe(pixelAt(expected, width, x, y));
    EXPECT_EQ(differing, 0) << name;
}

class UiRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every record, the blits of views' images among them, under the synchronisation checks.
        const SynchronisationValidation checks;
        device_ = makeOffscreenDevice();
        VX_REQUIRE_DEVICE(device_);
        imgui_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        io.Fonts->AddFontDefault();
        resetValidationMessages();
        renderer_ = std::make_unique<UiRenderer>(context());
        ASSERT_TRUE(renderer_->initialize(VK_FORMAT_R8G8B8A8_UNORM, 2));
        ASSERT_TRUE(renderer_->uploadFontAtlas(*io.Fonts));
        ASSERT_NE(io.Fonts->TexID, nullptr);
        // One frame fills the shared draw-list data (white-pixel coordinates, font).
        io.DisplaySize = ImVec2(64.0f, 64.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::EndFrame();
    }

    void TearDown() override {
        if (renderer_) {
            renderer_->shutdown();
            renderer_.reset();
        }
        if (imgui_) ImGui::DestroyContext(imgui_);
        if (device_.context) {
            EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
        }
    }

    VulkanContext& context() { return *device_.context; }

    // A list drawing with the font atlas's white pixel, clipped to nothing narrower than the display.
    std::unique_ptr<ImDrawList> newList() {
        auto list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
        list->_ResetForNewFrame();
        list->Flags |= ImDrawListFlags_AllowVtxOffset;
        list->PushClipRect(ImVec2(-8192.0f, -8192.0f), ImVec2(8192.0f, 8192.0f));
        list->PushTextureID(ImGui::GetIO().Fonts->TexID);
        return list;
    }

    std::vector<std::uint8_t> render(const DrawData& drawData, std::uint32_t width, std::uint32_t height,
                                     const VkClearColorValue& clear, std::uint32_t slot = 0) {
        return renderAndReadBack(context(), width, height, clear,
                                 [&](VkCommandBuffer cb) { renderer_->record(cb, &drawData.data, slot); });
    }

    TestDevice device_;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<UiRenderer> renderer_;
};

constexpr VkClearColorValue kBlack{{0.0f, 0.0f, 0.0f, 1.0f}};

// Records drawData whole into a cleared target of format, as the window's pass draws into
// its interface image, and reads the target back; with `blits` the record may blit views'
// images into it.
std::vector<std::uint8_t> drawInto(VulkanContext& context, UiRenderer& renderer, const DrawData& drawData,
                                   VkFormat format, std::uint32_t width, std::uint32_t height, bool blits) {
    GpuImage image(context, false);
    image.initDefaults();
    image.setFormat(format);
    image.setUsage(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    image.setExtent(width, height);
    if (!image.create()) return {};
    const DeviceFunctionTable& table = context.device().table();
    const ImageUse attachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                              VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
    const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
        recordColorImageTransition(table, cb, image.image, ImageUse{}, attachment);
        UiRenderer::beginRendering(table, context.device().functions(), cb, image.view, {width, height},
                                   VK_ATTACHMENT_LOAD_OP_CLEAR);
        renderer.record(cb, &drawData.data, 0,
                        blits ? InterfaceTarget{{width, height}, false, image.image, image.view}
                              : InterfaceTarget{{width, height}, false});
        table.vkCmdEndRendering(cb);
    });
    std::vector<std::uint8_t> pixels;
    if (ok)
        pixels = readBackImage(context, image.image, width, height, VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL,
                               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image.destroy();
    return pixels;
}

TEST_F(UiRendererTest, FilledRectanglesLandWhereTheDisplayAndFramebufferScalePutThem) {
    struct Case {
        const char* name;
        ImVec2 displayPos;
        ImVec2 displaySize;
        ImVec2 scale;
        ImVec2 min, max; // display coordinates
        ImU32 colour;
        VkClearColorValue clear;
        PixelRect expectedRect;
        Rgba expectedColour;
    };
    const Case cases[] = {
        {"opaque at the origin", {0, 0}, {48, 32}, {1, 1}, {8, 4}, {20, 30}, IM_COL32(255, 128, 0, 255), kBlack,
         {8, 4, 20, 30}, {255, 128, 0, 255}},
        // Straight alpha for colour; the target's alpha gains src alpha over a transparent clear.
        {"translucent over blue", {0, 0}, {32, 32}, {1, 1}, {4, 4}, {28, 28}, IM_COL32(255, 0, 0, 128),
         {{0.0f, 0.0f, 1.0f, 0.0f}}, {4, 4, 28, 28}, {128, 0, 127, 128}},
        {"display offset, framebuffer scale 2", {100, 50}, {32, 16}, {2, 2}, {108, 54}, {116, 62},
         IM_COL32(0, 255, 0, 255), kBlack, {16, 8, 32, 24}, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        auto list = newList();
        list->AddRectFilled(c.min, c.max, c.colour);
        const DrawData drawData({list.get()}, c.displayPos, c.displaySize, c.scale);
        const auto width = static_cast<std::uint32_t>(c.displaySize.x * c.scale.x);
        const auto height = static_cast<std::uint32_t>(c.displaySize.y * c.scale.y);
        const std::vector<std::uint8_t> pixels = render(drawData, width, height, c.clear);
        expectRegions(pixels, width, height, fromClear(c.clear), {c.expectedRect}, {c.expectedColour}, c.name, 2);
    }
}

TEST_F(UiRendererTest, ClipRectanglesAreClampedToTheFramebufferAndEmptyOnesDrawNothing) {
    auto list = newList();
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    // Inside: only the clip rectangle of a target-wide rectangle shows.
    list->PushClipRect(ImVec2(10, 6), ImVec2(30, 20));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), white);
    list->PopClipRect();
    // Reaching past the top-left and the bottom-right corners: clamped, no negative scissor.
    list->PushClipRect(ImVec2(-20, -20), ImVec2(4, 3));
    list->AddRectFilled(ImVec2(-40, -40), ImVec2(100, 100), white);
    list->PopClipRect();
    list->PushClipRect(ImVec2(44, 28), ImVec2(500, 500));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(100, 100), white);
    list->PopClipRect();
    // Zero width, and wholly outside the framebuffer: skipped.
    list->PushClipRect(ImVec2(36, 2), ImVec2(36, 30));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), white);
    list->PopClipRect();
    list->PushClipRect(ImVec2(60, 40), ImVec2(90, 70));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(100, 100), white);
    list->PopClipRect();
    const DrawData drawData({list.get()}, ImVec2(0, 0), ImVec2(48, 32));
    const std::vector<std::uint8_t> pixels = render(drawData, 48, 32, kBlack);
    const Rgba w{255, 255, 255, 255};
    expectRegions(pixels, 48, 32, fromClear(kBlack), {{10, 6, 30, 20}, {0, 0, 4, 3}, {44, 28, 48, 32}}, {w, w, w},
                  "clip rectangles");
}

// A user texture between two white-pixel rectangles: the texture's set is bound for its
// rectangle only, and the font atlas again afterwards.
TEST_F(UiRendererTest, UserTextureIsSampledThroughItsIdAndTheAtlasIsBoundAgainAfterIt) {
    QImage picture(2, 2, QImage::Format_RGBA8888);
    picture.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    picture.setPixelColor(1, 0, QColor(0, 255, 0, 255));
    picture.setPixelColor(0, 1, QColor(0, 0, 255, 255));
    picture.setPixelColor(1, 1, QColor(255, 255, 0, 255));
    GpuTexture texture(context());
    ASSERT_TRUE(texture.setImage(picture));
    ASSERT_TRUE(texture.create());
    ASSERT_TRUE(texture.upload());
    void* id = renderer_->addTexture(texture.view, texture.sampler);
    ASSERT_NE(id, nullptr);
    EXPECT_NE(id, renderer_->fontTextureId());
    EXPECT_EQ(renderer_->addTexture(VK_NULL_HANDLE, texture.sampler), nullptr);

    auto list = newList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(4, 16), IM_COL32(200, 100, 50, 255));
    list->AddImage(id, ImVec2(8, 0), ImVec2(24, 16));
    list->AddRectFilled(ImVec2(28, 0), ImVec2(32, 16), IM_COL32(50, 100, 200, 255));
    const DrawData drawData({list.get()}, ImVec2(0, 0), ImVec2(32, 16));
    const std::vector<std::uint8_t> pixels = render(drawData, 32, 16, kBlack);
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    // Linear filtering: the 4 x 4 pixels at each outer corner see one texel only.
    struct Corner {
        const char* name;
        PixelRect rect;
        Rgba colour;
    };
    const Corner corners[] = {
        {"top left texel", {8, 0, 12, 4}, {255, 0, 0, 255}},
        {"top right texel", {20, 0, 24, 4}, {0, 255, 0, 255}},
        {"bottom left texel", {8, 12, 12, 16}, {0, 0, 255, 255}},
        {"bottom right texel", {20, 12, 24, 16}, {255, 255, 0, 255}},
        {"white pixel before", {0, 0, 4, 16}, {200, 100, 50, 255}},
        {"white pixel after", {28, 0, 32, 16}, {50, 100, 200, 255}},
        {"gap", {4, 0, 8, 16}, {0, 0, 0, 255}},
    };
    for (const Corner& corner : corners)
        for (std::uint32_t y = corner.rect.y0; y < corner.rect.y1; ++y)
            for (std::uint32_t x = corner.rect.x0; x < corner.rect.x1; ++x)
                ASSERT_TRUE(near(pixelAt(pixels, 32, x, y), corner.colour))
                    << corner.name << " at (" << x << ", " << y << "): " << describe(pixelAt(pixels, 32, x, y));
    renderer_->removeTexture(id);
    texture.destroy();
}

// Far more vertices than 16-bit indices reach: ImGui splits the list with VtxOffset, and
// a second list follows in the same buffers. Each 1-pixel quad has a colour of its own.
TEST_F(UiRendererTest, ListsBeyond65535VerticesAreDrawnWhole) {
    constexpr std::uint32_t kWidth = 256;
    constexpr std::uint32_t kHeight = 72;
    auto large = newList();
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            large->AddRectFilled(ImVec2(float(x), float(y)), ImVec2(float(x + 1), float(y + 1)),
                                 IM_COL32(x, y * 3, 255 - x, 255));
    ASSERT_GT(large->VtxBuffer.Size, 65535);
    int offsetCommands = 0;
    for (const ImDrawCmd& command : large->CmdBuffer) offsetCommands += command.VtxOffset > 0 ? 1 : 0;
    ASSERT_GT(offsetCommands, 0) << "the list was not split; the test would not exercise VtxOffset";
    auto second = newList();
    second->AddRectFilled(ImVec2(0, kHeight), ImVec2(kWidth, kHeight + 8), IM_COL32(10, 20, 30, 255));

    const DrawData drawData({large.get(), second.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight + 8));
    ASSERT_GT(drawData.data.TotalVtxCount, 65535);
    const std::vector<std::uint8_t> pixels = render(drawData, kWidth, kHeight + 8, {{0.0f, 0.0f, 0.0f, 0.0f}});
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * (kHeight + 8) * 4);
    int wrong = 0;
    for (std::uint32_t y = 0; y < kHeight + 8; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const Rgba expected = y < kHeight ? Rgba{int(x), int(y * 3), int(255 - x), 255} : Rgba{10, 20, 30, 255};
            const Rgba seen = pixelAt(pixels, kWidth, x, y);
            if (!near(seen, expected) && ++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << describe(seen) << ", expected "
                              << describe(expected);
        }
    EXPECT_EQ(wrong, 0);
}

// A user callback may change state; ResetRenderState after it restores the renderer's own.
TEST_F(UiRendererTest, UserCallbacksRunInOrderAndResetRenderStateRestoresTheViewport) {
    struct Calls {
        UiRenderer* renderer = nullptr;
        VulkanContext* context = nullptr;
        int count = 0;
        bool sawCommandBuffer = false;
    } calls{renderer_.get(), &context(), 0, false};
    auto list = newList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), IM_COL32(255, 0, 0, 255));
    list->AddCallback(
        [](const ImDrawList*, const ImDrawCmd* command) {
            auto* c = static_cast<Calls*>(command->UserCallbackData);
            ++c->count;
            const VkCommandBuffer cb = c->renderer->currentCommandBuffer();
            c->sawCommandBuffer = cb != VK_NULL_HANDLE;
            // Squeezes everything drawn later into the top-left pixel, unless reset.
            const VkViewport tiny{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
            if (cb) c->context->device().functions()->vkCmdSetViewport(cb, 0, 1, &tiny);
        },
        &calls);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    list->AddRectFilled(ImVec2(16, 8), ImVec2(32, 16), IM_COL32(0, 0, 255, 255));
    const DrawData drawData({list.get()}, ImVec2(0, 0), ImVec2(32, 16));
    const std::vector<std::uint8_t> pixels = render(drawData, 32, 16, kBlack);
    EXPECT_EQ(calls.count, 1);
    EXPECT_TRUE(calls.sawCommandBuffer);
    EXPECT_EQ(renderer_->currentCommandBuffer(), VK_NULL_HANDLE) << "only while recording";
    expectRegions(pixels, 32, 16, fromClear(kBlack), {{0, 0, 8, 8}, {16, 8, 32, 16}},
                  {{255, 0, 0, 255}, {0, 0, 255, 255}}, "callbacks");
}

// A set a recorded slot may still read is freed only after that slot was recorded again.
TEST_F(UiRendererTest, RemovedTexturesWaitForEverySlotThatMayStillReadThem) {
    QImage picture(1, 1, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    GpuTexture texture(context());
    ASSERT_TRUE(texture.setImage(picture));
    ASSERT_TRUE(texture.create());
    ASSERT_TRUE(texture.upload());

    void* early = renderer_->addTexture(texture.view, texture.sampler);
    ASSERT_NE(early, nullptr);
    renderer_->removeTexture(early);
    EXPECT_EQ(renderer_->pendingRemovals(), 0u) << "no slot was ever recorded: freed at once";

    void* id = renderer_->addTexture(texture.view, texture.sampler);
    ASSERT_NE(id, nullptr);
    auto list = newList();
    list->AddImage(id, ImVec2(0, 0), ImVec2(4, 4));
    const DrawData drawData({list.get()}, ImVec2(0, 0), ImVec2(4, 4));
    ASSERT_FALSE(render(drawData, 4, 4, kBlack, 0).empty());
    renderer_->removeTexture(id);
    renderer_->removeTexture(id);
    renderer_->removeTexture(reinterpret_cast<void*>(std::uintptr_t(0x1234)));
    EXPECT_EQ(renderer_->pendingRemovals(), 1u) << "slot 0 read it; repeated and unknown ids change nothing";

    const DrawData empty({}, ImVec2(0, 0), ImVec2(4, 4));
    ASSERT_FALSE(render(empty, 4, 4, kBlack, 1).empty());
    EXPECT_EQ(renderer_->pendingRemovals(), 1u) << "slot 1 never held it, slot 0 not yet recorded again";
    ASSERT_FALSE(render(empty, 4, 4, kBlack, 0).empty());
    EXPECT_EQ(renderer_->pendingRemovals(), 0u);
    texture.destroy();
}

// After a rebuild at another size the atlas gets a new id; the old one is retired, and
// text drawn with the new atlas lights pixels inside its box only.
TEST_F(UiRendererTest, RebuiltFontAtlasIsUploadedAgainAndDrawsText) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    void* before = atlas.TexID;
    auto warmUp = newList();
    warmUp->AddRectFilled(ImVec2(0, 0), ImVec2(2, 2), IM_COL32_WHITE);
    ASSERT_FALSE(render(DrawData({warmUp.get()}, ImVec2(0, 0), ImVec2(4, 4)), 4, 4, kBlack, 0).empty());

    atlas.Clear();
    ImFontConfig config;
    config.SizePixels = 26.0f;
    ImFont* font = atlas.AddFontDefault(&config);
    ASSERT_TRUE(atlas.Build());
    ASSERT_TRUE(renderer_->uploadFontAtlas(atlas));
    EXPECT_NE(atlas.TexID, before);
    EXPECT_EQ(atlas.TexID, renderer_->fontTextureId());
    EXPECT_EQ(renderer_->pendingRemovals(), 1u) << "slot 0 drew with the old atlas";
    ImGui::NewFrame(); // the shared data takes the new white pixel and font
    ImGui::EndFrame();

    auto list = newList();
    const ImVec2 origin(6, 4);
    list->AddText(font, 26.0f, origin, IM_COL32_WHITE, "MW");
    const ImVec2 size = font->CalcTextSizeA(26.0f, 1000.0f, 0.0f, "MW");
    const DrawData drawData({list.get()}, ImVec2(0, 0), ImVec2(64, 40));
    const std::vector<std::uint8_t> pixels = render(drawData, 64, 40, kBlack, 0);
    ASSERT_EQ(pixels.size(), 64u * 40u * 4u);
    EXPECT_EQ(renderer_->pendingRemovals(), 0u);
    int lit = 0;
    int outside = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool inBox =
                x + 1 >= origin.x && x <= origin.x + size.x && y + 1 >= origin.y && y <= origin.y + size.y;
            if (pixelAt(pixels, 64, x, y).r > 128) (inBox ? lit : outside) += 1;
        }
    EXPECT_GT(lit, 40) << "the glyphs show";
    EXPECT_EQ(outside, 0);
}

TEST_F(UiRendererTest, RecordingIgnoresMissingDataAndFailsCleanlyWhenNotInitialised) {
    const DrawData empty({}, ImVec2(0, 0), ImVec2(4, 4));
    auto list = newList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32_WHITE);
    const DrawData zeroSize({list.get()}, ImVec2(0, 0), ImVec2(0, 0));
    const std::vector<std::uint8_t> pixels = renderAndReadBack(context(), 4, 4, kBlack, [&](VkCommandBuffer cb) {
        renderer_->record(cb, nullptr, 0);
        renderer_->record(cb, &empty.data, 1);
        renderer_->record(cb, &zeroSize.data, 0);
        renderer_->record(cb, &zeroSize.data, 7); // no such slot
    });
    expectRegions(pixels, 4, 4, fromClear(kBlack), {}, {}, "nothing drawn");

    UiRenderer idle(context());
    EXPECT_FALSE(idle.initialize(VK_FORMAT_R8G8B8A8_UNORM, 0));
    EXPECT_EQ(idle.addTexture(VK_NULL_HANDLE, VK_NULL_HANDLE), nullptr);
    EXPECT_FALSE(idle.uploadFontAtlas(*ImGui::GetIO().Fonts));
    idle.shutdown();
}

// A 4 x 4 picture of one colour, as a view's image between two frames.
QImage plainPicture(const QColor& colour) {
    QImage picture(4, 4, QImage::Format_RGBA8888);
    picture.fill(colour);
    return picture;
}

// An attachment that keeps its picture from frame to frame, as the window's interface image
// does: each frame loads it (cleared only the first time), records and reads it back.
struct KeptTarget {
    KeptTarget(VulkanContext& context, std::uint32_t width, std::uint32_t height)
        : context(context), image(context, false), width(width), height(height) {
        image.initDefaults();
        // As the window's interface image: views' images may be blitted into it.
        image.setUsage(image.imageInfo.usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
        image.setExtent(width, height);
        created = image.create();
        acquired.initDefaults();
        acquired.setUsage(acquired.imageInfo.usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
        acquired.setExtent(width, height);
        created = created && acquired.create();
    }
    ~KeptTarget() {
        image.destroy();
        acquired.destroy();
    }

    // As the window's pass draws: when the plan names rectangles, they are drawn into the
    // acquired image (first filled with a colour no picture holds, as its content is undefined)
    // and the rest of it is copied from the kept image; otherwise the kept image is drawn, and
    // its picture is what a whole copy would present.
    // With `blits`, the record may blit views' images into either image, as the window's pass
    // lets it, and the views' images that begin the rectangles are copied in with the rest.
    std::vector<std::uint8_t> presented(UiRenderer& renderer, const ImDrawData* drawData, std::size_t* copies,
                                        bool blits = false) {
        *copies = 0;
        const std::vector<VkRect2D> rects = renderer.planRedraw(
            drawData, blits ? InterfaceTarget{{width, height}, drawn, acquired.image, acquired.view}
                            : InterfaceTarget{{width, height}, drawn});
        if (rects.empty()) return frame(renderer, drawData, blits);
        const DeviceFunctionTable& table = context.device().table();
        QVulkanDeviceFunctions* f = context.device().functions();
        const ImageUse attachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                  VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
        const ImageUse source{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
        const ImageUse target{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
        const std::vector<VkImageCopy> copyRegions = UiRenderer::uncoveredCopies({width, height}, rects);
        *copies = copyRegions.size();
        const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
            recordColorImageTransition(table, cb, image.image, attachment, source);
            const ImageUse cleared{VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
            recordColorImageTransition(table, cb, acquired.image, ImageUse{}, cleared);
            const VkClearColorValue undefined{{1.0f, 0.0f, 1.0f, 0.0f}};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            f->vkCmdClearColorImage(cb, acquired.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &undefined, 1, &range);
            recordColorImageTransition(table, cb, acquired.image, cleared, target);
            if (!copyRegions.empty())
                f->vkCmdCopyImage(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, acquired.image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::uint32_t(copyRegions.size()),
                                  copyRegions.data());
            if (blits)
                renderer.recordLeadingCopies(cb, InterfaceTarget{{width, height}, true, acquired.image, acquired.view});
            recordColorImageTransition(table, cb, image.image, source, attachment);
            recordColorImageTransition(table, cb, acquired.image, target, attachment);
            UiRenderer::beginRendering(table, f, cb, acquired.view, {width, height}, VK_ATTACHMENT_LOAD_OP_LOAD);
            renderer.record(cb, drawData, 0,
                            blits ? InterfaceTarget{{width, height}, true, acquired.image, acquired.view}
                                  : InterfaceTarget{{width, height}, true});
            table.vkCmdEndRendering(cb);
        });
        if (!ok) return {};
        return readBackImage(context, acquired.image, width, height, VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    }

    std::vector<std::uint8_t> frame(UiRenderer& renderer, const ImDrawData* drawData, bool blits = false) {
        const DeviceFunctionTable& table = context.device().table();
        const ImageUse attachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                  VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
        const bool keeps = drawn;
        const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
            recordColorImageTransition(table, cb, image.image, keeps ? attachment : ImageUse{}, attachment);
            UiRenderer::beginRendering(table, context.device().functions(), cb, image.view, {width, height},
                                       keeps ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR);
            renderer.record(cb, drawData, 0,
                            blits ? InterfaceTarget{{width, height}, keeps, image.image, image.view}
                                  : InterfaceTarget{{width, height}, keeps});
            table.vkCmdEndRendering(cb);
        });
        drawn = ok;
        if (!ok) return {};
        return readBackImage(context, image.image, width, height, VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    }

    VulkanContext& context;
    GpuImage image;
    // The swapchain's image of the frame, for presented().
    GpuImage acquired{context, false};
    std::uint32_t width, height;
    bool created = false;
    bool drawn = false;
};

// A picture kept from the frame before is drawn again only where a view's image shows, and
// comes out as a whole redraw of the same frame would: the view's new picture, the panel
// under it and the half-transparent overlay across its edge. Anything else that changed, or
// a picture whose texture is fixed, takes the whole redraw or none.
TEST_F(UiRendererTest, AKeptPictureRedrawsOnlyTheViewsAndMatchesAWholeRedraw) {
    constexpr std::uint32_t kWidth = 48;
    constexpr std::uint32_t kHeight = 32;
    GpuTexture view(context());
    GpuTexture icon(context());
    // Not opaque, so that what lies under the view shows through it.
    ASSERT_TRUE(view.setImage(plainPicture(QColor(200, 40, 40, 200))) && view.create() && view.upload());
    ASSERT_TRUE(icon.setImage(plainPicture(QColor(40, 40, 200))) && icon.create() && icon.upload());
    void* viewId = renderer_->addTexture(view.view, view.sampler);
    void* iconId = renderer_->addTexture(icon.view, icon.sampler, TextureContent::Fixed);
    ASSERT_NE(viewId, nullptr);
    ASSERT_NE(iconId, nullptr);

    // A panel, a translucent square half over the view, the view inside its clip rectangle, the icon, and an overlay across the view's edge.
    auto frameList = [&](float overlayLeft) {
        auto list = newList();
        // Half transparent: what lay under it shows through.
        list->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), IM_COL32(90, 90, 90, 160));
        list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32(255, 0, 255, 100));
        list->PushClipRect(ImVec2(4, 4), ImVec2(28, 28));
        list->AddImage(viewId, ImVec2(2, 2), ImVec2(30, 30));
        list->PopClipRect();
        list->AddImage(iconId, ImVec2(36, 4), ImVec2(44, 12));
        list->AddRectFilled(ImVec2(overlayLeft, 10), ImVec2(overlayLeft + 16, 20), IM_COL32(0, 255, 0, 128));
        return list;
    };
    KeptTarget target(context(), kWidth, kHeight);
    ASSERT_TRUE(target.created);
    auto first = frameList(20.0f);
    const DrawData firstData({first.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
    ASSERT_FALSE(target.frame(*renderer_, &firstData.data).empty());
    EXPECT_EQ(renderer_->lastDrawn(), UiRenderer::Drawn::Whole);

    struct Step {
        const char* name;
        QColor viewColour;      // the view's picture this frame, not opaque
        float overlayLeft;      // the draw data's one change
        bool addTexture;        // an id made since the last frame
        UiRenderer::Drawn drawn;
        std::size_t rects;
    };
    const Step steps[] = {
        {"the view changed", QColor(20, 220, 60, 200), 20.0f, false, UiRenderer::Drawn::Rects, 1},
        {"the view changed again", QColor(250, 250, 10, 200), 20.0f, false, UiRenderer::Drawn::Rects, 1},
        {"the overlay moved", QColor(50, 150, 250, 200), 6.0f, false, UiRenderer::Drawn::Whole, 0},
        {"a texture id was made", QColor(10, 10, 10, 200), 6.0f, true, UiRenderer::Drawn::Whole, 0},
        {"the view changed after a whole redraw", QColor(120, 0, 240, 200), 6.0f, false, UiRenderer::Drawn::Rects, 1},
    };
    std::vector<void*> added;
    Rgba previousView = pixelAt(target.frame(*renderer_, &firstData.data), kWidth, 5, 26);
    for (const Step& step : steps) {
        ASSERT_TRUE(view.setImage(plainPicture(step.viewColour)) && view.upload()) << step.name;
        if (step.addTexture) added.push_back(renderer_->addTexture(icon.view, icon.sampler, TextureContent::Fixed));
        auto list = frameList(step.overlayLeft);
        const DrawData data({list.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
        const std::vector<std::uint8_t> kept = target.frame(*renderer_, &data.data);
        EXPECT_EQ(renderer_->lastDrawn(), step.drawn) << step.name;
        EXPECT_EQ(renderer_->lastRedrawRects(), step.rects) << step.name;
        const std::vector<std::uint8_t> whole = render(data, kWidth, kHeight, UiRenderer::kClearColour);
        ASSERT_EQ(kept.size(), whole.size()) << step.name;
        expectSamePicture(kept, whole, kWidth, kHeight, step.name, "a whole redraw");
        // The view's new picture shows, blended over the panel.
        EXPECT_FALSE(near(pixelAt(kept, kWidth, 5, 26), previousView, 0)) << step.name;
        previousView = pixelAt(kept, kWidth, 5, 26);
    }

    // Fixed textures only: the kept picture is left as it is; nothing to draw clears it.
    auto still = newList();
    still->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), IM_COL32(90, 90, 90, 255));
    still->AddImage(iconId, ImVec2(36, 4), ImVec2(44, 12));
    const DrawData stillData({still.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
    const std::vector<std::uint8_t> stillWhole = target.frame(*renderer_, &stillData.data);
    EXPECT_EQ(renderer_->lastDrawn(), UiRenderer::Drawn::Whole);
    EXPECT_EQ(target.frame(*renderer_, &stillData.data), stillWhole);
    EXPECT_EQ(renderer_->lastDrawn(), UiRenderer::Drawn::Rects);
    EXPECT_EQ(renderer_->lastRedrawRects(), 0u);
    const std::vector<std::uint8_t> cleared = target.frame(*renderer_, nullptr);
    EXPECT_EQ(renderer_->lastDrawn(), UiRenderer::Drawn::Nothing);
    expectRegions(cleared, kWidth, kHeight, fromClear(UiRenderer::kClearColour), {}, {}, "nothing to draw", 0);

    for (void* id : added) renderer_->removeTexture(id);
    renderer_->removeTexture(iconId);
    renderer_->removeTexture(viewId);
    view.destroy();
    icon.destroy();
}

// A view's image sits inside a clip rectangle that also holds a tool bar under it: a frame in
// which only the image changed draws again just what the image's own corners enclose (at
// any framebuffer scale, corners between pixels included; on whole pixels, its pixels and
// no more), beginning at the window's background when that is opaque, and still comes out
// as a whole redraw of the same frame would, a tool bar right against the image included.
TEST_F(UiRendererTest, AKeptPictureRedrawsOnlyWhatTheViewsImageCovers) {
    constexpr std::uint32_t kWidth = 48;
    constexpr std::uint32_t kHeight = 40;
    GpuTexture view(context());
    ASSERT_TRUE(view.setImage(plainPicture(QColor(200, 40, 40, 200))) && view.create() && view.upload());
    void* viewId = renderer_->addTexture(view.view, view.sampler);
    ASSERT_NE(viewId, nullptr);

    struct Case {
        const char* name;
        float scale;            // framebuffer pixels per display unit
        ImVec2 min, max;        // the image's corners, in display units
        std::uint8_t windowAlpha; // of the window's background under the image
        ImVec2 windowMin;       // its top-left corner (the bottom right is the clip's)
        std::size_t covered;    // rectangles drawn from the window's background on
        bool mark = false;      // a small square drawn right after the window's background, under the image
        float toolbarGap = 1.0f; // between the image and the tool bar, in display units
    };
    const Case cases[] = {
        {"whole pixels", 1.0f, ImVec2(6, 5), ImVec2(30, 24), 255, ImVec2(1, 1), 1},
        {"corners between pixels", 1.0f, ImVec2(5.5f, 4.25f), ImVec2(29.75f, 23.5f), 255, ImVec2(1, 1), 1},
        {"a framebuffer at 150 %", 1.5f, ImVec2(3.7f, 3.2f), ImVec2(20.1f, 15.9f), 255, ImVec2(1, 1), 1},
        {"a translucent window", 1.0f, ImVec2(6, 5), ImVec2(30, 24), 200, ImVec2(1, 1), 0},
        {"a window short of the image", 1.0f, ImVec2(6, 5), ImVec2(30, 24), 255, ImVec2(1, 8), 0},
        {"a mark in the window's own draw", 1.0f, ImVec2(6, 5), ImVec2(30, 24), 255, ImVec2(1, 1), 1, true},
        {"a tool bar right under the image", 1.0f, ImVec2(6, 5), ImVec2(30, 24), 255, ImVec2(1, 1), 1, false, 0.0f},
        {"a tool bar right under corners between pixels", 1.0f, ImVec2(5.5f, 4.25f), ImVec2(29.75f, 23.5f), 255,
         ImVec2(1, 1), 1, false, 0.0f},
    };
    for (const Case& c : cases) {
        const ImVec2 display(kWidth / c.scale, kHeight / c.scale);
        auto list = newList();
        // Translucent, so that only the window's background can cover the image's rectangle.
        list->AddRectFilled(ImVec2(0, 0), display, IM_COL32(90, 90, 90, 160));
        // The window's clip rectangle: the image, and a tool bar below it.
        list->PushClipRect(ImVec2(1, 1), ImVec2(display.x - 1, display.y - 1));
        list->AddRectFilled(c.windowMin, ImVec2(display.x - 1, display.y - 1), IM_COL32(30, 30, 60, c.windowAlpha));
        // In the same draw as the window's background, and showing through the image.
        if (c.mark) list->AddRectFilled(ImVec2(c.min.x + 2, c.min.y + 2), ImVec2(c.min.x + 8, c.min.y + 6), IM_COL32(255, 0, 0, 255));
        list->AddImage(viewId, c.min, c.max);
        list->AddRectFilled(ImVec2(c.min.x, c.max.y + c.toolbarGap), ImVec2(c.max.x, display.y - 2),
                            IM_COL32(250, 200, 0, 180));
        list->PopClipRect();
        const DrawData data({list.get()}, ImVec2(0, 0), display, ImVec2(c.scale, c.scale));

        KeptTarget target(context(), kWidth, kHeight);
        ASSERT_TRUE(target.created) << c.name;
        ASSERT_FALSE(target.frame(*renderer_, &data.data).empty()) << c.name;
        ASSERT_TRUE(view.setImage(plainPicture(QColor(20, 220, 60, 200))) && view.upload()) << c.name;
        const std::vector<std::uint8_t> kept = target.frame(*renderer_, &data.data);
        EXPECT_EQ(renderer_->lastDrawn(), UiRenderer::Drawn::Rects) << c.name;
        EXPECT_EQ(renderer_->lastRedrawRects(), 1u) << c.name;
        EXPECT_EQ(renderer_->lastCoveredRects(), c.covered) << c.name;
        // Less than the clip rectangle, and not less than the pixels whose centres the image
        // covers; on whole pixels, those alone.
        const auto centres = [&](float from, float to) {
            return std::floor(double(to) * c.scale - 0.5) - std::ceil(double(from) * c.scale - 0.5) + 1.0;
        };
        const double imagePixels = centres(c.min.x, c.max.x) * centres(c.min.y, c.max.y);
        const double clipArea = double(display.x - 2) * double(display.y - 2) * c.scale * c.scale;
        EXPECT_GE(double(renderer_->lastRedrawArea()), imagePixels) << c.name;
        EXPECT_LT(double(renderer_->lastRedrawArea()), 0.75 * clipArea) << c.name;
        const bool wholePixels = c.scale == 1.0f && std::floor(c.min.x) == c.min.x && std::floor(c.min.y) == c.min.y &&
                                 std::floor(c.max.x) == c.max.x && std::floor(c.max.y) == c.max.y;
        if (wholePixels) {
            EXPECT_EQ(double(renderer_->lastRedrawArea()), imagePixels) << c.name;
        }

        const std::vector<std::uint8_t> whole = render(data, kWidth, kHeight, UiRenderer::kClearColour);
        ASSERT_EQ(kept.size(), whole.size()) << c.name;
        expectSamePicture(kept, whole, kWidth, kHeight, c.name, "a whole redraw");
        ASSERT_TRUE(view.setImage(plainPicture(QColor(200, 40, 40, 200))) && view.upload()) << c.name;
    }
    renderer_->removeTexture(viewId);
    view.destroy();
}

// The window's pass draws the rectangles that change into the acquired image alone and copies
// the rest from the kept image, which keeps the picture of the last whole redraw in those
// rectangles: every frame still presents what a whole redraw of it would, and no pixel of
// the acquired image is left undefined.
TEST_F(UiRendererTest, APictureDrawnInPartsIntoTheAcquiredImageMatchesAWholeRedraw) {
    constexpr std::uint32_t kWidth = 48;
    constexpr std::uint32_t kHeight = 32;
    GpuTexture view(context());
    ASSERT_TRUE(view.setImage(plainPicture(QColor(200, 40, 40, 200))) && view.create() && view.upload());
    void* viewId = renderer_->addTexture(view.view, view.sampler);
    ASSERT_NE(viewId, nullptr);
    // Two views (one of them inside a window's opaque background) and an overlay across the
    // first one's edge.
    auto frameList = [&](float overlayLeft) {
        auto list = newList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), IM_COL32(90, 90, 90, 160));
        list->AddImage(viewId, ImVec2(3, 4), ImVec2(20, 26));
        list->PushClipRect(ImVec2(24, 2), ImVec2(46, 30));
        list->AddRectFilled(ImVec2(24, 2), ImVec2(46, 30), IM_COL32(30, 30, 60, 255));
        list->AddImage(viewId, ImVec2(27, 6), ImVec2(44, 20));
        list->PopClipRect();
        list->AddRectFilled(ImVec2(overlayLeft, 10), ImVec2(overlayLeft + 10, 16), IM_COL32(0, 255, 0, 128));
        return list;
    };
    KeptTarget target(context(), kWidth, kHeight);
    ASSERT_TRUE(target.created);

    struct Step {
        const char* name;
        QColor viewColour;
        float overlayLeft;
        std::size_t rects; // drawn into the acquired image; 0: the kept image was drawn
    };
    const Step steps[] = {
        {"the first frame", QColor(200, 40, 40, 200), 14.0f, 0},
        {"the views changed", QColor(20, 220, 60, 200), 14.0f, 2},
        {"the views changed again", QColor(250, 250, 10, 200), 14.0f, 2},
        {"the overlay moved", QColor(50, 150, 250, 200), 8.0f, 0},
        {"the views changed after a whole redraw", QColor(120, 0, 240, 200), 8.0f, 2},
        {"and again", QColor(10, 100, 100, 200), 8.0f, 2},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(view.setImage(plainPicture(step.viewColour)) && view.upload()) << step.name;
        auto list = frameList(step.overlayLeft);
        const DrawData data({list.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
        std::size_t copies = 0;
        const std::vector<std::uint8_t> shown = target.presented(*renderer_, &data.data, &copies);
        EXPECT_EQ(renderer_->lastRedrawRects(), step.rects) << step.name;
        EXPECT_EQ(copies > 0, step.rects > 0) << step.name;
        const std::vector<std::uint8_t> whole = render(data, kWidth, kHeight, UiRenderer::kClearColour);
        ASSERT_EQ(shown.size(), whole.size()) << step.name;
        expectSamePicture(shown, whole, kWidth, kHeight, step.name, "a whole redraw");
    }
    renderer_->removeTexture(viewId);
    view.destroy();
}

// A picture of distinct texels, as a view's image: opaque, or with some texels half
// transparent.
QImage noisyPicture(int width, int height, std::uint32_t seed, bool opaque = true) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int alpha = opaque || (x + y) % 3 != 0 ? 255 : 120;
            picture.setPixelColor(x, y, QColor(int(state >> 24), int(state >> 16 & 0xFF), int(state >> 8 & 0xFF), alpha));
        }
    return picture;
}

// A view's image the window samples, which transfers may read, with the opaqueness it reports;
// in either 8-bit channel order, holding the picture's colours.
struct ViewPicture {
    ViewPicture(VulkanContext& context, const QImage& picture, bool reportsOpaque,
                VkFormat format = VK_FORMAT_R8G8B8A8_UNORM)
        : texture(context), opaque(reportsOpaque) {
        texture.imageInfo.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        texture.imageInfo.format = texture.viewInfo.format = format;
        // The texture uploads the picture's RGBA bytes: red and blue swapped, they are its BGRA bytes.
        const QImage bytes = format == VK_FORMAT_B8G8R8A8_UNORM ? picture.rgbSwapped() : picture;
        created = texture.setImage(bytes) && texture.create() && texture.upload();
    }
    ~ViewPicture() { texture.destroy(); }
    TextureImage source() const {
        TextureImage image;
        image.image = texture.image;
        image.format = texture.imageInfo.format;
        image.extent = {texture.imageInfo.extent.width, texture.imageInfo.extent.height};
        image.opaque = [this] { return opaque; };
        return image;
    }
    GpuTexture texture;
    bool opaque;
    bool created = false;
};

// A view's image drawn as the window draws it (a panel under it, an overlay across its edge)
// into a target of either 8-bit channel order, from an image of either, is blitted exactly
// where its draw would copy each texel unchanged, copied as it is when both have one format,
// and the picture comes out as the draw's, byte for byte; every other draw of it stays a draw.
TEST_F(UiRendererTest, AViewsImageShownTexelForTexelIsBlittedAndMatchesItsDraw) {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 48;
    constexpr int kImageWidth = 40, kImageHeight = 30;
    struct Case {
        const char* name;
        ImVec2 scale;        // framebuffer scale; the display is the target over it
        ImVec2 p0, p1;       // the image's corners (display)
        ImVec2 uv0, uv1;
        ImU32 tint;
        ImVec4 clip;         // the image's clip rectangle (display)
        bool opaque;         // what the image reports, and whether it is
        bool blitted;
    };
    const float w = kImageWidth, h = kImageHeight;
    const ImVec4 all(-100, -100, 200, 200);
    const Case cases[] = {
        {"shown whole at whole pixels", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, 0xFFFFFFFFu, all, true, true},
        {"its top-left part, as a view smaller than its image", {1, 1}, {3, 2}, {27, 22}, {0, 0}, {24 / w, 20 / h}, 0xFFFFFFFFu, all, true, true},
        {"a part from inside it", {1, 1}, {30, 10}, {54, 30}, {8 / w, 5 / h}, {32 / w, 25 / h}, 0xFFFFFFFFu, all, true, true},
        {"clipped by a window's edge", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, 0xFFFFFFFFu, {10, 8, 30, 25}, true, true},
        {"clipped between pixels", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, 0xFFFFFFFFu, {10.5f, 8.25f, 30.7f, 25.5f}, true, true},
        {"past the framebuffer's corner", {1, 1}, {40, 30}, {80, 60}, {0, 0}, {1, 1}, 0xFFFFFFFFu, all, true, true},
        {"at a framebuffer scale of 1.5", {1.5f, 1.5f}, {4, 2}, {4 + 20, 2 + 14}, {0, 0}, {30 / w, 21 / h}, 0xFFFFFFFFu, all, true, true},
        {"dimmed, as an inactive view", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 171), all, true, false},
        {"tinted", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, IM_COL32(255, 254, 255, 255), all, true, false},
        {"half a pixel off", {1, 1}, {5.5f, 4}, {45.5f, 34}, {0, 0}, {1, 1}, 0xFFFFFFFFu, all, true, false},
        {"half a pixel off at a framebuffer scale of 1.5", {1.5f, 1.5f}, {3, 2}, {23, 22}, {0, 0}, {30 / w, 30 / h}, 0xFFFFFFFFu, all, true, false},
        {"stretched", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {0.5f, 1}, 0xFFFFFFFFu, all, true, false},
        {"mirrored", {1, 1}, {5, 4}, {45, 34}, {1, 0}, {0, 1}, 0xFFFFFFFFu, all, true, false},
        {"off by a part of a texel", {1, 1}, {5, 4}, {45, 34}, {0.3f / w, 0}, {1 + 0.3f / w, 1}, 0xFFFFFFFFu, all, true, false},
        {"not opaque", {1, 1}, {5, 4}, {45, 34}, {0, 0}, {1, 1}, 0xFFFFFFFFu, all, false, false},
    };
    const auto order = [](VkFormat f) { return f == VK_FORMAT_B8G8R8A8_UNORM ? "BGRA" : "RGBA"; };
    for (const VkFormat format : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
        UiRenderer renderer(context());
        ASSERT_TRUE(renderer.initialize(format, 1));
        ASSERT_TRUE(renderer.uploadFontAtlas(*ImGui::GetIO().Fonts));
        // The draws of the image in one channel order, which the other's must match.
        std::vector<std::vector<std::uint8_t>> drawnBefore(std::size(cases));
        for (const VkFormat imageFormat : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string name =
                std::string(c.name) + " (" + order(imageFormat) + " image, " + order(format) + " target)";
            ViewPicture picture(context(), noisyPicture(kImageWidth, kImageHeight, 7, c.opaque), c.opaque, imageFormat);
            ASSERT_TRUE(picture.created) << name;
            void* id = renderer.addTexture(picture.texture.view, picture.texture.sampler, TextureContent::Changing,
                                           picture.source());
            ASSERT_NE(id, nullptr) << name;
            auto list = newList();
            list->AddRectFilled(ImVec2(0, 0), ImVec2(60, 44), IM_COL32(40, 60, 200, 255));
            list->PushClipRect(ImVec2(c.clip.x, c.clip.y), ImVec2(c.clip.z, c.clip.w));
            list->AddImage(id, c.p0, c.p1, c.uv0, c.uv1, c.tint);
            list->PopClipRect();
            list->AddRectFilled(ImVec2(2, 12), ImVec2(20, 18), IM_COL32(250, 200, 0, 140));
            const DrawData data({list.get()}, ImVec2(0, 0), ImVec2(kWidth / c.scale.x, kHeight / c.scale.y), c.scale);
            const std::vector<std::uint8_t> drawn = drawInto(context(), renderer, data, format, kWidth, kHeight, false);
            EXPECT_EQ(renderer.lastBlittedDraws(), 0u) << name;
            const std::vector<std::uint8_t> shown = drawInto(context(), renderer, data, format, kWidth, kHeight, true);
            EXPECT_EQ(renderer.lastBlittedDraws(), c.blitted ? 1u : 0u) << name;
            EXPECT_EQ(renderer.lastCopiedDraws(), c.blitted && imageFormat == format ? 1u : 0u) << name;
            ASSERT_EQ(shown.size(), drawn.size()) << name;
            expectSamePicture(shown, drawn, kWidth, kHeight, name, "the draw");
            if (drawnBefore[i].empty()) drawnBefore[i] = drawn;
            else expectSamePicture(drawn, drawnBefore[i], kWidth, kHeight, name, "the other channel order's draw");
            renderer.removeTexture(id);
        }
        renderer.shutdown();
    }
    ASSERT_TRUE(renderer_->uploadFontAtlas(*ImGui::GetIO().Fonts));
}

// Frames that draw only the views again blit the views' images shown texel for texel, into
// the acquired image as into the kept one, and each presents what a whole redraw draws.
TEST_F(UiRendererTest, APictureDrawnInPartsBlitsItsViewsAndMatchesAWholeRedraw) {
    constexpr std::uint32_t kWidth = 48;
    constexpr std::uint32_t kHeight = 32;
    ViewPicture view(context(), noisyPicture(17, 22, 1), true);
    ASSERT_TRUE(view.created);
    void* viewId = renderer_->addTexture(view.texture.view, view.texture.sampler, TextureContent::Changing, view.source());
    ASSERT_NE(viewId, nullptr);
    // The whole image, and its top part inside a window's opaque background; an overlay
    // across the first one's edge.
    auto frameList = [&](float overlayLeft) {
        auto list = newList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(48, 32), IM_COL32(90, 90, 90, 160));
        list->AddImage(viewId, ImVec2(3, 4), ImVec2(20, 26));
        list->PushClipRect(ImVec2(24, 2), ImVec2(46, 30));
        list->AddRectFilled(ImVec2(24, 2), ImVec2(46, 30), IM_COL32(30, 30, 60, 255));
        list->AddImage(viewId, ImVec2(27, 6), ImVec2(44, 20), ImVec2(0, 0), ImVec2(1, 14.0f / 22.0f));
        list->PopClipRect();
        list->AddRectFilled(ImVec2(overlayLeft, 10), ImVec2(overlayLeft + 10, 16), IM_COL32(0, 255, 0, 128));
        return list;
    };
    KeptTarget target(context(), kWidth, kHeight);
    ASSERT_TRUE(target.created);
    struct Step {
        const char* name;
        std::uint32_t seed;
        float overlayLeft;
        std::size_t rects; // drawn into the acquired image; 0: the kept image was drawn
    };
    const Step steps[] = {
        {"the first frame", 1, 14.0f, 0},
        {"the views changed", 2, 14.0f, 2},
        {"the views changed again", 3, 14.0f, 2},
        {"the overlay moved", 4, 8.0f, 0},
        {"the views changed after a whole redraw", 5, 8.0f, 2},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(view.texture.setImage(noisyPicture(17, 22, step.seed)) && view.texture.upload()) << step.name;
        auto list = frameList(step.overlayLeft);
        const DrawData data({list.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
        std::size_t copies = 0;
        const std::vector<std::uint8_t> shown = target.presented(*renderer_, &data.data, &copies, true);
        EXPECT_EQ(renderer_->lastRedrawRects(), step.rects) << step.name;
        EXPECT_EQ(renderer_->lastBlittedDraws(), 2u) << step.name;
        EXPECT_EQ(renderer_->lastCopiedDraws(), 2u) << step.name << ": the image has the target's format";
        // The one inside the window's opaque background is copied in before the drawing.
        EXPECT_EQ(renderer_->lastLeadingCopies(), step.rects > 0 ? 1u : 0u) << step.name;
        const std::vector<std::uint8_t> whole = render(data, kWidth, kHeight, UiRenderer::kClearColour);
        ASSERT_EQ(shown.size(), whole.size()) << step.name;
        expectSamePicture(shown, whole, kWidth, kHeight, step.name, "a whole redraw");
    }
    renderer_->removeTexture(viewId);
}

// A view's image that begins its rectangle's redraw (the first copy of an image after the
// window's opaque background) is copied into the acquired image before the drawing, and the
// frame still presents what a whole redraw does: the background and the draws between it and
// the image (a border along the image's edge, a mark the image hides) around the image, the
// draws after it over it. Rectangles that share pixels, a window that is not opaque and an
// image that is not a copy keep the draw in its place.
TEST_F(UiRendererTest, AViewsImageThatBeginsItsRedrawIsCopiedFirstAndMatchesAWholeRedraw) {
    constexpr std::uint32_t kWidth = 56;
    constexpr std::uint32_t kHeight = 40;
    ViewPicture view(context(), noisyPicture(30, 26, 3), true);
    ASSERT_TRUE(view.created);
    void* viewId = renderer_->addTexture(view.texture.view, view.texture.sampler, TextureContent::Changing, view.source());
    ASSERT_NE(viewId, nullptr);
    struct Case {
        const char* name;
        std::uint8_t windowAlpha; // of the window's background
        bool border;              // thin rectangles along the image's edges, after the background
        bool mark;                // a square under the image, after the background
        ImU32 tint;
        bool second;              // a second view whose rectangle shares pixels with the first
        std::size_t leading;
    };
    const Case cases[] = {
        {"the image right after the background", 255, false, false, 0xFFFFFFFFu, false, 1},
        {"a border and a mark between them", 255, true, true, 0xFFFFFFFFu, false, 1},
        {"a translucent window", 200, true, false, 0xFFFFFFFFu, false, 0},
        {"a tinted image", 255, true, false, IM_COL32(255, 255, 255, 200), false, 0},
        {"two views that share pixels", 255, false, false, 0xFFFFFFFFu, true, 0},
    };
    for (const Case& c : cases) {
        auto frameList = [&](float overlayLeft) {
            auto list = newList();
            list->AddRectFilled(ImVec2(0, 0), ImVec2(56, 40), IM_COL32(90, 90, 90, 160));
            list->PushClipRect(ImVec2(2, 2), ImVec2(50, 38));
            list->AddRectFilled(ImVec2(2, 2), ImVec2(50, 38), IM_COL32(30, 30, 60, c.windowAlpha));
            if (c.border) {
                // As a window's border: thin rectangles on the pixels beside the image.
                list->AddRectFilled(ImVec2(5, 4), ImVec2(36, 5), IM_COL32(250, 250, 250, 255));
                list->AddRectFilled(ImVec2(4, 4), ImVec2(5, 32), IM_COL32(200, 100, 250, 180));
                list->AddRectFilled(ImVec2(35, 5), ImVec2(36, 32), IM_COL32(100, 250, 100, 255));
            }
            if (c.mark) list->AddRectFilled(ImVec2(10, 10), ImVec2(16, 14), IM_COL32(255, 0, 0, 255));
            list->AddImage(viewId, ImVec2(5, 5), ImVec2(35, 31), ImVec2(0, 0), ImVec2(1, 1), c.tint);
            if (c.second) list->AddImage(viewId, ImVec2(30, 8), ImVec2(48, 30), ImVec2(0, 0), ImVec2(18 / 30.0f, 22 / 26.0f));
            list->PopClipRect();
            list->AddRectFilled(ImVec2(overlayLeft, 12), ImVec2(overlayLeft + 12, 18), IM_COL32(0, 255, 0, 128));
            return list;
        };
        KeptTarget target(context(), kWidth, kHeight);
        ASSERT_TRUE(target.created) << c.name;
        const std::uint32_t seeds[] = {1, 2, 3};
        for (std::uint32_t seed : seeds) {
            const std::string name = std::string(c.name) + ", frame " + std::to_string(seed);
            ASSERT_TRUE(view.texture.setImage(noisyPicture(30, 26, seed)) && view.texture.upload()) << name;
            auto list = frameList(1.0f);
            const DrawData data({list.get()}, ImVec2(0, 0), ImVec2(kWidth, kHeight));
            std::size_t copies = 0;
            const std::vector<std::uint8_t> shown = target.presented(*renderer_, &data.data, &copies, true);
            // The first frame draws the whole picture; the later ones only the views.
            EXPECT_EQ(renderer_->lastDrawn(), seed == 1 ? UiRenderer::Drawn::Whole : UiRenderer::Drawn::Rects) << name;
            EXPECT_EQ(renderer_->lastLeadingCopies(), seed == 1 ? 0u : c.leading) << name;
            const std::vector<std::uint8_t> whole = render(data, kWidth, kHeight, UiRenderer::kClearColour);
            ASSERT_EQ(shown.size(), whole.size()) << name;
            expectSamePicture(shown, whole, kWidth, kHeight, name, "a whole redraw");
        }
    }
    renderer_->removeTexture(viewId);
}

// What lies outside the rectangles a frame draws anew: every pixel of the extent is in
// exactly one of those regions or inside a rectangle, and never in both.
TEST(UiRendererRegions, TheUncoveredRegionsTileTheRestOfThePicture) {
    struct Case {
        const char* name;
        std::vector<VkRect2D> rects;
        std::size_t regions;
    };
    const VkExtent2D extent{40, 30};
    const Case cases[] = {
        {"no rectangle", {}, 1},
        {"one inside", {{{10, 8}, {12, 9}}}, 4},
        {"one in a corner", {{{0, 0}, {10, 10}}}, 2},
        {"one over everything", {{{-5, -5}, {60, 60}}}, 0},
        {"one beyond the extent", {{{50, 40}, {5, 5}}}, 1},
        {"one reaching past the right edge", {{{30, 5}, {20, 10}}}, 3},
        {"two side by side", {{{5, 5}, {10, 10}}, {{20, 5}, {10, 10}}}, 5},
        {"two overlapping", {{{5, 5}, {10, 10}}, {{10, 10}, {10, 10}}}, 6},
        {"one inside another", {{{5, 5}, {20, 20}}, {{10, 10}, {5, 5}}}, 4},
        {"an empty one", {{{5, 5}, {0, 10}}}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<VkRect2D> regions = UiRenderer::uncoveredRegions(extent, c.rects);
        EXPECT_EQ(regions.size(), c.regions) << c.name;
        std::vector<int> inRegions(std::size_t(extent.width) * extent.height, 0);
        for (const VkRect2D& region : regions) {
            ASSERT_GT(region.extent.width * region.extent.height, 0u) << c.name;
            ASSERT_GE(region.offset.x, 0) << c.name;
            ASSERT_GE(region.offset.y, 0) << c.name;
            ASSERT_LE(region.offset.x + std::int32_t(region.extent.width), std::int32_t(extent.width)) << c.name;
            ASSERT_LE(region.offset.y + std::int32_t(region.extent.height), std::int32_t(extent.height)) << c.name;
            for (std::uint32_t y = 0; y < region.extent.height; ++y)
                for (std::uint32_t x = 0; x < region.extent.width; ++x)
                    ++inRegions[(region.offset.y + y) * extent.width + region.offset.x + x];
        }
        int wrong = 0;
        for (std::int32_t y = 0; y < std::int32_t(extent.height); ++y)
            for (std::int32_t x = 0; x < std::int32_t(extent.width); ++x) {
                const bool covered = std::any_of(c.rects.begin(), c.rects.end(), [&](const VkRect2D& r) {
                    return x >= r.offset.x && x < r.offset.x + std::int32_t(r.extent.width) && y >= r.offset.y &&
                           y < r.offset.y + std::int32_t(r.extent.height);
                });
                const int expected = covered ? 0 : 1;
                if (inRegions[y * extent.width + x] != expected && ++wrong <= 3)
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is in "
                                  << inRegions[y * extent.width + x] << " regions, expected " << expected;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

} // namespace
