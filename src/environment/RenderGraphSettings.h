#pragma once

#include <cstdint>
#include <mutex>

class RendererOptions;

// The parameters of the screen-space anti-aliasing and ambient-occlusion passes.
struct RenderGraphParameters {
    float fxaaMaxSpan = 8.0f;
    float fxaaLumaMin = 0.0625f;
    float fxaaLumaMax = 0.3333f;
    float fxaaMinReduce = 0.0078125f;
    float fxaaMulReduce = 0.125f;
    float ssaoResolutionScale = 0.8f;
    std::int32_t ssaoSampleCount = 32;
    float ssaoIntensity = 1.0f;
    float ssaoRadius = 2.5f;
    float ssaoBias = 0.035f;
    float ssaoExponent = 1.0f;
    std::int32_t ssaoQuality = 2; // 0 off .. 3 high
    // Set only here; the renderer copies both, then -ssaoBlurFactor, into its occlusion parameters.
    std::int32_t ssaoExtraFirst = 2;
    std::int32_t ssaoExtraSecond = 1;
    float ssaoBlurFactor = 1.5f;
    bool ssaoBlur = true;

    // Sets the quality with its sample count and resolution scale.
    void applyQuality(std::int32_t quality);
};

// Tuning values from "Renderer.toml", the quality from "SSAO"/"Quality" of the settings
// file. The renderer takes a copy per frame (parameters()), so a quality change from
// the menu on the GUI thread never reaches a frame half-written.
class RenderGraphSettings {
public:
    RenderGraphParameters parameters() const;
    // The menu's quality change (0..3): fields and the ambient-occlusion option together.
    void setAmbientOcclusionQuality(std::int32_t quality, RendererOptions& options);

    void load(RendererOptions& options);
    void save() const;

private:
    mutable std::mutex mutex_;
    RenderGraphParameters values_;
};
