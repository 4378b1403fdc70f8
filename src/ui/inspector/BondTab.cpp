/*
 * Builds the inspector page for one bond, together with the edit functions behind its rows and the
 * copying of its style to other bonds. Rows read the bond from the registry when drawn and write
 * changes at once; the commit then updates the structure, and undo writes back what was saved at
 * load. Code that touches the registry directly holds its mutex, shared for reading and exclusive
 * for writing, and releases it before marking the row. Applying or pasting a style goes through a
 * text form of it, and both leave the row dirty so that its commit records an undo snapshot of the
 * bonds.
 */
#include "ui/inspector/BondTab.h"

#include "io/native/Clipboard.h"
#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/EntityStyle.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>

using namespace objtab;

// Indexed by combo item, not by stored type code; kTypeCodes holds the matching code at the same
// index, so the two tables must be edited in step.
const char* const kBondTypeItems[9] = {"Custom",        "Single Bond",   "Double Bond",
                                       "Triple Bond",   "Aromatic Bond", "Dative",
                                       "Hydrogen Bond", "Van der Waals", "Metallophilic"};
const char* const kBondColorModes[3] = {"By Atoms", "Single Color", "Two Colors"};

namespace {
// Codes are not in item order: item 4, "Aromatic Bond", writes 11, while item 6, "Hydrogen Bond",
// writes 10. An item index must therefore never be stored as the type.
constexpr std::uint8_t kTypeCodes[9] = {0, 1, 2, 3, 11, 12, 10, 13, 14};
} // namespace

std::uint8_t bondTypeCodeOfItem(int item) { return item >= 0 && item < 9 ? kTypeCodes[item] : 0; }

// The search starts at 1 because item 0 is also the answer for codes that are not in the table.
// Code 12 gives item 5, while code 7 matches nothing and shows as "Custom".
int bondTypeItemOfCode(std::uint8_t code) {
    for (int i = 1; i < 9; ++i)
        if (kTypeCodes[i] == code) return i;
    return 0;
}

void changeBondType(PropertyRow& row, Structure& s, std::uint32_t bond, int item) {
    writeComponent<Scene::BondRecordComponent>(s, bond, [&](auto& t) { t.type = bondTypeCodeOfItem(item); });
    markEdited(row);
}

void changeBondFragments(PropertyRow& row, Structure& s, std::uint32_t bond, int fragments) {
    // The limit is applied before the narrowing to eight bits, which would otherwise wrap: 300
    // would become 44 instead of 255. Zero and negative input give 1.
    const auto value = static_cast<std::uint8_t>(fragments < 2 ? 1 : std::min(fragments, 255));
    writeComponent<Scene::BondRecordComponent>(s, bond, [&](auto& t) { t.fragments = value; });
    markEdited(row);
}

namespace {
void writeRadius(Structure& s, std::uint32_t bond, float radius) {
    std::unique_lock lock(s.registryMutex);
    // Both checks happen under the same lock as the write, so the bond cannot vanish in between.
    // An entity that is gone or has no bond record is left alone.
    if (!s.registry.valid(toEntity(bond)) || !s.registry.contains<Scene::BondRecordComponent>(toEntity(bond))) return;
    BondHandle(&s, bond).setBondRadius(radius);  // the model matrix follows
}
} // namespace

void changeBondRadius(PropertyRow& row, Structure& s, std::uint32_t bond, float radius) {
    // NaN is caught first because std::clamp would return it unchanged. A radius of 7 is stored as
    // 5, and -1 as 0.
    writeRadius(s, bond, std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, 5.0f));
    markEdited(row);
}

// An entity without a bond record reads as 0, the "By Atoms" mode.
std::int32_t bondColorMode(Structure& s, std::uint32_t bond) {
    return readComponent<Scene::BondRecordComponent>(s, bond, [](const auto* c) { return c ? c->style : 0; });
}

