#pragma once

#include <array>
#include <cstdint>

#include "scene/BondDeterminationSettings.h"

// The first byte of Scene::BondRecordComponent. NoBond is a result only: never stored.
enum class BondType : std::uint8_t {
    Custom = 0,
    Single = 1,
    Double = 2,
    Triple = 3,
    HydrogenBond = 10,
    Aromatic = 11,
    Dative = 12,
    VanDerWaals = 13,
    Metallophilic = 14,
    NoBond = 255,
};

// Hydrogen bonds, van der Waals and metallophilic contacts, and "no bond": these never
// hold a molecule together and never count as the covalent bond of a hydrogen.
constexpr bool isWeakOrNoBond(std::uint8_t type) { return type == 10 || type == 13 || type == 14 || type == 255; }

struct ElementBondData {
    float covalentRadius = 0.0f;  // Å
    std::uint8_t isHydrogen = 0;
    std::uint8_t isMetal = 0;
    std::uint8_t group = 0;  // 1 to 18; lanthanides and actinides 3
};

// Indexed by the low seven bits of the atomic number; 119 to 127 are zero.
extern const std::array<ElementBondData, 128> elementBondData;
extern const std::array<float, 128> elementElectronegativity;

// Bond-valence R0 (Å) of two elements; 0 for element 0 and 119 to 127.
float bondValenceR0(std::uint8_t elementA, std::uint8_t elementB);

// The size r (Å) and the electronegativity-like c behind bondValenceR0; 0 for element 0
// and above 118.
double bondValenceSizeParameter(std::uint8_t element);
double bondValenceSoftnessParameter(std::uint8_t element);

// exp((R0 - d) / 0.37) in single precision; 0 when R0 is not positive.
float bondValence(std::uint8_t elementA, std::uint8_t elementB, float distance);

// The bond type code of two elements at a distance, 255 for no bond; symmetric. Pure:
// takes no lock, callable from any thread.
std::uint8_t classifyBondPair(std::uint8_t elementA, std::uint8_t elementB, float distance,
                              const Scene::BondDeterminationSettings& settings);

// The same rules for pairs already inside the determination window (see
// determinationWindow), without refusing two equal elements of groups 4 to 9.
std::uint8_t classifyBondPairForDetermination(std::uint8_t elementA, std::uint8_t elementB, float distance,
                                              const Scene::BondDeterminationSettings& settings);

// A distance beyond which classifyBondPairForDetermination gives 255 for the two elements
// whatever the distance, with a margin for rounding; at most `cap`, and negative when
// they never bond. The determination searches only this far.
float determinationReach(std::uint8_t elementA, std::uint8_t elementB, const Scene::BondDeterminationSettings& settings,
                         float cap);

// minDist² <= d² < min(maxDist, 5)², tested as an unsigned comparison of float bit
// patterns so that one subtraction and one compare decide it.
struct DeterminationWindow {
    std::uint32_t lowBits = 0;
    std::uint32_t widthBits = 0;
    float cap = 5.0f;
    explicit DeterminationWindow(const Scene::BondDeterminationSettings& settings);
    bool contains(float distanceSquared) const;
};
