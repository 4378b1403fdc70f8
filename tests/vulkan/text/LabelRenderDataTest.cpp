/*
 * Checks that a per-frame update turns the scene's labels into draw data: it must tell whether
 * anything changed, sort the labels into on-screen, opaque and translucent lists, and count one id
 * record for each label that has an entry. Labels are created through the scene's label manager,
 * edited with setLabel, and the entity lists are rebuilt before update reads them. The second test
 * makes the allocator refuse buffers to follow the retry and failure path. Both work with real
 * Roboto fonts and skip themselves when those are not installed.
 */
#include "../VulkanTestEnvironment.h"

#include "scene/EntityListCache.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/renderdata/GpuRenderDataTestSupport.h"
#include "vulkan/text/FontManager.h"
#include "vulkan/text/LabelRenderData.h"

#include <algorithm>
#include <filesystem>

namespace {

// Text and font are written in place, while the alpha goes through patch, which also fires the
// registry's update signal for the colour. The mutex is held across all three writes, so whoever
// else locks it sees the edit whole.
void setLabel(Structure& s, std::uint32_t id, const std::string& text, const std::string& font, float alpha) {
    std::unique_lock lock(s.registryMutex);
    s.registry.get<Scene::LabelDataComponent>(toEntity(id)).text = text;
    s.registry.get<Scene::LabelDataComponent>(toEntity(id)).font = font;
    s.registry.patch<Scene::ColorComponent>(toEntity(id), [&](auto& c) { c.value[3] = alpha; });
}

}  // namespace

TEST(LabelRenderDataTest, UpdateReportsEveryChangeAndKeepsListsByCategoryAndFont) {
    const std::string folder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
    if (!std::filesystem::exists(folder + "/Roboto-Bold.ttf")) GTEST_SKIP() << "Roboto not installed";
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    FontManager fonts(*device.context, {folder}, "");
    ASSERT_TRUE(fonts.resetToDefault());
    auto s = scenetest::emptyStructure();
    LabelRenderData labels(*device.context);

    s->entityLists.rebuildEntityLists();
    EXPECT_FALSE(labels.update(*s, fonts)) << "no labels, nothing changed";
    EXPECT_EQ(labels.idCount, 0u);
    EXPECT_TRUE(labels.uploadsOk);

    // The label created with 0 must land in the on-screen list in spite of its alpha of 0.5; the
    // others are split by their alpha of 1 or 0.5.
    const std::uint32_t onScreen = s->labelManager.create(0).entity;
    const std::uint32_t opaque = s->labelManager.create(1).entity;
    const std::uint32_t translucent = s->labelManager.create(2).entity;
    const std::uint32_t opaqueRegular = s->labelManager.create(1).entity;
    setLabel(*s, onScreen, "Test", "Roboto Bold", 0.5f);
    setLabel(*s, opaque, "A", "Roboto Bold", 1.0f);
    setLabel(*s, translucent, "B", "Roboto Bold", 0.5f);
    setLabel(*s, opaqueRegular, "C", "Roboto", 1.0f);
    s->entityLists.rebuildEntityLists();
    // Only creations, no removal: still a change.
    EXPECT_TRUE(labels.update(*s, fonts));
    EXPECT_TRUE(labels.uploadsOk);
    EXPECT_EQ(labels.onScreenLabels, std::vector<std::uint32_t>{onScreen});
    EXPECT_EQ(labels.opaqueLabels, (std::vector<std::uint32_t>{opaqueRegular, opaque})) << "shorter font name first";
    EXPECT_EQ(labels.translucentLabels, std::vector<std::uint32_t>{translucent});
    EXPECT_EQ(fonts.loadedFonts.count("Roboto"), 1u) << "a catalogue font is loaded on first use";
    EXPECT_EQ(labels.idCount, 4u);
    EXPECT_EQ(labels.idPushWords().count, 4u) << "the record count, one id each";
    EXPECT_NE(labels.idPushWords().address, 0u);
    const LabelEntry& entry = labels.entries.at(opaque);
    EXPECT_EQ(entry.vertexOffset, 88u);
    // One glyph makes eight vertices, four for the box and four for the glyph, at 16 bytes each,
    // so the indices start at 88 + 128 = 216.
    EXPECT_EQ(entry.indexOffset, 88u + 16u * 8u);
    EXPECT_NE(entry.buffer->buffer, VK_NULL_HANDLE);

    EXPECT_FALSE(labels.update(*s, fonts)) << "an unchanged frame";
    // Font and alpha are repeated unchanged, which leaves the emptied text as the only difference.
    setLabel(*s, translucent, "", "Roboto Bold", 0.5f);
    EXPECT_TRUE(labels.update(*s, fonts)) << "an emptied text removes its entry";
    EXPECT_EQ(labels.entries.count(translucent), 0u);
    EXPECT_TRUE(labels.translucentLabels.empty());
    EXPECT_EQ(labels.idCount, 3u);
}

// A label buffer the device refuses is tried once more; when that fails too the update says
// so, the failure is logged, and the label is drawn by nothing until it is built again.
TEST(LabelRenderDataTest, RefusedUploadIsRetriedOnceLoggedAndLeavesNoBuffer) {
    const std::string folder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
    if (!std::filesystem::exists(folder + "/Roboto-Bold.ttf")) GTEST_SKIP() << "Roboto not installed";
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    FontManager fonts(*device.context, {folder}, "");
    ASSERT_TRUE(fonts.resetToDefault());
    auto s = scenetest::emptyStructure();
    const std::uint32_t id = s->labelManager.create(1).entity;
    setLabel(*s, id, "Ti", "Roboto Bold", 1.0f);
    s->entityLists.rebuildEntityLists();
    LabelRenderData labels(*device.context);
    struct Case {
        const char* name;
        int refusals;
        bool uploaded;
    };
    // One refusal leaves the retry to succeed; two use up both attempts.
    const Case cases[] = {{"refused once", 1, true}, {"refused twice", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping what the previous case built makes the next update ask for the label's buffer
        // again, although the label itself has not changed.
        labels.release();
        // Counts the buffer requests of this case. With two refusals, requests 1 and 2 fail and
        // request 3, for the id buffer, passes, so the failure reported comes from the label
        // alone.
        int asked = 0;
        // The label's own buffer is made first, the id buffer after it.
        device.context->allocator().refuseBuffer = [&](const VkBufferCreateInfo&) { return ++asked <= c.refusals; };
        gpurenderdata::LogCapture log;
        labels.update(*s, fonts);
        // The callback refers to asked and c, which end with this iteration, so it is removed
        // before a failing assertion can leave the loop.
        device.context->allocator().refuseBuffer = nullptr;
        EXPECT_EQ(labels.uploadsOk, c.uploaded);
        ASSERT_EQ(labels.entries.count(id), 1u) << "the label keeps its entry";
        EXPECT_EQ(labels.entries.at(id).buffer->buffer != VK_NULL_HANDLE, c.uploaded);
        const std::vector<std::string> lines = log.messages();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("Cannot upload the buffer of label") != std::string::npos;
        });
        EXPECT_EQ(logged, !c.uploaded);
    }
    // The last case left the label without a buffer. Its text is still the same, so the rebuild
    // has to be forced.
    labels.forceRebuild = true;
    labels.update(*s, fonts);
    EXPECT_TRUE(labels.uploadsOk);
    EXPECT_NE(labels.entries.at(id).buffer->buffer, VK_NULL_HANDLE) << "built again, uploaded";
}
