/*
 * Checks how RenderGraphSettings turns Renderer.toml and the stored SSAO quality into
 * RenderGraphParameters, and how a load switches the two ambient occlusion options in
 * RendererOptions. Most tests go through loadWith(), which writes a user copy of the file, loads
 * it into a new settings object and hands back the result. The RendererOptions object belongs to
 * the fixture and outlives each of those loads, so a switch seen after one load may stem from an
 * earlier one. The last two tests keep one settings object to cover a missing file, a broken file,
 * and a menu change that is saved.
 */
#include "environment/RenderGraphSettings.h"

#include "environment/RendererOptions.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

class RenderGraphSettingsTest : public SettingsFixture {
protected:
    // The settings object is new on each call, so a key missing from the text shows its default
    // and not the value of the previous call. It dies on return, which is why the parameters are
    // returned by value.
    RenderGraphParameters loadWith(const std::string& text) {
        writeText(userConfig() / "Renderer.toml", text);
        RenderGraphSettings settings;
        settings.load(options);
        return settings.parameters();
    }
    RendererOptions options;
};

TEST_F(RenderGraphSettingsTest, ValuesAreLimitedAndNonFiniteOnesFallBack) {
    struct Case {
        const char* table;
        const char* line;
        float RenderGraphParameters::*field;
        float expected;
    };
    // Finite values stop at the nearest limit: MaxSpan 100 becomes 16 and 0 becomes 0.001. Text,
    // infinities and NaN give the default instead, so LumaMin = -inf ends at 0.0625 and not at a
    // lower limit. 1e300 is finite as a double but too large for a float, and it gives the default
    // 0.035 as well.
    const Case cases[] = {
        {"FXAA", "MaxSpan = 100", &RenderGraphParameters::fxaaMaxSpan, 16.0f},
        {"FXAA", "MaxSpan = 0", &RenderGraphParameters::fxaaMaxSpan, 0.001f},
        {"FXAA", "MaxSpan = 4", &RenderGraphParameters::fxaaMaxSpan, 4.0f},
        {"FXAA", "MaxSpan = \"wide\"", &RenderGraphParameters::fxaaMaxSpan, 8.0f},
        {"FXAA", "MulReduce = 0", &RenderGraphParameters::fxaaMulReduce, 0.0001f},
        {"FXAA", "LumaMin = -inf", &RenderGraphParameters::fxaaLumaMin, 0.0625f},
        {"SSAO", "Radius = inf", &RenderGraphParameters::ssaoRadius, 2.5f},
        {"SSAO", "Bias = nan", &RenderGraphParameters::ssaoBias, 0.035f},
        {"SSAO", "Bias = 1e300", &RenderGraphParameters::ssaoBias, 0.035f},
        {"SSAO", "BlurSSAOFactor = -1", &RenderGraphParameters::ssaoBlurFactor, 0.0f},
        {"SSAO", "BlurSSAOFactor = 20", &RenderGraphParameters::ssaoBlurFactor, 8.0f},
        {"SSAO", "MaxSpan = 2", &RenderGraphParameters::fxaaMaxSpan, 8.0f}, // not a key of this table
    };
    for (const Case& c : cases) {
        const RenderGraphParameters p = loadWith(std::string("[Vexoral.") + c.table + "]\n" + c.line + "\n");
        EXPECT_EQ(p.*(c.field), c.expected) << c.line;
    }
    // Limiting a value or replacing it by its default is silent; no case above may log a warning.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RenderGraphSettingsTest, StoredQualityChoosesSamplesAndScale) {
    struct Case {
        int stored;
        int quality;
        int samples;
        float scale;
    };
    // Stored levels outside 0 to 3 count as 3, on both sides: 7 and -1 each give 40 samples at
    // full scale. Level 0 has no samples and also switches the AmbientOcclusion option off.
    for (const Case& c : {Case{0, 0, 0, 0.75f}, {1, 1, 20, 0.75f}, {2, 2, 28, 1.0f}, {3, 3, 40, 1.0f}, {7, 3, 40, 1.0f},
                          {-1, 3, 40, 1.0f}}) {
        SettingsStore::instance().writeValue("SSAO", "Quality", c.stored);
        // The text may be empty but the file has to exist, because without it the stored quality
        // is not read at all.
        const RenderGraphParameters p = loadWith("");
        EXPECT_EQ(p.ssaoQuality, c.quality) << c.stored;
        EXPECT_EQ(p.ssaoSampleCount, c.samples) << c.stored;
        EXPECT_EQ(p.ssaoResolutionScale, c.scale) << c.stored;
        EXPECT_EQ(options.hasOption(RendererOption::AmbientOcclusion), c.quality != 0) << c.stored;
    }
}

