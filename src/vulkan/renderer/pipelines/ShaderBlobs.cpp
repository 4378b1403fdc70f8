/*
 * Maps the renderer's blob numbers to built-in shader programs and their stages through one table
 * fixed at compile time. The code and stage lookups share a binary search over that table, while
 * the list of valid numbers is derived from it, so a new program needs one new row and nothing
 * else here. Unknown numbers are not an error: they give empty code or the stage None.
 */
#include "vulkan/renderer/pipelines/ShaderBlobs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The program name is a view of a string literal, so it stays valid for the whole run and rows
// need no storage of their own.
struct Blob {
    std::int32_t number;
    ShaderStage stage;
    std::string_view program; // a name of resources/shaders/renderer/ShaderVariants.cmake
};

// Ascending by number.
constexpr std::array kBlobs{
    Blob{0, ShaderStage::Vertex, "overlay_label.vert"},
    Blob{1, ShaderStage::Fragment, "polyhedron.frag"},
    Blob{2, ShaderStage::Fragment, "scene.frag"},
    Blob{4, ShaderStage::Compute, "occlusion_perspective.comp"},
    Blob{5, ShaderStage::Vertex, "surface.vert"},
    Blob{6, ShaderStage::Vertex, "cylinder.vert"},
    Blob{7, ShaderStage::Compute, "background.comp"},
    Blob{8, ShaderStage::Compute, "culling_lod_orthographic.comp"},
    Blob{9, ShaderStage::Vertex, "label.vert"},
    Blob{10, ShaderStage::Vertex, "surface_f16.vert"},
    Blob{11, ShaderStage::Compute, "surface_generate_f16.comp"},
    Blob{12, ShaderStage::Vertex, "polyhedron.vert"},
    Blob{13, ShaderStage::Compute, "surface_count.comp"},
    Blob{14, ShaderStage::Fragment, "surface_atomic64.frag"},
    Blob{15, ShaderStage::Fragment, "surface.frag"},
    Blob{16, ShaderStage::Vertex, "mesh_f16.vert"},
    Blob{17, ShaderStage::Vertex, "polyhedron_f16.vert"},
    Blob{18, ShaderStage::Fragment, "background.frag"},
    Blob{19, ShaderStage::Compute, "culling.comp"},
    Blob{20, ShaderStage::Fragment, "label_atomic64.frag"},
    Blob{21, ShaderStage::Compute, "final.comp"},
    Blob{22, ShaderStage::Compute, "composite.comp"},
    Blob{23, ShaderStage::Compute, "surface_generate.comp"},
    Blob{24, ShaderStage::Compute, "composite_export.comp"},
    Blob{26, ShaderStage::Fragment, "label.frag"},
    Blob{27, ShaderStage::Vertex, "ellipse.vert"},
    Blob{28, ShaderStage::Vertex, "background.vert"},
    Blob{29, ShaderStage::Compute, "occlusion_orthographic.comp"},
    Blob{30, ShaderStage::Fragment, "axes.frag"},
    Blob{31, ShaderStage::Compute, "occlusion_perspective_f32.comp"},
    Blob{32, ShaderStage::Fragment, "overlay_label.frag"},
    Blob{33, ShaderStage::Vertex, "axes.vert"},
    Blob{34, ShaderStage::Fragment, "polyhedron_atomic64.frag"},
    Blob{35, ShaderStage::Compute, "background_multisample.comp"},
    Blob{37, ShaderStage::Compute, "occlusion_blur.comp"},
    Blob{38, ShaderStage::Vertex, "ellipse_f16.vert"},
    Blob{39, ShaderStage::Compute, "final_export.comp"},
    Blob{40, ShaderStage::Compute, "culling_lod_perspective.comp"},
    Blob{41, ShaderStage::Compute, "occlusion_orthographic_f32.comp"},
    Blob{42, ShaderStage::Fragment, "scene_atomic64.frag"},
    Blob{43, ShaderStage::Vertex, "sphere.vert"},
    Blob{44, ShaderStage::Vertex, "mesh.vert"},
    Blob{45, ShaderStage::Compute, "culling_lod_orthographic_splat.comp"},
    Blob{46, ShaderStage::Compute, "culling_lod_perspective_splat.comp"},
    Blob{47, ShaderStage::Compute, "composite_any_view.comp"},
    Blob{48, ShaderStage::Compute, "final_any_view.comp"},
    Blob{49, ShaderStage::Fragment, "scene_splat_texels.frag"},
};

// Computed from the table during compilation, so the numbers cannot drift from it and inherit its
// ascending order.
constexpr std::array<std::int32_t, kBlobs.size()> kNumbers = [] {
    std::array<std::int32_t, kBlobs.size()> numbers{};
    for (std::size_t i = 0; i < kBlobs.size(); ++i) numbers[i] = kBlobs[i].number;
    return numbers;
}();

// The binary search relies on the ascending order of kBlobs; a row out of place could make its own
// number or others unfindable.
const Blob* findBlob(std::int32_t number) {
    const auto it = std::lower_bound(kBlobs.begin(), kBlobs.end(), number,
                                     [](const Blob& blob, std::int32_t n) { return blob.number < n; });
    // lower_bound stops at the first number not below the wanted one, so the equality test rejects
    // gaps. 25 lands on 26 and gives null, -1 lands on 0 and gives null, and 50 reaches the end.
    return it != kBlobs.end() && it->number == number ? &*it : nullptr;
}

} // namespace

ShaderCode rendererShaderCode(std::int32_t blob) {
    const Blob* found = findBlob(blob);
    // Returning before the name lookup keeps kNoShader and gaps in the numbering from reaching
    // builtInShaderCode.
    if (!found) return ShaderCode{};
    ShaderCode code = builtInShaderCode(found->program);
    // Set after the lookup by name, which knows nothing of blob numbers. The cast loses nothing,
    // since a number found in the table is not negative.
    code.index = static_cast<std::uint32_t>(blob);
    return code;
}

ShaderStage rendererShaderStage(std::int32_t blob) {
    const Blob* found = findBlob(blob);
    // Callers can tell a missing program from a real one by None, as no row of the table carries
    // that stage.
    return found ? found->stage : ShaderStage::None;
}

// The span views a constant with static lifetime, so callers may keep it.
std::span<const std::int32_t> rendererShaderBlobs() { return kNumbers; }
