/*
 * Defines the concrete compute pipelines by what sets them apart: shader blob, workgroup size,
 * push-block size, descriptor bindings and the feature words to specialise for. The constructors
 * only fill these in; the base class compiles the program and one copy for each word when it is
 * created. At a dispatch the caller builds a feature word and the base class looks for a copy with
 * exactly that word, so the lists here decide which dispatches run a reduced program. The
 * functions at the end pick blob numbers by device capability or view format, for use in place of
 * the constructors' numbers.
 */
#include "vulkan/renderer/pipelines/ComputePipelines.h"

#include "vulkan/DeviceCapabilitySet.h"

#include <cstring>

namespace {

constexpr std::array<std::uint32_t, 3> k16x16{16, 16, 1};
constexpr std::array<std::uint32_t, 3> kEffectTile{EffectTiles::kTile, EffectTiles::kTile, 1};

constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

// Nine tightly packed floats, 36 bytes, without the padding of a matrix with four-float columns.
// The offset must leave that much room in the 128 bytes.
void writeIdentity3x3(std::array<std::uint8_t, 128>& data, std::size_t offset) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(data.data() + offset, identity, sizeof(identity));
}

} // namespace

// Byte 12 of the push block starts as one sample in both versions; a multisampled use has to write
// its own count there before dispatching.
BackgroundComputePipeline::BackgroundComputePipeline(VulkanContext& context, bool multisample)
    : ComputePipeline(context, multisample ? 35 : 7, k16x16, 48) {
    pushBeforeDispatch_ = true;
    const std::uint32_t samples = 1;
    std::memcpy(pushData.data() + 12, &samples, sizeof(samples));
}

bool BackgroundComputePipeline::createDescriptorSetLayout() { return replaceSetLayout({{12, kImage}}); }

// Background copies carry no light bits, and listing copies neither light nor output bits. A
// caller has to leave those bits out of its word as well, or the lookup finds no copy and the
// whole program runs.
CompositeComputePipeline::CompositeComputePipeline(VulkanContext& context, std::uint32_t variant)
    : ComputePipeline(context, 22 + 2 * static_cast<std::int32_t>(variant != 0), {8, 8, 1}, kPushBytes) {
    // Plain views, with outlines, with transparent fragments, and with an entity under the
    // pointer or inspected (never in an export), each for a head light or up to three lights,
    // writing target 10 for a filter of the final pass or the output image directly; plain
    // and hovered views with ambient occlusion too, which is on by default.
    const bool onScreen = variant == 0;
    // Off screen the direct copies carry kWritesOutput alone.
    const std::uint32_t direct = kWritesOutput | (onScreen ? kComposedSteps : 0u);
    std::vector<std::uint32_t> features{0, kOutlines, kTransparency};
    if (onScreen)
        features.insert(features.end(), {kHighlights, kOutlines | kHighlights, kTransparency | kHighlights});
    // The lit copies get the occlusion words in addition; `features` stays without them because
    // the background and listing copies below are built from it.
    std::vector<std::uint32_t> litFeatures = features;
    litFeatures.push_back(kOcclusion);
    if (onScreen) litFeatures.push_back(kOcclusion | kHighlights);
    // On screen also target 10 in the direct copies' steps, for the final pass to copy where
    // a gradient background is drawn there first.
    std::vector<std::uint32_t> outputs{0u, direct};
    if (onScreen) outputs.push_back(kComposedSteps);
    // On screen this makes 8 x 3 x 4 = 96 copies, and with 24 background and 6 listing copies 126
    // in all; otherwise 32 + 12 + 3 = 47. Every entry added to one of the lists multiplies the
    // pipelines to compile. The shift binds tighter than the |, so only the light number is moved.
    for (const std::uint32_t f : litFeatures)
        for (const std::uint32_t output : outputs)
            for (const std::uint32_t lights : {kHeadLightOnly, 1u, 2u, 3u})
                variantFeatures_.push_back(f | output | lights << kLightShift);
    // Their background copies, which read entities only to find highlights and outlines, and
    // read target 1 only where a label may have been drawn over the background.
    for (const std::uint32_t f : features)
        for (const std::uint32_t output : {0u, direct})
            for (const std::uint32_t background : {0u, kOwnBackground})
                variantFeatures_.push_back(kBackgroundOnly | f | output | background);
    // Their listing copies, which write nothing.
    for (const std::uint32_t f : features) variantFeatures_.push_back(kListingOnly | f);
}

// Gives the light bits in the form the constructor's words use. Two lights with a nonzero enabled
// value give 2 << kLightShift, which matches a lit copy, while no enabled light gives the
// head-light word whatever the count is. An unknown light state, or more lights than the
// specialised maximum, makes the program take its slots from the block.
std::uint32_t CompositeComputePipeline::lightBits(const std::optional<std::array<std::uint32_t, 2>>& countAndEnabled) {
    if (!countAndEnabled) return kSlotsFromBlock << kLightShift;
    const auto [count, enabled] = *countAndEnabled;
    if (enabled == 0) return kHeadLightOnly << kLightShift;
    return (count <= kMaxSpecialisedLights ? count : kSlotsFromBlock) << kLightShift;
}

// The numbers are those the shader declares, and gaps between them are allowed. A binding changed
// here must change in the shader and in the descriptor writes too.
bool CompositeComputePipeline::createDescriptorSetLayout() {
    return replaceSetLayout({{2, kUniform},
                             {3, kUniform},
                             {4, kUniform},
                             {5, kStorage},
                             {6, kStorage},
                             {7, kStorage},
                             {8, kStorage},
                             {10, kSampled},
                             {11, kSampled},
                             {12, kSampled},
                             {13, kSampled},
                             {14, kSampled},
                             {15, kImage},
                             {20, kImage}});
}

