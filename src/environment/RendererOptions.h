#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

// An on/off option of the renderer and the interface; on while its id is in the set.
enum class RendererOption : std::uint8_t {
    Transparency = 0,
    Lighting = 1,
    FXAA = 2,
    AmbientOcclusion = 3,
    AmbientOcclusionBlur = 4,
    Wireframe = 5,
    FaceCulling = 6,
    Notifications = 7,
    ShowAllStructures = 8,
    DimInactive = 9,
    LOD = 10,
    HorizontalScrolling = 12,
    ReverseDirection = 13,
    RenderOnDemand = 14,
    AdjustCameraOnGrow = 15,
};

// The option set; every access holds optionsMutex (the renderer asks from the render thread).
class RendererOptions {
public:
    RendererOptions() = default;
    RendererOptions(const RendererOptions&) = delete;
    RendererOptions& operator=(const RendererOptions&) = delete;
    virtual ~RendererOptions() = default;

    bool hasOption(RendererOption option) const;
    void setOption(RendererOption option, bool enabled);
    void toggleOption(RendererOption option);
    void clearOptions();

protected:
    std::shared_ptr<std::mutex> optionsMutex = std::make_shared<std::mutex>();
    std::unordered_set<std::uint8_t> enabledOptions; // guarded by optionsMutex
};
