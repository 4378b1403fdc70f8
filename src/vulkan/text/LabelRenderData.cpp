/*
 * Keeps the labels of a structure ready for drawing: one GPU buffer per label that has text, one
 * more buffer with the ids of the entries, and three lists of ids split by category. Each update
 * gathers the current ids, drops entries that are no longer among them, then lays out and uploads
 * the labels that are new, changed or forced. The entry map is the shared state: the lists and the
 * id buffer are filled from it. Registry data is copied out under short shared locks, so layout
 * and upload run on plain copies.
 */
#include "vulkan/text/LabelRenderData.h"

#include "environment/Logging.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/text/FontManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <shared_mutex>

namespace {

// Copies the value's bytes as they lie in memory, so T has to be trivially copyable and its layout
// has to match what the GPU reads.
template <typename T> void appendBytes(std::vector<std::uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// The defaults stand for missing components: style 0 puts the label on screen, and alpha 1 counts
// as opaque.
struct LabelState {
    std::string font;
    std::int32_t style = 0;
    float alpha = 1.0f;
};

// Copies the few fields that decide font and category, so the registry lock is gone before fonts
// are loaded or buffers uploaded.
LabelState readState(Structure& structure, std::uint32_t id) {
    LabelState state;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Entity e = toEntity(id);
    if (const auto* data = structure.registry.tryGet<Scene::LabelDataComponent>(e)) state.font = data->font;
    if (const auto* style = structure.registry.tryGet<Scene::UnionStyleComponent>(e)) state.style = style->value;
    if (const auto* color = structure.registry.tryGet<Scene::ColorComponent>(e)) state.alpha = color->value[3];
    return state;
}

}  // namespace

// Alpha matters just for styles 1 and 2: there 1.0 is opaque and 0.99 already translucent, while
// style 0 with alpha 0.5 stays on screen.
LabelCategory labelCategory(std::int32_t style, float alpha) {
    if (style != 1 && style != 2) return LabelCategory::OnScreen;
    return alpha >= 1.0f ? LabelCategory::InStructureOpaque : LabelCategory::InStructureTranslucent;
}

// The limits keep real indices below the restart value of each width. Layouts hold 4 + 4 * quads
// vertices, so 62 glyph quads (252 vertices) still fit 8 bits, and 63 (256 vertices) need 16.
VkIndexType chooseLabelIndexType(std::size_t vertexCount, bool uint8Available) {
    if (uint8Available && vertexCount <= 254) return VK_INDEX_TYPE_UINT8_EXT;
    if (vertexCount <= 65534) return VK_INDEX_TYPE_UINT16;
    return VK_INDEX_TYPE_UINT32;
}

std::vector<std::uint8_t> assembleLabelBuffer(const LabelLayout& layout, VkIndexType indexType) {
    std::vector<std::uint8_t> out;
    const std::size_t width = indexType == VK_INDEX_TYPE_UINT8_EXT ? 1 : indexType == VK_INDEX_TYPE_UINT16 ? 2 : 4;
    out.reserve(kLabelVertexOffset + layout.vertices.size() * sizeof(LabelVertex) + layout.indices.size() * width + 3);
    // One instance, starting at index 0 and vertex 0. The command fills the 20 bytes before
    // kLabelInstanceOffset, and the instance record has to fill the next 68 for the vertices to
    // begin at kLabelVertexOffset.
    VkDrawIndexedIndirectCommand command{static_cast<std::uint32_t>(layout.indices.size()), 1, 0, 0, 0};
    appendBytes(out, command);
    appendBytes(out, layout.instance);
    for (const LabelVertex& v : layout.vertices) appendBytes(out, v);
    // Narrowing keeps the low bits, so kLabelRestartIndex must have them all set to turn into the
    // restart value of the smaller type.
    for (std::uint32_t index : layout.indices) {
        if (width == 1) out.push_back(static_cast<std::uint8_t>(index));
        else if (width == 2) appendBytes(out, static_cast<std::uint16_t>(index));
        else appendBytes(out, index);
    }
    // Rounds up to whole words: 157 bytes become 160, and 160 stay 160.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

LabelRenderData::LabelRenderData(VulkanContext& context) : idBuffer(context), context_(context) {
    entries.max_load_factor(1.0f);
}

LabelRenderData::~LabelRenderData() { release(); }

// Returns the object to its initial state, with forceRebuild set so that the next update starts
// over. It takes no lock, so it must not overlap an update.
void LabelRenderData::release() {
    idBuffer.destroy();
    for (auto& [id, entry] : entries)
        if (entry.buffer) entry.buffer->destroy();
    entries.clear();
    onScreenLabels.clear();
    opaqueLabels.clear();
    translucentLabels.clear();
    idCount = 0;
    forceRebuild = true;
}

std::vector<std::uint32_t> LabelRenderData::gatherLabels(Structure& structure) {
    const EntityList labels = structure.entityLists.copy(&EntityListCache::labels);
    std::vector<std::uint32_t> kept;
    kept.reserve(labels.size());
    for (std::uint32_t id : labels) {
        bool hasText = false;
        {
            // The scope ends the registry lock before the handle is asked about deletion, which
            // keeps the two locks from being held together.
            std::shared_lock lock(structure.registryMutex);
            const auto* data = structure.registry.tryGet<Scene::LabelDataComponent>(toEntity(id));
            hasText = data && !data->text.empty();
        }
        if (hasText && !EntityHandle(&structure, id).isDeleted()) kept.push_back(id);
    }
    return kept;
}

bool LabelRenderData::update(Structure& structure, FontManager& fonts) {
    std::lock_guard lock(*mutex_);
    const std::vector<std::uint32_t> ids = gatherLabels(structure);
    uploadsOk = true;
    // Both results are stored before they are combined; a direct || would skip the build whenever
    // something was removed.
    const bool removed = removeStale(ids);
    const bool built = build(structure, fonts, ids);
    // Cleared after the build, which still has to see it.
    forceRebuild = false;
    return removed || built;
}

bool LabelRenderData::removeStale(const std::vector<std::uint32_t>& ids) {
    // Sorted once: a search through the list per entry is quadratic in the label count.
    std::vector<std::uint32_t> kept = ids;
    std::sort(kept.begin(), kept.end());
    // Ids are collected first because erasing inside the range loop would invalidate its iterator.
    std::vector<std::uint32_t> stale;
    for (const auto& [id, entry] : entries)
        if (!std::binary_search(kept.begin(), kept.end(), id)) stale.push_back(id);
    for (std::uint32_t id : stale) {
        auto it = entries.find(id);
        if (it->second.buffer) it->second.buffer->destroy();
        entries.erase(it);
    }
    return !stale.empty();
}

bool LabelRenderData::upload(GeometryBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
    buffer.setPending(bytes.data(), bytes.size());
    const bool ok = buffer.uploadRetryingOnce();
    // The bytes are the caller's, gone after this call.
    buffer.setPending(nullptr, 0);
    return ok;
}

// Works in three passes: create missing entries, refresh each entry and file it under its
// category, then upload the ids and sort the lists.
bool LabelRenderData::build(Structure& structure, FontManager& fonts, const std::vector<std::uint32_t>& ids) {
    bool changed = false;
    for (std::uint32_t id : ids) {
        if (entries.count(id) != 0) continue;
        LabelEntry entry;
        entry.buffer = std::make_unique<GeometryBuffer>(context_);
        entries.emplace(id, std::move(entry));
        changed = true;
    }
    // The lists are refilled from nothing on each call, so a label whose style or alpha changed
    // cannot stay in its old list as well.
    for (auto* list : {&onScreenLabels, &opaqueLabels, &translucentLabels}) {
        list->clear();
        list->reserve(entries.size());
    }
    auto listOf = [&](LabelCategory category) -> std::vector<std::uint32_t>& {
        return category == LabelCategory::OnScreen            ? onScreenLabels
               : category == LabelCategory::InStructureOpaque ? opaqueLabels
                                                              : translucentLabels;
    };
    // Remembers each label's font for the final sort, so the comparison needs no registry lock and
    // sees one unchanging value per id.
    std::unordered_map<std::uint32_t, std::string> fontOf;
    fontOf.reserve(entries.size());
    const bool uint8 = context_.capabilities().contains(DeviceCapability::IndexTypeUint8);

    for (auto& [id, entry] : entries) {
        const LabelState state = readState(structure, id);
        fontOf[id] = state.font;
        const LabelCategory category = labelCategory(state.style, state.alpha);
        // A fresh entry has built set by default but a drawCount of 0, so it fails this test and
        // gets laid out. Labels that pass keep their buffer and are just listed again.
        if (!forceRebuild && entry.built && entry.drawCount != 0 && !EntityHandle(&structure, id).hasUpdateRequest()) {
            listOf(category).push_back(id);
            continue;
        }
        // The checks run from left to right: a load is attempted for a catalogued font that is not
        // loaded yet, and a name outside the catalogue passes without a warning.
        if (fonts.loadedFonts.count(state.font) == 0 && fonts.inCatalogue(state.font) && !fonts.loadFont(state.font))
            qCWarning(logCategoryApp, "Failed to load font %s.", state.font.c_str());
        // Without an atlas the empty glyph set is used, which leaves the label with its first quad
        // at zero size; the size of 1 stands in as divisor for the texture coordinates.
        const FontAtlas* atlas = fonts.fontAtlas(state.font);
        static const FontGlyphData kNoGlyphs;
        const LabelLayout layout = layoutLabelText(readLabelLayoutInput(structure, id),
                                                   atlas ? atlas->glyphData() : kNoGlyphs, atlas ? atlas->width : 1,
                                                   atlas ? atlas->height : 1);
        const VkIndexType indexType = chooseLabelIndexType(layout.vertices.size(), uint8);
        const std::vector<std::uint8_t> bytes = assembleLabelBuffer(layout, indexType);
        // A label whose buffer failed is drawn by nothing until its next change builds it again.
        if (!upload(*entry.buffer, bytes)) {
            uploadsOk = false;
            qCWarning(logCategoryVulkan(), "Cannot upload the buffer of label %u!", id);
        }
        entry.drawCount = 1;
        entry.indexCount = static_cast<std::uint32_t>(layout.indices.size());
        entry.indexType = indexType;
        entry.vertexOffset = kLabelVertexOffset;
        // Must follow the order in assembleLabelBuffer, where the indices come directly after the
        // last vertex.
        entry.indexOffset = kLabelVertexOffset + static_cast<std::uint32_t>(layout.vertices.size() * sizeof(LabelVertex));
        entry.category = category;
        entry.style = state.style;
        entry.fontName = state.font;
        entry.built = true;
        listOf(category).push_back(id);
        changed = true;
    }

    idCount = static_cast<std::uint32_t>(entries.size());
    if (idCount != 0 && changed) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(entries.size() * 4);
        for (const auto& [id, entry] : entries) appendBytes(bytes, id);
        if (!upload(idBuffer, bytes)) {
            uploadsOk = false;
            qCWarning(logCategoryVulkan(), "Cannot upload the label id buffer!");
        }
    }
    // Each entry got its font in the loop above, so operator[] inserts nothing here. Labels with
    // the same font end up adjacent, in no fixed order among themselves.
    auto byFont = [&](std::uint32_t a, std::uint32_t b) { return fontOf[a] < fontOf[b]; };
    for (auto* list : {&onScreenLabels, &opaqueLabels, &translucentLabels}) std::sort(list->begin(), list->end(), byFont);
    return changed;
}

// Without a buffer both words are zero, so a count is never paired with a missing address.
LabelIdPushWords LabelRenderData::idPushWords() const {
    return {idBuffer.buffer ? idBuffer.deviceAddress : 0, idBuffer.buffer ? idCount : 0};
}