TEST_F(RenderGraphSettingsTest, BlurSwitchesItsOption) {
    loadWith("[Vexoral.SSAO]\nBlur = false\n");
    EXPECT_FALSE(options.hasOption(RendererOption::AmbientOcclusionBlur));
    // The option is still off from the load before, so finding it on shows that a load also
    // switches it on. The text "off" further down is no boolean and does not count as false.
    loadWith("[Vexoral.SSAO]\nBlur = 5\n");
    EXPECT_TRUE(options.hasOption(RendererOption::AmbientOcclusionBlur));
    const RenderGraphParameters p = loadWith("[Vexoral.SSAO]\nBlur = \"off\"\n");
    EXPECT_TRUE(p.ssaoBlur);
    EXPECT_TRUE(options.hasOption(RendererOption::AmbientOcclusionBlur));
}

TEST_F(RenderGraphSettingsTest, WithoutTheFileNothingIsReadAndTheOptionsStayAbsent) {
    SettingsStore::instance().writeValue("SSAO", "Quality", 3);
    RenderGraphSettings settings;
    settings.load(options);
    // These are the values of a newly built object. A load with quality 2 would give 28 samples,
    // so 32 shows that the stored level 3 was not applied and no sample count was chosen.
    EXPECT_EQ(settings.parameters().ssaoQuality, 2);
    EXPECT_EQ(settings.parameters().ssaoSampleCount, 32);
    EXPECT_FALSE(options.hasOption(RendererOption::AmbientOcclusion));
    EXPECT_FALSE(options.hasOption(RendererOption::AmbientOcclusionBlur));
    EXPECT_EQ(warnings(), std::vector<std::string>{"TOML-based Rendergraph settings file (Renderer.toml) could not be found!"});

    // The table header lacks its closing bracket, so the file is found but cannot be parsed. The
    // logs are cleared first because the whole warning list is compared.
    writeText(programConfig() / "Renderer.toml", "[Vexoral.SSAO\n");
    clearLogs();
    settings.load(options);
    EXPECT_EQ(warnings(), std::vector<std::string>{"TOML-based Rendergraph settings file (" +
                                                    canonical(programConfig() / "Renderer.toml") + ") could not be parsed!"});
}

TEST_F(RenderGraphSettingsTest, MenuQualityChangeIsSavedAndBuiltInFileLoads) {
    installProgramConfig("Renderer.toml");
    RenderGraphSettings settings;
    settings.load(options);
    EXPECT_TRUE(warnings().empty());
    const RenderGraphParameters loaded = settings.parameters();
    EXPECT_EQ(loaded.fxaaMaxSpan, 8.0f);
    EXPECT_EQ(loaded.ssaoBlurFactor, 1.5f);
    EXPECT_EQ(loaded.ssaoExtraFirst, 2);
    EXPECT_EQ(loaded.ssaoExtraSecond, 1);
    EXPECT_TRUE(options.hasOption(RendererOption::AmbientOcclusion));

    settings.setAmbientOcclusionQuality(0, options);
    EXPECT_FALSE(options.hasOption(RendererOption::AmbientOcclusion));
    EXPECT_EQ(settings.parameters().ssaoSampleCount, 0);
    settings.save();
    // The fallback 9 is no level that save() could have written here, so reading 0 proves that the
    // key is in the store.
    EXPECT_EQ(SettingsStore::instance().readInt("SSAO", "Quality", 9), 0);
}

} // namespace
