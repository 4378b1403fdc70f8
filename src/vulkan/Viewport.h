#pragma once

#include "vulkan/GpuBuffer.h"
#include "vulkan/ViewResources.h"

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

class GpuImage;
class Structure;
struct SceneChange;
class VulkanContext;

// The per-view words that the viewport window and the recording read and write; the
// final image pass pushes the whole block (112 bytes, little-endian).
struct ViewState {
    static constexpr std::size_t kWords = 28;
    // 1 while the Select Objects tool's rubber band shows; its left, top, right and bottom
    // (image pixels) follow.
    static constexpr std::size_t kRectangleShownWord = 8;
    static constexpr std::size_t kRectangleWord = 9;
    // 1 when the final pass filters with FXAA.
    static constexpr std::size_t kFxaaWord = 22;
    std::array<std::uint32_t, kWords> words{};

    ViewState();
    float getFloat(std::size_t word) const {
        float value;
        std::memcpy(&value, &words[word], sizeof(value));
        return value;
    }
    void setFloat(std::size_t word, float value) { std::memcpy(&words[word], &value, sizeof(value)); }
    std::int32_t getInt(std::size_t word) const { return static_cast<std::int32_t>(words[word]); }
    void setInt(std::size_t word, std::int32_t value) { words[word] = static_cast<std::uint32_t>(value); }
    // Words 23-27: maximum span, minimum reduction, reduction multiplier, minimum and maximum luma.
    void setAntiAliasing(const std::array<float, 5>& values);
};
static_assert(sizeof(ViewState) == 112);

// What the render-data side keeps per view (instance buffers, per-kind render data,
// the pick buffer); built by the render-data preparation and absent until then.
class ViewportRenderData {
public:
    virtual ~ViewportRenderData() = default;
    virtual bool build() = 0;
    virtual void uploadResults() = 0;
    virtual void waitIdle() = 0;
    virtual void release() = 0;
    virtual void setStructure(const std::weak_ptr<Structure>& structure) = 0;
    // Queues the render list's job; false when it has none or it is already busy.
    virtual bool startJob(std::uint16_t listId) = 0;
    // Takes the shown structure's document change, noted at steady seconds `takenAt`: the
    // lists that read it start again, the others keep their records.
    virtual void applyChange(const SceneChange& change, double takenAt);
    // After the frame's document changes were applied: the per-view data that follows
    // the structure directly (its lights); true when any of it changed, so the view is
    // drawn again. Locks: the caller holds no structure lock.
    virtual bool updateViewData() { return false; }
};

// The format of a view's image shown in a window of windowFormat: the window's own where it is
// B8G8R8A8_UNORM and its features (optimal tiling) let the final pass write it from a program
// that names no format (writesWithoutFormat), the interface sample and filter it, a rendering
// scope clear it and a transfer read it, so that the interface copies the image into the
// window's as it is; R8G8B8A8_UNORM everywhere else. Both hold the same 8-bit colours.
VkFormat viewImageFormatFor(VkFormat windowFormat, VkFormatFeatureFlags2 windowFormatFeatures,
                            bool writesWithoutFormat);

// The GPU-side view of one structure: its output images, its extents and its view words.
class Viewport {
public:
    static constexpr std::uint32_t kPreviewSize = 256;
    static constexpr std::size_t kLightBlockBytes = 1544;

    Viewport(VulkanContext* context, std::int32_t id);
    ~Viewport();
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    bool initialize();
    void ensureImages();
    bool createResources();
    void commitRenderData();
    bool resizeTargets();
    void releaseTargets();
    void release();

    // Deferred -> Wanted; with `retry` also Failed -> Wanted. Any thread.
    void requestResources(bool retry = false);
    ViewResources resourceState() const { return resources_.load(std::memory_order_acquire); }
    void setResourceState(ViewResources state) { resources_.store(state, std::memory_order_release); }

