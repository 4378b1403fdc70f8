#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct InspectorContext;

// Which atoms a tab shows; it decides where a committed value goes: an asymmetric-unit
// atom passes it to its unit-cell atoms and atoms (same serial), a unit-cell atom to its
// atoms (same id), an atom keeps it.
enum class AtomTabKind : std::uint8_t { AsymmetricUnit, Atom, UnitCell };

// The saved values of the atom rows.
template <class V>
struct OptionalValue {
    V value{};
    bool present = false;
};

// The five optional properties an atom may carry.
enum class AtomProperty : std::uint8_t { OxidationState, Charge, Occupancy, Hybridization, Hydrogens };

// The three atom tabs: the same sections and rows, built by one constructor.
class AtomEntityTabBase : public EntityTab {
public:
    AtomEntityTabBase(AtomTabKind atomKind, std::int32_t kind, std::string identifier, std::string listTitle,
                      const InspectorContext* context);

    AtomTabKind atomKind;
    const InspectorContext* context;
};

class AUAtomEntityTab final : public AtomEntityTabBase {
public:
    explicit AUAtomEntityTab(const InspectorContext* context = nullptr);
};
class AtomEntityTab final : public AtomEntityTabBase {
public:
    explicit AtomEntityTab(const InspectorContext* context = nullptr);
};
class UCAtomEntityTab final : public AtomEntityTabBase {
public:
    explicit UCAtomEntityTab(const InspectorContext* context = nullptr);
};

// ---- the "value changed" branches of the rows, callable without a frame. Each writes
// the document at once (under the registry lock exclusive) and marks the row modified
// and dirty; the tab's commit then passes the value on.

// Oxidation state clamped to [-128, 127]; also points the bond-valence window at the atom.
void changeOxidationState(PropertyRow& row, Structure& structure, std::uint32_t entity, int value,
                          const InspectorContext* context);
void changeCharge(PropertyRow& row, Structure& structure, std::uint32_t entity, float value);
// Clamped to [0, 1].
void changeOccupancy(PropertyRow& row, Structure& structure, std::uint32_t entity, float value);
// The combo's item index; stores its hybridization code.
void changeHybridization(PropertyRow& row, Structure& structure, std::uint32_t entity, int itemIndex);
// Clamped to [0, 255]; the atom keeps at most 8, its mass following.
void changeHydrogens(PropertyRow& row, Structure& structure, std::uint32_t entity, int value);
// The checkbox: adds the property with its enabling value, or removes it.
void enableProperty(PropertyRow& row, Structure& structure, std::uint32_t entity, AtomProperty property, bool on);
void changeAtomColor(PropertyRow& row, Structure& structure, std::uint32_t entity, const Scene::Color& color);
void changeAtomStyle(PropertyRow& row, Structure& structure, std::uint32_t entity, std::int32_t style);
// Clamped to [0, 10000].
void changeAtomRadius(PropertyRow& row, Structure& structure, std::uint32_t entity, float radius);

// The value rows' commit: passes the edited atom's current value of `row` on as the tab's
// kind says. `rowId` is the row's id ("objColor", ...).
void passAtomValueOn(AtomTabKind kind, std::string_view rowId, Structure& structure, std::uint32_t entity);

// The hybridization combo: item texts, the code each item writes, the item a code shows.
extern const char* const kHybridizationItems[10];
std::uint8_t hybridizationCodeOfItem(int itemIndex);
int hybridizationItemOfCode(std::uint8_t code);
// The atom style combo's texts, by style code 0 to 5.
extern const char* const kAtomStyleNames[6];

// ---- the atom style row

// The text a valid copy puts on the clipboard.
std::string copiedAtomStyleText(AtomTabKind kind, Structure& structure, std::uint32_t entity);
// A paste of `text`: false (nothing changed) when the entity is not of the tab's kind,
// the text is empty or longer than 1024 UTF-16 units, not JSON, of the wrong types
// anywhere, or holds no atom style.
bool pasteAtomStyleText(AtomTabKind kind, Structure& structure, std::uint32_t entity, std::string_view text);
// The entities an "Apply…" item names, in the order of the lists walked.
enum class ApplyTarget : std::uint8_t {
    AllAtoms,
    SameElement,
    SameSymmetryOperation,
    Selected,
    SymmetryEquivalent,
    SymmetryIdentical
};
std::vector<std::uint32_t> atomStyleTargets(AtomTabKind kind, ApplyTarget target, Structure& structure,
                                            std::uint32_t entity);
// Applies the entity's style to the targets; false when there are none.
bool applyAtomStyleTo(Structure& structure, std::uint32_t entity, const std::vector<std::uint32_t>& targets);