void changeBondColorMode(PropertyRow& row, Structure& s, std::uint32_t bond, int mode) {
    // The upper limit is 3 although the combo offers items 0 to 2; drawColorRow shows an empty
    // preview for 3 and gives it the two swatches of "Two Colors".
    mode = std::clamp(mode, 0, 3);
    {
        std::unique_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(bond);
        if (!s.registry.valid(e)) return;
        // The first half as shown before the switch: by atoms, the first atom's colour.
        const Scene::Color first = BondHandle(&s, bond).bondFirstColor();
        Scene::setEntityStyle(s.registry, e, mode);
        // Only the switch to a single colour rewrites the stored pair. The other modes leave it
        // alone, so going from "Single Color" to "Two Colors" starts with two equal halves.
        if (mode == 1) {
            Scene::keepBondColors(s.registry, e, first, first);
        }
    }
    markEdited(row);
}

// The selected and whole-list targets need nothing but the cached lists. Matching by element also
// reads the bond records and atom data, so that part runs under a shared lock held until the list
// is complete.
std::vector<std::uint32_t> bondStyleTargets(BondApplyTarget target, Structure& s, std::uint32_t bond) {
    if (target == BondApplyTarget::Selected) return othersOf(s.entityLists.copy(&EntityListCache::selectedBonds), bond);
    EntityList bonds = s.entityLists.copy(&EntityListCache::bonds);
    if (target == BondApplyTarget::All) return othersOf(bonds, bond);
    std::vector<std::uint32_t> out;
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& r = s.registry;
    const auto* links = r.find<Scene::BondRecordComponent>();
    const ecs::SharedReader<Scene::AtomDataComponent> atoms(r);
    if (links == nullptr || !atoms || !r.valid(toEntity(bond))) return out;
    // Orders the two atomic numbers so that direction does not matter: a bond from oxygen to
    // carbon and one from carbon to oxygen both give 6 and 8. It returns false when the bond
    // record or either end's atom data is missing.
    auto elements = [&](std::uint32_t id, std::uint8_t& a, std::uint8_t& b) {
        const auto* link = links->tryGet(toEntity(id));
        if (link == nullptr) return false;
        const auto* first = atoms.tryGet(toEntity(link->first));
        const auto* second = atoms.tryGet(toEntity(link->second));
        if (first == nullptr || second == nullptr) return false;
        a = std::min(first->atomicNumber, second->atomicNumber);
        b = std::max(first->atomicNumber, second->atomicNumber);
        return true;
    };
    std::uint8_t lo = 0, hi = 0;
    // If the inspected bond has no readable pair of elements there is nothing to compare with, and
    // the result is empty.
    if (!elements(bond, lo, hi)) return out;
    for (std::uint32_t id : bonds) {
        std::uint8_t a = 0, b = 0;
        // Bonds whose elements cannot be read are skipped and do not end the search. The inspected
        // bond is left out because it already has the style.
        if (id != bond && elements(id, a, b) && a == lo && b == hi) out.push_back(id);
    }
    return out;
}

bool applyBondStyleTo(Structure& s, std::uint32_t bond, const std::vector<std::uint32_t>& targets) {
    if (targets.empty()) return false;
    // The style is turned into text once and that text is applied to each target, so the targets
    // receive the same values. An empty text ends the call before a target is touched.
    const std::string style = bondStyleText(EntityHandle(&s, bond));
    if (style.empty()) return false;
    return applyBondStyleTextToEach(s, targets, style);
}