    void setStructure(const std::weak_ptr<Structure>& shown);
    std::weak_ptr<Structure> structure() const { return structure_; }
    void setRenderData(std::unique_ptr<ViewportRenderData> data) { renderData = std::move(data); }
    // For a new or re-made colour image, until the renderer's first recording writes it:
    // fills it with the registry's background colour of the structure and leaves it
    // shader-read-only, so the window never samples undefined contents.
    bool clearToBackground();

    // Asks the owner which structure this viewport shows once its resources exist
    // (the binding's structure), and to redraw it.
    std::function<void(Viewport&)> onResourcesCreated;

    VulkanContext* context;
    std::int32_t id;
    ViewState viewState;
    std::unique_ptr<ViewportRenderData> renderData;
    BlockBuffer lightBuffer;
    std::weak_ptr<GpuImage> colourImage;
    void* colourTextureId = nullptr;
    std::weak_ptr<GpuImage> previewImage;
    void* previewTextureId = nullptr;
    double redrawDeadline = 0.0;
    std::array<float, 2> previewExtent{256.0f, 256.0f};
    VkExtent2D extent{0, 0};
    VkExtent2D committedExtent{0, 0};
    VkExtent2D requestedExtent{0, 0};
    // The extent the colour image was last drawn at: the part of it the window shows.
    VkExtent2D presentedExtent{0, 0};
    // 1 while every pixel of the colour image has alpha 1: it was last filled with the
    // background or drawn over a background whose colours have alpha 1 (every pass keeps
    // an opaque background's pixels opaque). The interface may then copy the image where
    // it shows it 1:1. Written by the frame recording, read by the interface's.
    std::atomic<std::uint8_t> opaqueImage{1};
    VkRect2D scissor{{0, 0}, {0, 0}};
    VkViewport viewportRect{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // Used by the viewport window only.
    std::array<float, 2> windowValues{0.0f, 0.0f};
    std::array<std::int32_t, 2> previousPointer{0, 0};
    std::uint8_t windowByte = 1;
    std::uint8_t pointerMoved = 1;
    // The hover pixel the pick of this frame's recording asks for, and the one the pick
    // read back after the last frame is about ({-1, -1}: none yet, or the pointer left).
    // A press waits for the pick of its own pixel: once that pick is read, it becomes the
    // structure's hovered entity, though a button is held (publishPickAt, none: -1).
    std::array<std::int32_t, 2> pickAskedAt{-1, -1};
    std::uint8_t pickAsked = 0;
    std::array<std::int32_t, 2> pickedAt{-1, -1};
    std::array<std::int32_t, 2> publishPickAt{-1, -1};
    // The hover pixel and the structure's hovered and inspected entities the view's image
    // was last drawn with: while they stay, a view drawn on demand needs no new image for
    // them (nor does its pick, which would read the same pixel of the same picture).
    std::array<std::int32_t, 2> drawnPointer{-1, -1};
    std::array<std::uint32_t, 2> drawnHoverAndInspection{0xFFFFFFFFu, 0xFFFFFFFFu};
    // Set once a preview is drawn, cleared when the image is drawn again without one: while
    // set, the preview shows what the image shows and its interval running out draws nothing.
    std::uint8_t previewCurrent = 0;
    // When the preview that began to lag behind the image is drawn at the latest (an edit
    // before then draws the image alone); the program's steady seconds, as redrawDeadline.
    double previewDueAt = 0.0;
    // The frame's choice drew the preview alone (the render thread's own mark).
    std::uint8_t previewOnly = 0;
    // Guards the extents the window hands over against the frame recording.
    std::mutex mutex;
    // The image's top-left corner in window pixels; the selection rectangle (view words
    // 9-12) is kept relative to it once selectionRelative is set.
    std::array<std::int32_t, 2> imageOrigin{0, 0};
    std::uint8_t selectionRelative = 0;

    // The extent rendered at, with its scissor and viewport rectangle.
    void setExtent(VkExtent2D newExtent);

private:
    std::weak_ptr<Structure> structure_;
    std::atomic<ViewResources> resources_{ViewResources::Wanted};
};
