#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct InspectorContext;

// The page of one bond: its length, type, colours, fragments and radius, and its style
// copied, pasted or applied to other bonds.
class BondEntityTab final : public EntityTab {
public:
    explicit BondEntityTab(const InspectorContext* context = nullptr);
    const InspectorContext* context;
};

// The saved value of the Color row: the colours shown at load and the mode as stored.
struct BondColorValue {
    Scene::Color first{};
    Scene::Color second{};
    std::int32_t mode = 0;
};

// The Type combo: item texts, the code an item writes, the item a code shows.
extern const char* const kBondTypeItems[9];
std::uint8_t bondTypeCodeOfItem(int item);
int bondTypeItemOfCode(std::uint8_t code);
extern const char* const kBondColorModes[3];

// The "value changed" branches of the rows, callable without a frame: each writes the
// bond at once and marks the row modified and dirty.
void changeBondType(PropertyRow& row, Structure& s, std::uint32_t bond, int item);
// Below 2 gives 1, above 255 gives 255.
void changeBondFragments(PropertyRow& row, Structure& s, std::uint32_t bond, int fragments);
// Clamped to [0, 5]; the model matrix follows.
void changeBondRadius(PropertyRow& row, Structure& s, std::uint32_t bond, float radius);
// Clamped to [0, 3]; "Single Color" copies the first colour onto the second.
void changeBondColorMode(PropertyRow& row, Structure& s, std::uint32_t bond, int mode);
std::int32_t bondColorMode(Structure& s, std::uint32_t bond);

enum class BondApplyTarget : std::uint8_t { All, SameType, Selected };
// The bonds an "Apply…" item restyles, in list order, never the inspected one; "same
// type" is the same pair of elements in either order.
std::vector<std::uint32_t> bondStyleTargets(BondApplyTarget target, Structure& s, std::uint32_t bond);
// The inspected bond's style onto the targets; false when there are none.
bool applyBondStyleTo(Structure& s, std::uint32_t bond, const std::vector<std::uint32_t>& targets);
// A chosen "Apply…" item: the style onto its targets, "Style applied", a whole-scene
// undo snapshot, and the row dirty so that its commit records the bonds; false (nothing
// done) without targets.
bool applyBondStyleFromRow(StylePropertyRow& row, Structure& s, std::uint32_t bond, BondApplyTarget target,
                           const InspectorContext* context);
// A paste: false (nothing changed) when the entity is no bond or the text is empty, too
// long, not JSON or holds no bond style.
bool pasteBondStyleText(Structure& s, std::uint32_t bond, std::string_view text);
