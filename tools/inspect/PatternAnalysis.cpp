/*
 * Turns the first structure of a load that is still alive into JSON, once as a powder pattern and
 * once as atomic charges. Both functions hold the registry lock shared just while they copy the
 * cell or the atoms, then work from the copies. A refusal or a failed step comes back as an
 * "error" entry in the result, so a caller has to look for that key before reading values.
 */
#include "PatternAnalysis.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/ChargeEquilibration.h"
#include "scene/analysis/PowderPattern.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"

namespace {

// The charge job refuses larger structures.
constexpr std::size_t kMaxChargeAtoms = 500;

// Entries whose structure is gone are skipped. The returned pointer shares ownership, so the
// structure stays alive while the caller works on it.
std::shared_ptr<Structure> firstStructure(const LoadResult& result) {
    for (const auto& weak : result.structures)
        if (auto s = weak.lock()) return s;
    return nullptr;
}

// The scale is a power of ten, not a number of decimals: 28.64789 with 1e4 gives 28.6479.
double rounded(double v, double scale) { return std::round(v * scale) / scale; }

}  // namespace

nlohmann::json summarisePowderPattern(const LoadResult& result) {
    const auto structure = firstStructure(result);
    if (!structure) return {{"error", "no structure"}};
    if (!hasValidUnitCell(*structure)) return {{"error", "no unit cell"}};
    PowderPattern pattern;
    Scene::UnitCellContext cell;
    {
        std::shared_lock lock(structure->registryMutex);
        cell = *structure->unitCellContext();
    }
    pattern.wavelength = 1.540593;
    pattern.twoThetaMin = 0.0;
    pattern.twoThetaMax = 90.0;
    pattern.twoThetaStep = 0.05;
    pattern.settingCode = cell.settingCode;
    pattern.dSpacing = cellDSpacing(cell);
    fitPowderIndexBox(pattern, cell);
    // The steps build on one another inside the pattern, so their order matters; a step that fails
    // keeps the ones after it from running.
    if (!pattern.generateReflections() || !pattern.applyMultiplicities()) return {{"error", powderPatternErrorText}};
    computeStructureFactors(pattern, *structure);
    if (!pattern.computePeaks() || !pattern.computeProfile()) return {{"error", powderPatternErrorText}};

    nlohmann::json families = nlohmann::json::array();
    // Merged angles are in radians, unlike the range set above in degrees: 0.5 is written as
    // 28.6479.
    for (const MergedReflection& m : pattern.mergedReflections)
        families.push_back({{"hkl", {m.h, m.k, m.l}},
                            {"twoTheta", rounded(m.twoTheta * 180.0 / std::numbers::pi, 1e4)},
                            {"d", rounded(m.d, 1e5)},
                            {"multiplicity", m.multiplicity},
                            {"fSquared", rounded(m.fSquared, 1e3)},
                            {"intensity", rounded(m.intensity, 1e3)},
                            {"phase", rounded(m.phase, 1e2)}});
    // Of equal maxima the first wins: a profile of 2, 5, 5 gives index 1. The index is then used
    // on gridTwoTheta, so both lists must run in parallel.
    std::size_t strongest = 0;
    for (std::size_t i = 1; i < pattern.profile.size(); ++i)
        if (pattern.profile[i] > pattern.profile[strongest]) strongest = i;
    return {{"wavelength", pattern.wavelength},
            {"twoThetaRange", {pattern.twoThetaMin, pattern.twoThetaMax}},
            {"step", pattern.twoThetaStep},
            {"settingCode", pattern.settingCode},
            {"reflections", pattern.reflections.size()},
            {"gridPoints", pattern.gridTwoTheta.size()},
            {"profileMaximumAt", pattern.gridTwoTheta.empty() ? 0.0 : rounded(pattern.gridTwoTheta[strongest], 1e4)},
            {"families", families}};
}

nlohmann::json summariseCharges(const LoadResult& result) {
    const auto structure = firstStructure(result);
    if (!structure) return {{"error", "no structure"}};
    const EntityList atoms = structure->entityLists.copy(&EntityListCache::atoms);
    // The limit applies to the whole list, before incomplete atoms are dropped: 500 pass, 501 do
    // not. The message spells the number out, so change it together with the constant.
    if (atoms.size() > kMaxChargeAtoms) return {{"error", "more than 500 atoms"}, {"atoms", atoms.size()}};
    std::vector<QeqAtom> input;
    std::vector<std::string> names;
    {
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t a : atoms) {
            const auto* c = structure->registry.tryGet<Scene::CoordinateComponent>(toEntity(a));
            const auto* d = structure->registry.tryGet<Scene::AtomDataComponent>(toEntity(a));
            const auto* tag = structure->registry.tryGet<Scene::TagComponent>(toEntity(a));
            // Skipping before either push keeps input and names at matching indices; a missing tag
            // merely leaves the name empty.
            if (c == nullptr || d == nullptr) continue;
            input.push_back({c->value[0], c->value[1], c->value[2], static_cast<std::uint8_t>(d->atomicNumber & 0x7F)});
            names.push_back(tag != nullptr ? tag->value : std::string());
        }
    }
    nlohmann::json out{{"atoms", input.size()}, {"totalCharge", 0.0}};
    // Each pass solves the same input with a new object, so a failure under one key leaves the
    // other result intact.
    for (const auto& [key, correction] : {std::pair{"qeqH", 0u}, std::pair{"qeq", 1u}}) {
        ChargeEquilibration qeq;
        qeq.hydrogenCorrection = correction;
        qeq.solve(input);
        // Success is judged by getting one charge per input atom.
        if (qeq.charges.size() != input.size()) {
            out[key] = {{"error", "Calculate Charges: method failed"}};
            continue;
        }
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < input.size(); ++i)
            list.push_back({{"atom", names[i]}, {"element", input[i].atomicNumber}, {"charge", rounded(qeq.charges[i], 1e4)}});
        out[key] = list;
    }
    return out;
}
