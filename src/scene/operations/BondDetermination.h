#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/BondDeterminationSettings.h"

class Structure;

// What a determination changed, for callers that must record or report it (a replace
// run that found nothing new has still deleted the old bonds).
struct BondDeterminationReport {
    std::size_t deletedBonds = 0;
    std::size_t createdBonds = 0;
    bool perAtomLimitReached = false;  // only the shortest kMaxBondsPerAtom of an atom were kept
    bool totalLimitReached = false;    // more than kMaxBondsPerDetermination pairs: none created
};

// Outside input can pack thousands of atoms into a few cubic ångströms; these bound the
// memory and time one determination may take.
inline constexpr std::size_t kMaxBondsPerAtom = 32;
inline constexpr std::size_t kMaxBondsPerDetermination = 4000000;

// Finds and creates the bonds among `atoms` (entity ids). replaceExisting 1 deletes every
// bond of the structure first; updateMoleculeDefinitions 1 rebuilds the neighbour pair
// cache with `settings` and then the molecule table. The pair search runs on standard
// async tasks over a cell list, so its cost grows about linearly with the atom count.
// True when at least one new pair survived the filters.
// Locks: the caller holds none; takes updateMutex and registryMutex for short stretches,
// never together, and the deletion queue's mutex with registryMutex inside it.
bool determineBonds(Structure& structure, const std::vector<std::uint32_t>& atoms,
                    const Scene::BondDeterminationSettings& settings, int replaceExisting,
                    int updateMoleculeDefinitions, BondDeterminationReport* report = nullptr);

// determineBonds over the structure's cached list of all displayed atoms. A loader calls
// it with the structure's own settings context, replaceExisting 1 and no molecule update.
bool determineStructureBonds(Structure& structure, const Scene::BondDeterminationSettings& settings,
                             int replaceExisting, int updateMoleculeDefinitions,
                             BondDeterminationReport* report = nullptr);
