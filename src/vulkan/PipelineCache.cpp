/*
 * Seeds the driver's pipeline cache from disk and writes it back before destroying it. load() has
 * to run once the device and its functions exist, and saveAndDestroy() while they still do. A
 * missing or unreadable file only means an empty start, and a failed write only a warning.
 */
#include "vulkan/PipelineCache.h"

#include "environment/FilePreloader.h"
#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "platform/SafeFile.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

#include <filesystem>
#include <system_error>
#include <vector>

// The folder is joined as it is, so it must end in a separator: "/c/" gives
// "/c/PipelineCache.bin".
std::string PipelineCache::filePath() const {
    if (!context_.options().pipelineCachePath.empty()) return context_.options().pipelineCachePath;
    const std::string folder = PathRegistry::instance().directory(DirectoryKind::Cache, DirectoryLocation::User);
    if (folder.empty()) return std::string();
    return folder + "PipelineCache.bin";
}

bool PipelineCache::load(FilePreloader* preloader) {
    cache_ = VK_NULL_HANDLE;
    if (!context_.capabilities().contains(DeviceCapability::PipelineCache)) return true;
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return false;

    std::vector<char> initial;
    const std::string path = filePath();
    std::error_code error;
    // The error_code overload turns an inaccessible path into an empty start instead of an
    // exception.
    if (!path.empty() && std::filesystem::is_regular_file(pathFromUtf8(path), error) && !error) {
        if (preloader) {
            const PreloadedFile& file = preloader->contents(path);
            // The bytes are copied before discard(), after which the reference from contents()
            // should no longer be used.
            if (file.status == PreloadedFile::Read) initial = file.bytes;
            preloader->discard(path);
        } else {
            PreloadedFile file = FilePreloader::readFile(path, &FilePreloader::openFileStream);
            if (file.status == PreloadedFile::Read) initial = std::move(file.bytes);
        }
    }

    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = initial.size();
    info.pInitialData = initial.empty() ? nullptr : initial.data();
    const VkResult result = f->vkCreatePipelineCache(context_.device().device(), &info, nullptr, &cache_);
    if (result != VK_SUCCESS) {
        qCWarning(logCategoryVulkan(), "vkCreatePipelineCache() returned %s", vkResultName(result));
        cache_ = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void PipelineCache::saveAndDestroy() {
    if (!context_.capabilities().contains(DeviceCapability::PipelineCache) || !cache_) return;
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return;
    VkDevice device = context_.device().device();
    std::size_t size = 0;
    const std::string path = filePath();
    // The first call passes no buffer and so asks only for the size. Zero bytes or an empty path
    // means nothing is written, but the cache is still destroyed below.
    if (f->vkGetPipelineCacheData(device, cache_, &size, nullptr) == VK_SUCCESS && size > 0 && !path.empty()) {
        std::vector<char> bytes(size);
        if (f->vkGetPipelineCacheData(device, cache_, &size, bytes.data()) == VK_SUCCESS) {
            // A crash or a full disk while writing must not leave a half-written cache behind.
            std::string error;
            // The second call sets size to the bytes it wrote, so size, not bytes.size(), bounds
            // what is saved.
            if (!Platform::writeFileSafely(pathFromUtf8(path), std::string_view(bytes.data(), size), error))
                qCWarning(logCategoryVulkan(), "The pipeline cache '%s' could not be written: %s", path.c_str(),
                          error.c_str());
        }
    }
    f->vkDestroyPipelineCache(device, cache_, nullptr);
    cache_ = VK_NULL_HANDLE;
}
