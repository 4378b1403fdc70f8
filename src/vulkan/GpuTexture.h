#pragma once

#include "vulkan/GpuBuffer.h"

#include <QImage>

#include <string>

// A sampled 2D image loaded from an image file and copied to the GPU through a
// staging buffer; it stays in SHADER_READ_ONLY_OPTIMAL afterwards.
class GpuTexture : public GpuBuffer {
public:
    explicit GpuTexture(VulkanContext& context);

    // False for an empty path, an unreadable file or an empty picture.
    bool loadImage(const std::string& path);
    // The same from a picture already in memory; the texture keeps pixels of its own, so
    // the picture may wrap bytes its caller frees afterwards.
    bool setImage(const QImage& image);

    bool create() override;
    void destroy() override;
    bool write() override { return upload(); }
    bool ensureAndUpload() override;
    bool upload();

    const QImage& picture() const { return picture_; }

    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;

private:
    void destroyImageObjects();

    QImage picture_;
};
