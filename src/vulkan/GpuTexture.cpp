/*
 * Holds a picture in CPU memory and makes a sampled GPU image from it. loadImage() or setImage()
 * must supply the picture first; create() then makes image, view and sampler, and upload() copies
 * the pixels through a temporary staging buffer. ensureAndUpload() runs these last two steps as
 * needed. A non-null image handle stands for a complete set of objects, since every failure in
 * create() releases what was made before it.
 */
#include "vulkan/GpuTexture.h"

#include "vulkan/GpuImage.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanFunctions>

// The extent stays 0 by 0 until setImage() fills it in.
GpuTexture::GpuTexture(VulkanContext& context) : GpuBuffer(context) {
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {0, 0, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // A temporary GpuImage lends its sampler record. initDefaults() makes no Vulkan object, so
    // nothing has to be destroyed, but it does ask the context for its present extent.
    GpuImage defaults(context, false);
    defaults.initDefaults();
    samplerInfo = defaults.samplerInfo;
}

// A file that cannot be read gives a null QImage, which setImage() refuses; the previous picture
// and extent then stay.
bool GpuTexture::loadImage(const std::string& path) {
    if (path.empty()) return false;
    QImage image(QString::fromStdString(path));
    return setImage(image);
}

// Changes only the CPU side. A texture that already has an image needs create() again, because the
// image's size is fixed when it is made.
bool GpuTexture::setImage(const QImage& image) {
    if (image.isNull() || std::min(image.width(), image.height()) <= 0) return false;
    // Four bytes per pixel in R, G, B, A order, matching the R8G8B8A8_UNORM of the image and view.
    picture_ = image.convertToFormat(QImage::Format_RGBA8888);
    // A picture already in the format comes back shared, and one made over the caller's
    // bytes would keep pointing at them after the caller freed them: the texture owns a copy.
    if (picture_.constBits() == image.constBits()) picture_ = image.copy();
    imageInfo.extent = {static_cast<std::uint32_t>(picture_.width()), static_cast<std::uint32_t>(picture_.height()), 1};
    return true;
}

void GpuTexture::destroyImageObjects() {
    if (sampler) {
        if (QVulkanDeviceFunctions* f = context_.device().functions())
            f->vkDestroySampler(context_.device().device(), sampler, nullptr);
        sampler = VK_NULL_HANDLE;
    }
    context_.allocator().destroyImage(view, image, allocation);
    // create() and ensureAndUpload() test this handle to learn whether the objects exist.
    image = VK_NULL_HANDLE;
}

// Replaces the base version, as the texture's memory belongs to an image and not to a buffer. The
// picture is kept, so create() can build the texture again.
void GpuTexture::destroy() { destroyImageObjects(); }

// Existing objects are released first, so a failure, including a missing picture, leaves the
// texture without an image.
bool GpuTexture::create() {
    if (image) destroyImageObjects();
    setProperty(BufferProperty::PreferDeviceMemory,
                context_.capabilities().contains(DeviceCapability::DedicatedDeviceMemory));
    if (picture_.sizeInBytes() == 0) return false;
    VmaAllocationCreateInfo policy{};
    // The choice affects only where the image's memory lies. Pixels go through the staging buffer
    // in both cases, because an optimally tiled image has no row layout the CPU could write.
    if (has(BufferProperty::PreferDeviceMemory)) {
        policy.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        setProperty(BufferProperty::HostVisible, false);
    } else {
        policy.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        policy.usage = VMA_MEMORY_USAGE_AUTO;
        setProperty(BufferProperty::HostVisible, true);
    }
    policy.priority = 1.0f;
    allocationInfo = policy;
    MemoryAllocator& allocator = context_.allocator();
    if (allocator.createImage(imageInfo, allocationInfo, image, allocation) != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
        return false;
    }
    viewInfo.image = image;
    if (allocator.createImageView(viewInfo, nullptr, view) != VK_SUCCESS) {
        // Cleared before the clean-up so that it does not act on a handle left by the failed call.
        view = VK_NULL_HANDLE;
        destroyImageObjects();
        return false;
    }
    VkSamplerCreateInfo fixed{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    fixed.magFilter = VK_FILTER_LINEAR;
    fixed.minFilter = VK_FILTER_LINEAR;
    fixed.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    fixed.addressModeU = fixed.addressModeV = fixed.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    fixed.mipLodBias = 0.0f;
    fixed.anisotropyEnable = VK_FALSE;
    fixed.maxAnisotropy = 1.0f;
    fixed.compareEnable = VK_FALSE;
    fixed.compareOp = VK_COMPARE_OP_ALWAYS;
    fixed.minLod = 0.0f;
    fixed.maxLod = 1000.0f;
    fixed.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    fixed.unnormalizedCoordinates = VK_FALSE;
    if (createSampler(context_, fixed, sampler) != VK_SUCCESS) {
        destroyImageObjects();
        return false;
    }
    queryMemoryProperties();
    // A new image has undefined contents, whatever was uploaded to the one before it.
    needsUpload = true;
    return true;
}

// When an upload fails the image remains, so the next call goes straight to the upload again.
bool GpuTexture::ensureAndUpload() {
    if (!image && !create()) return false;
    if (needsUpload) return upload();
    return true;
}

// Blocks until the copy has been submitted and waited for. It needs both a picture and an image,
// and returns false without either.
bool GpuTexture::upload() {
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(picture_.sizeInBytes());
    if (bytes == 0 || !image) return false;
    // PreferDeviceMemory is not set on this buffer, so it asks for mapped host memory. A 640 by
    // 480 picture takes 640 * 480 * 4 = 1228800 bytes.
    VectorGpuBuffer<std::uint8_t> staging(context_, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    staging.data.assign(picture_.constBits(), picture_.constBits() + bytes);
    // write() needs the buffer that create() makes; destroy() is called on failure too, as the
    // staging buffer is a local that is about to go.
    if (!staging.create() || !staging.write()) {
        staging.destroy();
        return false;
    }
    const VkImage target = image;
    const VkExtent3D extent = imageInfo.extent;
    // QImage rows may be padded; RGBA8888 rows of 4-byte pixels never are, but say so anyway.
    const std::uint32_t rowLength = static_cast<std::uint32_t>(picture_.bytesPerLine() / 4);
    const bool ok = context_.submitAndWait([&](VkCommandBuffer& cb) {
        const DeviceFunctionTable& table = context_.device().table();
        VkBufferMemoryBarrier2 bufferBarrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        // Covers both ways the staging bytes may have been written, a host memory copy or a
        // transfer command, before the copy reads them.
        bufferBarrier.srcStageMask = VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        bufferBarrier.srcAccessMask = VK_ACCESS_2_HOST_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
        bufferBarrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        bufferBarrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
        bufferBarrier.srcQueueFamilyIndex = bufferBarrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        bufferBarrier.buffer = staging.buffer;
        bufferBarrier.size = VK_WHOLE_SIZE;
        VkImageMemoryBarrier2 imageBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        // Waits for no earlier work on the image, so commands still using it must have finished
        // before an upload.
        imageBarrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
        imageBarrier.srcAccessMask = VK_ACCESS_2_NONE;
        imageBarrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        imageBarrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        // UNDEFINED lets the old contents be dropped, which is fine because the copy overwrites
        // the whole extent.
        imageBarrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        imageBarrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        imageBarrier.srcQueueFamilyIndex = imageBarrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        imageBarrier.image = target;
        imageBarrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.bufferMemoryBarrierCount = 1;
        dependency.pBufferMemoryBarriers = &bufferBarrier;
        dependency.imageMemoryBarrierCount = 1;
        dependency.pImageMemoryBarriers = &imageBarrier;
        table.vkCmdPipelineBarrier2(cb, &dependency);

        VkBufferImageCopy region{};
        region.bufferRowLength = rowLength;
        region.bufferImageHeight = extent.height;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = extent;
        context_.device().functions()->vkCmdCopyBufferToImage(cb, staging.buffer, target,
                                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

        // The same record is reused; image, range and queue families carry over. The old layout
        // must be the one the first barrier set.
        imageBarrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        imageBarrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        // Any later stage may sample the texture, so all of them wait for the copy.
        imageBarrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        imageBarrier.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
        imageBarrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        imageBarrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkDependencyInfo second{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        second.imageMemoryBarrierCount = 1;
        second.pImageMemoryBarriers = &imageBarrier;
        table.vkCmdPipelineBarrier2(cb, &second);
    });
    // Must follow the wait, since the copy reads from this buffer.
    staging.destroy();
    return ok;
}