FinalImageComputePipeline::FinalImageComputePipeline(VulkanContext& context, std::uint32_t variant)
    : ComputePipeline(context, variant != 0 ? 39 : 21, kEffectTile, 128) {
    // The word 0 is a copy of its own, with the constant set to 0, whereas the whole program keeps
    // the constant's default. Combinations that are not listed, such as kListing | kPerception,
    // have no copy and run the whole program.
    variantFeatures_ = {0,
                        kMarkingCopy,
                        kListing,
                        kListedFilter,
                        kPixelListing,
                        kListedPixels,
                        kCopyingPixelListing,
                        kPerception,
                        kAntiAliasing | kPerception,
                        kMarkingCopy | kPerception,
                        kListedFilter | kPerception,
                        kListedPixels | kPerception,
                        kCopyingPixelListing | kPerception};
}

// Binding numbers hold for one pipeline only: 15 is a sampled image here and a storage image in
// the composite pipeline.
bool FinalImageComputePipeline::createDescriptorSetLayout() {
    return replaceSetLayout({{3, kUniform},
                             {4, kUniform},
                             {15, kSampled},
                             {16, kSampled},
                             {20, kImage},
                             {21, kImage},
                             {22, kImage},
                             {23, kStorage},
                             {24, kImage}});
}

namespace {
// Only the two splatting programs get copies. For any other blob the list is empty and each
// dispatch uses the whole program.
std::vector<std::uint32_t> cullingCopies(std::int32_t blob) {
    if (blob != kSplatCullingBlobs[0] && blob != kSplatCullingBlobs[1]) return {};
    return {kNoSplatCopy,
            kSplatSpheresCopy,
            kSplatCylindersCopy,
            kTableRowsCopy,
            kSplatSpheresCopy | kSplatWithoutReadCopy,
            kSplatCylindersCopy | kSplatWithoutReadCopy};
}
} // namespace

// Groups run along one axis, 64 invocations each: a width of 1000 with height 1 takes 16 groups.
// The block is not pushed by dispatch(), so the caller pushes it.
CullingComputePipeline::CullingComputePipeline(VulkanContext& context, std::int32_t blob)
    : ComputePipeline(context, blob, {64, 1, 1}, 88) {
    variantFeatures_ = cullingCopies(blob);
}

// The copies depend on the blob, so the list has to follow it. The base method is not virtual: a
// call through a ComputePipeline reference would change the code but leave the old list. Copies
// already compiled stay until the next create().
void CullingComputePipeline::setShaderBlob(std::int32_t blob) {
    ComputePipeline::setShaderBlob(blob);
    variantFeatures_ = cullingCopies(blob);
}

// No program is chosen here; setShaderBlob() has to supply a real blob number before the module is
// created.
AmbientOcclusionComputePipeline::AmbientOcclusionComputePipeline(VulkanContext& context)
    : ComputePipeline(context, -1, kEffectTile, 120) {
    pushBeforeDispatch_ = true;
    writeIdentity3x3(pushData, 0);
    variantFeatures_ = {kMarking, kListed, kListing, kListedPixels, kMarkingOnly, kEyeDepthEdge};
    // Adds one listed-pixels copy for each sample count in kSpecialisedSamples; another count
    // needs a word that is in the list above, or it runs the whole program.
    for (const std::uint32_t samples : kSpecialisedSamples) variantFeatures_.push_back(listedPixelsWord(samples));
}

bool AmbientOcclusionComputePipeline::createDescriptorSetLayout() {
    return replaceSetLayout(
        {{10, kSampled}, {11, kSampled}, {8, kUniform}, {9, kUniform}, {20, kImage}, {21, kImage}, {22, kStorage},
         {23, kImage}});
}

AmbientOcclusionBlurPipeline::AmbientOcclusionBlurPipeline(VulkanContext& context)
    : ComputePipeline(context, 37, {kTileInvocations, 1, 1}, 60) {
    // Both copies include kListed, so a pass over unlisted tiles runs the whole program in either
    // direction.
    variantFeatures_ = {kListed, kListed | kFirstDirection};
}

bool AmbientOcclusionBlurPipeline::createDescriptorSetLayout() {
    return replaceSetLayout({{8, kUniform}, {20, kImage}, {21, kImage}, {22, kStorage}});
}

// The identity at byte 44 fills the last 36 of the 80 pushed bytes, where the surface pass later
// writes its inverse grid matrix. As dispatch() pushes the block itself, the pass only edits
// pushData between its two phases.
SurfaceGeometryComputePipeline::SurfaceGeometryComputePipeline(VulkanContext& context, std::uint32_t variant)
    : ComputePipeline(context, variant != 0 ? 23 : 13, k16x16, 80) {
    pushBeforeDispatch_ = true;
    writeIdentity3x3(pushData, 44);
}

AmbientOcclusionBlobs ambientOcclusionBlobs(const DeviceCapabilitySet& capabilities) {
    if (capabilities.contains(DeviceCapability::IntelFloat16Fix)) return {41, 31};
    return {29, 4};
}

// The first pair equals the blobs that the composite and final-image constructors take for variant
// 0. The comparison is exact, so VK_FORMAT_B8G8R8A8_UNORM and the sRGB formats get the second
// pair.
ViewOutputBlobs viewOutputBlobs(VkFormat viewFormat) {
    if (viewFormat == VK_FORMAT_R8G8B8A8_UNORM) return {22, 21};
    return {47, 48};
}

// Without 16-bit float support this is blob 23, the same number the surface pipeline's constructor
// takes for a nonzero variant.
std::int32_t surfaceGenerateBlob(const DeviceCapabilitySet& capabilities) {
    return capabilities.contains(DeviceCapability::Float16) ? 11 : 23;
}
