/*
 * Checks that a texture refuses input that is no picture, and that a paletted file reaches the
 * shader with its colours and orientation intact. The second test writes a small PNG, loads it,
 * creates and uploads the image, then draws it one texel to a pixel and compares the result with
 * the source picture. Loading comes before create(), and create() before upload().
 */
#include "TestPipeline.h"
#include "VulkanTestEnvironment.h"

#include "vulkan/GpuTexture.h"

#include <QImage>
#include <QVulkanFunctions>

#include <filesystem>
#include <fstream>

namespace {

// A 5 x 3 paletted picture whose every pixel has its own colour.
QImage palettedPicture() {
    QImage image(5, 3, QImage::Format_Indexed8);
    image.setColorCount(15);
    // Each channel stays within a byte: entry 0 is (10, 250, 0) and entry 14 is (234, 40, 6).
    // Since no two entries agree, a swapped row, column or channel changes the result.
    for (int i = 0; i < 15; ++i) image.setColor(i, qRgba(10 + 16 * i, 250 - 15 * i, (i * 37) % 256, 255));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.setPixel(x, y, static_cast<uint>(y * 5 + x));
    return image;
}

} // namespace

TEST(GpuTextureTest, LoadingRefusesWhatIsNotAPicture) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    GpuTexture texture(*device.context);
    EXPECT_FALSE(texture.loadImage(""));
    EXPECT_FALSE(texture.loadImage("/nonexistent/picture.png"));
    // The stream is a temporary and closes at the end of its statement, so the text is on disk
    // before loadImage() opens the file.
    const std::filesystem::path notPng = std::filesystem::temp_directory_path() / "vx-not-a-picture.png";
    { std::ofstream(notPng) << "plain text"; }
    EXPECT_FALSE(texture.loadImage(notPng.string()));
    std::filesystem::remove(notPng);
    // Qt makes a null picture when either side is zero.
    EXPECT_FALSE(texture.setImage(QImage(0, 4, QImage::Format_RGBA8888)));
    EXPECT_FALSE(texture.create()) << "no picture, no image";
}

// A paletted file arrives as RGBA8888, and the shader sees texel (0, 0) as the
// file's top-left pixel.
TEST(GpuTextureTest, PalettedPictureIsSampledAsTheFileShowsIt) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    const QImage source = palettedPicture();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vx-paletted.png";
    ASSERT_TRUE(source.save(QString::fromStdString(file.string()), "PNG"));

    resetValidationMessages();
    GpuTexture texture(context);
    ASSERT_TRUE(texture.loadImage(file.string()));
    // The texture keeps the decoded picture, so create() and upload() work without the file.
    std::filesystem::remove(file);
    EXPECT_EQ(texture.picture().format(), QImage::Format_RGBA8888);
    // Rows are tightly packed at 4 bytes a pixel, 60 bytes in all.
    EXPECT_EQ(texture.picture().sizeInBytes(), 5 * 3 * 4);
    ASSERT_TRUE(texture.create());
    // Device memory is preferred just where the device has dedicated memory; elsewhere the image
    // has to be host visible.
    EXPECT_EQ(texture.has(BufferProperty::PreferDeviceMemory),
              context.capabilities().contains(DeviceCapability::DedicatedDeviceMemory));
    if (!texture.has(BufferProperty::PreferDeviceMemory)) {
        EXPECT_TRUE(texture.has(BufferProperty::HostVisible));
    }
    ASSERT_TRUE(texture.upload());

    TestPipeline pipeline;
    ASSERT_TRUE(pipeline.create(context, "TestFullscreen.vert", "TestTexelFetch.frag", 0, true));
    // The target has the picture's size, so each pixel shows one texel and exact equality can be
    // asked for.
    const std::vector<std::uint8_t> pixels = renderAndReadBack(context, 5, 3, {{0, 0, 0, 0}}, [&](VkCommandBuffer cb) {
        QVulkanDeviceFunctions* f = context.device().functions();
        f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        // The descriptor is pushed straight into the command buffer, without a pool or a set. The
        // layout named here has to be the one the image is in when the draw reads it.
        VkDescriptorImageInfo imageInfo{texture.sampler, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &imageInfo;
        context.device().table().vkCmdPushDescriptorSetKHR(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1,
                                                           &write);
        f->vkCmdDraw(cb, 3, 1, 0, 0);
    });
    ASSERT_EQ(pixels.size(), 5u * 3u * 4u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb expected = source.pixel(x, y);
            // Four bytes a pixel, rows from the top: x 3, y 2 starts at byte 52 and holds palette
            // entry 13, which is (218, 55, 225).
            const std::uint8_t* p = &pixels[std::size_t(y * 5 + x) * 4];
            EXPECT_EQ(p[0], qRed(expected)) << x << "," << y;
            EXPECT_EQ(p[1], qGreen(expected)) << x << "," << y;
            EXPECT_EQ(p[2], qBlue(expected)) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    pipeline.destroy(context);
    texture.destroy();
    EXPECT_EQ(texture.image, VK_NULL_HANDLE);
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}
