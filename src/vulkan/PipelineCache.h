#pragma once

#include <vulkan/vulkan.h>

#include <string>

class FilePreloader;
class VulkanContext;

// The driver's pipeline cache, kept across runs in "PipelineCache.bin" (the driver's
// bytes exactly; the driver checks and ignores data of another device).
class PipelineCache {
public:
    explicit PipelineCache(VulkanContext& context) : context_(context) {}
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    // Reads the file through the preloader when there is one, else directly. True
    // without a cache when caching is off.
    bool load(FilePreloader* preloader);
    // Writes the cache back (through a temporary file) and destroys it.
    void saveAndDestroy();

    VkPipelineCache handle() const { return cache_; }
    // The options' path, or the user cache folder's file (empty folder: no file).
    std::string filePath() const;

private:
    VulkanContext& context_;
    VkPipelineCache cache_ = VK_NULL_HANDLE;
};
