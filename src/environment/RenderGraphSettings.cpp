/*
 * Combines tuning numbers from a TOML file with an occlusion quality from the settings store into
 * one parameter set. Loading works on a local copy, limits every number read, and publishes the
 * result under the mutex in one assignment. Loading and the quality setter also switch the
 * matching renderer options, after the mutex has been released.
 */
#include "environment/RenderGraphSettings.h"

#include "environment/PathRegistry.h"
#include "environment/RendererOptions.h"
#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"
#include "environment/TomlSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Ties a TOML key to the member it fills, so a new number needs a row here and, to be
// range-checked, one in kLimits.
struct NumberKey {
    const char* key;
    float RenderGraphParameters::*field;
};

constexpr NumberKey kFxaaKeys[] = {
    {"MaxSpan", &RenderGraphParameters::fxaaMaxSpan},     {"LumaMin", &RenderGraphParameters::fxaaLumaMin},
    {"LumaMax", &RenderGraphParameters::fxaaLumaMax},     {"MinReduce", &RenderGraphParameters::fxaaMinReduce},
    {"MulReduce", &RenderGraphParameters::fxaaMulReduce},
};

constexpr NumberKey kSsaoKeys[] = {
    {"Intensity", &RenderGraphParameters::ssaoIntensity}, {"Radius", &RenderGraphParameters::ssaoRadius},
    {"Bias", &RenderGraphParameters::ssaoBias},           {"Exponent", &RenderGraphParameters::ssaoExponent},
    {"BlurSSAOFactor", &RenderGraphParameters::ssaoBlurFactor},
};

struct Limit {
    float RenderGraphParameters::*field;
    float low;
    float high;
    float fallback; // for infinite or NaN values
};

// In checking order.
constexpr Limit kLimits[] = {
    {&RenderGraphParameters::fxaaMaxSpan, 0.001f, 16.0f, 8.0f},
    {&RenderGraphParameters::fxaaLumaMin, 0.0f, 1.0f, 0.0625f},
    {&RenderGraphParameters::fxaaLumaMax, 0.0f, 1.0f, 0.3333f},
    {&RenderGraphParameters::fxaaMinReduce, 0.00001f, 1.0f, 0.0078125f},
    {&RenderGraphParameters::ssaoIntensity, 0.1f, 2.0f, 1.0f},
    {&RenderGraphParameters::ssaoRadius, 0.1f, 10.0f, 2.5f},
    {&RenderGraphParameters::ssaoBias, 0.001f, 1.0f, 0.035f},
    {&RenderGraphParameters::ssaoExponent, 0.5f, 2.0f, 1.0f},
    {&RenderGraphParameters::fxaaMulReduce, 0.0001f, 4.0f, 0.125f},
    {&RenderGraphParameters::ssaoBlurFactor, 0.0f, 8.0f, 1.5f},
};

// value_exact does not convert between types, so both are tried: 8.0 matches the first and 8 the
// second. Strings and booleans give no number.
std::optional<float> numberOf(const toml::node& node) {
    if (auto d = node.value_exact<double>()) return static_cast<float>(*d);
    if (auto i = node.value_exact<std::int64_t>()) return static_cast<float>(*i);
    return std::nullopt;
}

// Unknown keys are ignored, and a value of the wrong type leaves its field unchanged.
void readNumbers(const toml::table& table, const NumberKey* begin, const NumberKey* end, RenderGraphParameters& values) {
    for (const auto& [key, node] : table) {
        const NumberKey* match = std::find_if(begin, end, [name = key.str()](const NumberKey& k) { return name == k.key; });
        if (match == end) continue;
        if (std::optional<float> number = numberOf(node)) values.*(match->field) = *number;
    }
}

} // namespace

// Limits the quality to 0..3 before using it as an index, so 7 acts as 3 and -1 as 0. Quality 2,
// for example, sets 28 samples at full scale.
void RenderGraphParameters::applyQuality(std::int32_t quality) {
    struct Level {
        std::int32_t samples;
        float scale;
    };
    static constexpr Level kLevels[] = {{0, 0.75f}, {20, 0.75f}, {28, 1.0f}, {40, 1.0f}};
    ssaoQuality = std::clamp(quality, 0, 3);
    ssaoSampleCount = kLevels[ssaoQuality].samples;
    ssaoResolutionScale = kLevels[ssaoQuality].scale;
}

RenderGraphParameters RenderGraphSettings::parameters() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// The option follows the limited quality, not the argument, so -1 switches occlusion off. The
// inner block ends before setOption, which takes a different mutex, so the two are never held
// together here.
void RenderGraphSettings::setAmbientOcclusionQuality(std::int32_t quality, RendererOptions& options) {
    std::int32_t applied = 0;
    {
        std::lock_guard lock(mutex_);
        values_.applyQuality(quality);
        applied = values_.ssaoQuality;
    }
    options.setOption(RendererOption::AmbientOcclusion, applied != 0);
}

void RenderGraphSettings::load(RendererOptions& options) {
    std::string path = "Renderer.toml";
    if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, DirectoryLocation::UserThenProgram) != 0) {
        logAppWarning(fmt::format("TOML-based Rendergraph settings file ({:s}) could not be found!", "Renderer.toml"));
        // Leaving here, or after a failed parse below, keeps the current parameters, does not read
        // the stored quality and leaves both occlusion options as they were.
        return;
    }
    const std::optional<toml::table> root = parseTomlFile(path);
    if (!root) {
        logAppWarning(fmt::format("TOML-based Rendergraph settings file ({:s}) could not be parsed!", path));
        return;
    }

    // Starts from the current values, so a key missing from the file keeps what is in force rather
    // than going back to its default.
    RenderGraphParameters values = parameters();
    if (const toml::table* fxaa = root->at_path("Vexoral.FXAA").as_table())
        readNumbers(*fxaa, std::begin(kFxaaKeys), std::end(kFxaaKeys), values);
    if (const toml::table* ssao = root->at_path("Vexoral.SSAO").as_table()) {
        readNumbers(*ssao, std::begin(kSsaoKeys), std::end(kSsaoKeys), values);
        // Blur may be a boolean or an integer, where any value but 0 means on. Other types leave
        // it unchanged.
        if (const toml::node* blur = ssao->get("Blur")) {
            if (auto b = blur->value_exact<bool>())
                values.ssaoBlur = *b;
            else if (auto i = blur->value_exact<std::int64_t>())
                values.ssaoBlur = *i != 0;
        }
    }
    for (const Limit& limit : kLimits) {
        float& v = values.*(limit.field);
        // Must come before the clamp: comparisons with NaN are false, so clamp would let it
        // through. An infinite value takes the fallback too, not the nearest limit.
        if (!std::isfinite(v)) v = limit.fallback;
        v = std::clamp(v, limit.low, limit.high);
    }
    const auto stored = static_cast<std::uint32_t>(SettingsStore::instance().readInt("SSAO", "Quality", 2));
    // The unsigned comparison turns a negative stored value into a large one, so -1 ends as 3,
    // just as 9 does.
    values.applyQuality(static_cast<std::int32_t>(std::min<std::uint32_t>(stored, 3)));
    {
        std::lock_guard lock(mutex_);
        values_ = values;
    }
    options.setOption(RendererOption::AmbientOcclusion, values.ssaoQuality != 0);
    options.setOption(RendererOption::AmbientOcclusionBlur, values.ssaoBlur);
}

// Only the quality is written back; the tuning numbers are never saved from here.
void RenderGraphSettings::save() const {
    SettingsStore::instance().writeValue("SSAO", "Quality", parameters().ssaoQuality);
}
