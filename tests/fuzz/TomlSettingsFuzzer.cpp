// One TOML text as each of the program's TOML settings files.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzSupport.h"
#include "environment/BackgroundPresets.h"
#include "environment/FilePreloader.h"
#include "environment/RenderGraphSettings.h"
#include "environment/RendererOptions.h"
#include "environment/SurfacePresets.h"
#include "environment/TomlSettings.h"
#include "environment/UiThemes.h"
#include "environment/VulkanSettings.h"
#include "scene/reference/AtomicData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Must come first: it creates the user folder written to below and points the path registry at
    // the private folders.
    const std::string config = fuzz::privateSettingsFolder();
    // Text that is no valid TOML skips these readers, but still reaches the file readers further
    // down.
    if (const std::optional<toml::table> root = parseTomlText(fuzz::text(data, size))) {
        SurfacePresets surfaces;
        surfaces.readEntries(*root, "Surfaces.toml", 2);
        BackgroundPresets backgrounds;
        // With the built-in entries added first, the input's entries meet a list that is already
        // filled.
        backgrounds.addBuiltins();
        backgrounds.readEntries(*root, "Backgrounds.toml", 2);
        VulkanSettings vulkan;
        vulkan.visit(*root);
    }
    // The readers that take their file by name from the settings folder.
    fuzz::writeFile("user/Themes.toml", data, size);
    FilePreloader preloader;
    UiThemeList themes;
    themes.load((fuzz::privateFolder() / "user/Themes.toml").string(), preloader);
    themes.select("DefaultDark");
    const std::string renderer = config + "Renderer.toml";
    const std::string radii = config + "Radii.toml";
    // The folder lasts for the whole process, so the copy from the previous input is still there;
    // without overwrite_existing, copy_file would throw on the second input.
    std::filesystem::copy_file(fuzz::privateFolder() / "user/Themes.toml", renderer,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fuzz::privateFolder() / "user/Themes.toml", radii,
                               std::filesystem::copy_options::overwrite_existing);
    RendererOptions options;
    RenderGraphSettings graph;
    // Neither this load nor the next is given a path, so both copies must be in the settings
    // folder by now.
    graph.load(options);
    AtomicData::instance().load();
    return 0;
}