bool applyBondStyleFromRow(StylePropertyRow& row, Structure& s, std::uint32_t bond, BondApplyTarget target,
                           const InspectorContext* context) {
    // The style is applied before the snapshot is pushed, so the snapshot holds the restyled
    // bonds. With no targets or no style text the function returns here, without a message, a
    // snapshot or a dirty row.
    if (!applyBondStyleTo(s, bond, bondStyleTargets(target, s, bond))) return false;
    if (context) context->showMessage("Style applied");
    pushUndoSnapshot(context, s, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
    row.dirty = true;
    return true;
}

bool pasteBondStyleText(Structure& s, std::uint32_t bond, std::string_view text) {
    return pasteStyle(s, bond, s.bondManager.isBond(bond), text, applyBondStyleText);
}

namespace {

using TypeRow = ValuePropertyRow<std::uint8_t>;
using ColorRow = ValuePropertyRow<BondColorValue>;
using RadiusRow = ValuePropertyRow<float>;

// The commit shared by the type, colour, fragment and radius rows; the template only adapts it to
// the row type that each callback signature expects.
template <class Row>
void update(Row&, Structure& s, std::uint32_t) {
    updateStructure(s);
}

// 0 for what is not a bond.
float readBondRadius(Structure& s, std::uint32_t e) {
    return readComponent<Scene::BondRecordComponent>(
        s, e, [&](const auto* c) { return c ? Scene::bondRadiusOf(s.registry, toEntity(e)) : 0.0f; });
}

// One reader for two byte fields of the record: the flag picks the fragments, otherwise the type.
// An entity that is not a bond gives 0.
std::uint8_t readType(Structure& s, std::uint32_t e, bool fragments) {
    return readComponent<Scene::BondRecordComponent>(
        s, e, [&](const auto* c) -> std::uint8_t { return c ? (fragments ? c->fragments : c->type) : 0; });
}

void drawColorRow(ColorRow& row, Structure& s, std::uint32_t e) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Read once, before the combo. If the combo changes the mode in this frame, the swatches below
    // still follow the old one until the next frame.
    const std::int32_t mode = std::clamp(bondColorMode(s, e), 0, 3);
    const float frame = ImGui::GetFrameHeight();
    // Keeps room beside the combo for two swatches and their gaps, plus the undo button. With a
    // frame height of 20 and a spacing of 4, 48 pixels are set aside for the swatches, whichever
    // mode is chosen.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 2.0f * (frame + style.ItemInnerSpacing.x) -
                            rowButtonColumnWidth(kUndoGlyph));
    const char* modeText = mode < 3 ? kBondColorModes[mode] : "";
    // The preview's room: the field less its arrow button and the text's padding.
    const float modeRoom = ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - 2.0f * style.FramePadding.x;
    const bool modeOpen = ImGui::BeginCombo("##bondColorType", modeText);
    if (!modeOpen) showWholeTextWhenCut(modeText, modeRoom);
    if (modeOpen) {
        for (int i = 0; i < 3; ++i) {
            if (ImGui::Selectable(kBondColorModes[i], i == mode)) changeBondColorMode(row, s, e, i);
            if (i == mode) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    constexpr ImGuiColorEditFlags flags =
        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_AlphaBar;
    Scene::Color first{}, second{};
    {
        // The shared lock ends with this block. The write lambda below locks the same mutex
        // exclusively, which cannot succeed while this thread still holds it shared.
        std::shared_lock lock(s.registryMutex);
        if (!s.registry.valid(toEntity(e))) return;
        BondHandle handle(&s, e);
        first = handle.bondFirstColor();
        second = handle.bondSecondColor();
    }
    auto write = [&](bool toFirst, bool toSecond, const Scene::Color& c) {
        {
            std::unique_lock lock(s.registryMutex);
            const ecs::Entity entity = toEntity(e);
            if (!s.registry.valid(entity)) return;
            // Starts from the stored pair and replaces just the requested halves, so editing one
            // swatch in "Two Colors" keeps the other half.
            Scene::BondColorComponent colors = Scene::bondColorsOf(s.registry, entity);
            if (toFirst) colors.first = c;
            if (toSecond) colors.second = c;
            Scene::keepBondColors(s.registry, entity, colors.first, colors.second);
        }
        markEdited(row);
    };
    if (mode == 0) {
        // The placeholder takes the space of both swatches, here 2 * 20 + 4 = 44 pixels, so the
        // row keeps its width when the mode changes.
        ImGui::Dummy(ImVec2(2.0f * frame + style.ItemInnerSpacing.x, 0.0f));
    } else if (mode == 1) {
        // One swatch stands for the whole bond, so its colour goes to both halves.
        if (ImGui::ColorEdit4("##firstColor", first.data(), flags)) write(true, true, first);
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        ImGui::Dummy(ImVec2(frame, 0.0f));
    } else {
        if (ImGui::ColorEdit4("##firstColor", first.data(), flags)) write(true, false, first);
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        if (ImGui::ColorEdit4("##secondColor", second.data(), flags)) write(false, true, second);
    }
}

void drawApplyPopup(StylePropertyRow& row, Structure& s, std::uint32_t e, const InspectorContext* context) {
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 2.0f * style.ItemSpacing.y));
    separatorText("Apply Bond Style to");
    // The choice is only noted here and acted on after the popup is closed, so the style variable
    // and the popup are always unwound first. -1 means that nothing was picked in this frame.
    int chosen = -1;
    if (ImGui::MenuItem("\u2026 All Bonds")) chosen = static_cast<int>(BondApplyTarget::All);
    if (ImGui::MenuItem("\u2026 Bonds of the Same Type")) chosen = static_cast<int>(BondApplyTarget::SameType);
    const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedBonds).empty();
    if (ImGui::MenuItem("\u2026 Selected Bonds", nullptr, false, anySelected))
        chosen = static_cast<int>(BondApplyTarget::Selected);
    if (!anySelected) showDelayedItemTooltip("No Bond(s) selected.");
    ImGui::PopStyleVar();
    ImGui::EndPopup();
    if (chosen >= 0) applyBondStyleFromRow(row, s, e, static_cast<BondApplyTarget>(chosen), context);
}

} // namespace

