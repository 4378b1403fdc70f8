/*
 * Carries out the user's commands on bonds and on the design rules for atoms and bonds. The bond
 * commands leave early, without any follow-up, when their input does not fit, while the two
 * design-rule jobs fall back from an empty selection to the whole structure. After a change, a job
 * reports through the JobFollowUps it was given. registryMutex is held only in short scopes around
 * direct registry access and is released before redraws, snapshots and messages are asked for.
 */
#include "commands/DocumentJobs.h"

#include "io/native/Clipboard.h"
#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/BondClassification.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/BondNaming.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// Returns a copy taken under the shared lock, so the caller can go on using the settings after the
// lock is gone.
Scene::BondDeterminationSettings settingsOf(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return *structure.bondDeterminationSettings();
}

} // namespace

void runAddBondJob(Structure& structure, const AddBondEvent&, const JobFollowUps& then) {
    const std::vector<std::uint32_t> selected = selectedAtomsOf(structure);
    if (selected.size() != 2) return;
    const Scene::BondDeterminationSettings settings = settingsOf(structure);
    const std::uint32_t a = selected.front(), b = selected.back();
    // 255 stands for "no bond fits" and is replaced further down before the bond is created.
    std::uint8_t type = 255;
    {
        // Both atoms are read under one lock, so positions and elements belong to the same state.
        // The lock ends with this block, before the bond is created and named.
        std::shared_lock lock(structure.registryMutex);
        const AtomHandle first(&structure, a), second(&structure, b);
        const Scene::Vec3d p = first.coordinate(), q = second.coordinate();
        // Plain distance between the atoms: (0, 0, 0) and (1, 2, 2) give sqrt(1 + 4 + 4) = 3. It
        // is computed in double and narrowed to float only for the classifier.
        const double d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                   (p[2] - q[2]) * (p[2] - q[2]));
        type = classifyBondPair(first.atomicNumber(), second.atomicNumber(), static_cast<float>(d), settings);
    }
    // The user asked for this bond: a pair beyond every limit still gets a single one.
    if (type == 255) type = 1;
    const BondHandle bond = structure.bondManager.create(a, b, type, BondCreateMode::RefuseDuplicate);
    // Without a new bond the job ends here, so no name, redraw, snapshot or message follows.
    if (bond.isNull()) return;
    NameBond naming;
    naming.bond = bond.entity;
    naming.execute(structure);
    requestRedraw(structure);
    then.inspect(bond.entity);
    then.snapshot();
    then.message("Bond Added");
}

void runDetermineBondsJob(Structure& structure, const DetermineBondsEvent& event, const JobFollowUps& then) {
    BondDeterminationReport report;
    const bool created = determineBonds(structure, allAtomsOf(structure), event.settings, event.replaceExisting,
                                        event.updateMolecules, &report);
    // Replacing can delete bonds without creating one. With nothing created but 4 bonds deleted
    // the structure has still changed, so naming, redraw and snapshot must run.
    if (!created && report.deletedBonds == 0) return;
    NameBonds{}.execute(structure);
    requestRedraw(structure);
    then.snapshot();
    // Delivered with the next frame, after the bond lists were rebuilt.
    then.queueRefreshRenderData();
    then.message("Bond Determination");
}

void runApplyAtomDesignRulesJob(Structure& structure, const JobFollowUps& then) {
    std::vector<std::uint32_t> atoms = selectedAtomsOf(structure);
    if (atoms.empty()) {
        atoms = allAtomsOf(structure);
        // With a valid cell, the atoms of the asymmetric unit and of the unit cell are coloured
        // too. An id found in several lists only gets the colour for its atomic number again.
        if (hasValidUnitCell(structure)) {
            for (const std::uint32_t atom : structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms))
                atoms.push_back(atom);
            for (const std::uint32_t atom : structure.entityLists.copy(&EntityListCache::unitCellAtoms))
                atoms.push_back(atom);
        }
    }
    // Without callbacks, or without an elementColor among them, the atoms turn opaque white.
    auto* const design = structure.callbacks ? structure.callbacks->elementColor : nullptr;
    {
        // Exclusive, since colours are written. The design callback runs while this lock is held,
        // so it must not lock registryMutex itself.
        std::unique_lock lock(structure.registryMutex);
        for (const std::uint32_t id : atoms) {
            AtomHandle atom(&structure, id);
            const Scene::Color color = design ? design(atom.atomicNumber()) : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f};
            atom.setColor(color);
        }
    }
    requestRedraw(structure);
    then.snapshot();
    then.refreshRenderData();
    then.message("Applied Atom Design Rules");
}

void runApplyBondDesignRulesJob(Structure& structure, const JobFollowUps& then) {
    std::vector<std::uint32_t> bonds = structure.entityLists.copy(&EntityListCache::selectedBonds);
    if (bonds.empty()) bonds = structure.entityLists.copy(&EntityListCache::bonds);
    auto* const design = structure.callbacks ? structure.callbacks->bondDesign : nullptr;
    // Wanted lighting state per bond, collected under the lock and applied after it is released.
    std::vector<std::pair<std::uint32_t, bool>> lighting;
    {
        std::unique_lock lock(structure.registryMutex);
        for (const std::uint32_t id : bonds) {
            BondHandle bond(&structure, id);
            const std::uint8_t type = structure.registry.get<Scene::BondRecordComponent>(toEntity(id)).type;
            const std::uint8_t first = AtomHandle(&structure, bond.firstAtom()).atomicNumber();
            const std::uint8_t second = AtomHandle(&structure, bond.secondAtom()).atomicNumber();
            // Without a bondDesign callback each bond gets the values of a default
            // BondDesignStyle. The callback runs under the exclusive lock here as well.
            const BondDesignStyle style = design ? design(type, first, second) : BondDesignStyle{};
            bond.setBondColors(style.colors[0], style.colors[1]);
            bond.setStyle(static_cast<std::int32_t>(style.bondStyle));
            bond.setBondRadius(style.radius);
            bond.setBondFragments(style.fragments);
            lighting.emplace_back(id, style.lighting != 0);
        }
    }
    // The lighting switch locks for itself.
    for (const auto& [id, on] : lighting) {
        BondHandle bond(&structure, id);
        // The registry was unlocked in between, so the bond is checked again. Bonds already in the
        // wanted state are skipped, which leaves their lighting untouched.
        if (bond.isNull() || bond.hasLighting() == on) continue;
        if (on)
            bond.setLighting(true);
        else
            bond.removeLighting();
    }
    requestRedraw(structure);
    then.snapshot();
    then.refreshRenderData();
    then.message("Applied Bond Design Rules");
}

void runCopyBondStyleJob(Structure& structure, const CopyBondStyleEvent& event, const JobFollowUps& then) {
    if (!structure.bondManager.isBond(event.bond)) return;
    const std::string text = bondStyleText(EntityHandle(&structure, event.bond));
    // The message appears only when the clipboard took the text; a failure stays silent.
    if (setClipboardText(text)) then.message("Bond style copied to the clipboard.");
}

void runPasteBondStyleJob(Structure& structure, const PasteBondStyleEvent& event, const JobFollowUps& then) {
    if (!structure.bondManager.isBond(event.bond)) return;
    const std::string text = styleTextFromClipboard();
    // An empty result leaves the bond as it is, without a message.
    if (text.empty()) return;
    if (applyBondStyleText(EntityHandle(&structure, event.bond), text)) then.message("Bond style pasted from the clipboard.");
}