// The callbacks capture the context pointer given here, not the member of the same name, so
// assigning the member later does not reach them. The pointer is not owned and has to stay valid
// as long as the rows can run; null means no messages.
BondEntityTab::BondEntityTab(const InspectorContext* context)
    : EntityTab("Properties", EntityTabKind::Bond, "BondEntityTab"), context(context) {
    listTitle = "List of Bonds";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Properties", 32);
    auto nothing = [](TextPropertyRow&, Structure&, std::uint32_t) {};
    addRow(std::make_unique<TextPropertyRow>(
        "Length", "objLength", nothing,
        [](TextPropertyRow&, Structure& s, std::uint32_t e) {
            const float length = readComponent<Scene::BondRecordComponent>(
                s, e, [&](const auto* c) { return c ? BondHandle(&s, e).bondLength() : 0.0f; });
            // The text is rebuilt on each draw and the field is read-only, so there is nothing to
            // load, commit or restore and those callbacks are empty.
            std::string text = fmt::format("{:.3f} \u00c5", length);
            ImGui::InputText("##objLength", &text, ImGuiInputTextFlags_ReadOnly);
            showDelayedItemTooltip("The length of the bond.");
        },
        nothing, nothing, nothing, "The length of the bond.", "inputLength",
        TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly));
    addRow(std::make_unique<TypeRow>(
        "Type", "objBondType", [](TypeRow& row, Structure& s, std::uint32_t e) { row.savedValue = readType(s, e, false); },
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            int item = bondTypeItemOfCode(readType(s, e, false));
            if (ImGui::Combo("##bondType", &item, kBondTypeItems, 9)) changeBondType(row, s, e, item);
            showDelayedItemTooltip("The type of the interaction.");
        },
        update<TypeRow>,
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            // Restores the raw code, not the combo item. A code outside the table, such as 7,
            // survives an undo this way, while going through the item would turn it into 0.
            writeComponent<Scene::BondRecordComponent>(s, e, [&](auto& t) { t.type = row.savedValue; });
            row.dirty = true;
        },
        "The type of the interaction.", "inputBondType", true, true, false));
    addSection("Style", 32);
    addRow(std::make_unique<ColorRow>(
        "Color", "objColor",
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            std::shared_lock lock(s.registryMutex);
            if (!s.registry.valid(toEntity(e))) return;
            BondHandle handle(&s, e);
            // The colours are saved as shown, together with the mode. If the entity is no longer
            // valid, the earlier saved value stays in place.
            row.savedValue = {handle.bondFirstColor(), handle.bondSecondColor(),
                              Scene::entityStyleOr(s.registry, toEntity(e), 0)};
        },
        drawColorRow, update<ColorRow>,
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            {
                std::unique_lock lock(s.registryMutex);
                const ecs::Entity entity = toEntity(e);
                if (s.registry.valid(entity)) {
                    // Mode and colours go back under one lock, so no reader holding the mutex can
                    // meet the old mode with the restored colours.
                    Scene::setEntityStyle(s.registry, entity, row.savedValue.mode);
                    Scene::keepBondColors(s.registry, entity, row.savedValue.first, row.savedValue.second);
                }
            }
            row.dirty = true;
        },
        "The displayed color of the bond.", "inputColor", true, true, false));
    addRow(std::make_unique<TypeRow>(
        "Fragments", "objFragments",
        [](TypeRow& row, Structure& s, std::uint32_t e) { row.savedValue = readType(s, e, true); },
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            // Held as an int so that a typed 300 or -1 reaches changeBondFragments intact and is
            // limited there, before it becomes a byte.
            int value = readType(s, e, true);
            if (inputInt("###fragments", &value, 1, 5)) changeBondFragments(row, s, e, value);
        },
        update<TypeRow>,
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::BondRecordComponent>(s, e, [&](auto& t) { t.fragments = row.savedValue; });
            row.dirty = true;
        },
        "The number of fragments of the bond.", "inputFragments", true, true, false));
    addRow(std::make_unique<RadiusRow>(
        "Radius", "objRadius",
        [](RadiusRow& row, Structure& s, std::uint32_t e) {
            row.savedValue =
                readBondRadius(s, e);
        },
        [](RadiusRow& row, Structure& s, std::uint32_t e) {
            float value =
                readBondRadius(s, e);
            if (inputFloat("###radius", &value, 0.01f, 0.1f, "%.2f \u00c5")) changeBondRadius(row, s, e, value);
        },
        update<RadiusRow>,
        [](RadiusRow& row, Structure& s, std::uint32_t e) {
            // Undo skips the clamp to 5 that an edit goes through and passes on the radius as it
            // was loaded.
            writeRadius(s, e, row.savedValue);
            row.dirty = true;
        },
        "The displayed radius of the bond.", "inputRadius", true, true, false));
    addRow(std::make_unique<StylePropertyRow>(
        "Style", "objBondStyle",
        [context](StylePropertyRow&, Structure& s, std::uint32_t e) {
            if (!s.bondManager.isBond(e)) return;
            if (setClipboardText(bondStyleText(EntityHandle(&s, e))) && context) context->showMessage("Style copied");
        },
        [context](StylePropertyRow& row, Structure& s, std::uint32_t e) {
            // A refused paste leaves the row clean, so no message appears and no commit follows
            // from it.
            if (!pasteBondStyleText(s, e, styleTextFromClipboard())) return;
            if (context) context->showMessage("Style pasted");
            row.dirty = true;
        },
        [context](StylePropertyRow& row, Structure& s, std::uint32_t e) { drawApplyPopup(row, s, e, context); },
        [context](StylePropertyRow&, Structure& s, std::uint32_t) {
            // Runs after a paste as well as after an applied style, since both set the row dirty.
            // An applied style has by then already pushed its whole-scene snapshot.
            pushUndoSnapshot(context, s, static_cast<std::uint16_t>(SnapshotKind::Bonds));
            updateStructure(s);
        },
        "##tagBondStylePopup", "Copies or pastes the bond style.", "inputBondStyle", true, true));
}
