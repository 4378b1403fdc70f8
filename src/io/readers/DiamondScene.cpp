/*
 * Turns a finished record set into scene entities. Both public builders enter one routine that
 * sets the cell and space group, maps the file's symmetry operations to those of the cell, and
 * then makes atoms, sites and bonds before polyhedra, labels, boxes, lines and camera. The order
 * matters because stages hand entity lists on through the records: sites look up atoms by index,
 * and bonds look up sites. A null entity stands in for an entry that could not be made, so the
 * file's indexes stay valid. Done bytes in the records keep finished stages from running twice.
 */
#include "io/readers/DiamondScene.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "io/readers/DiamondReader.h"
#include "scene/EntityListCache.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/UpdateOperations.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"
#include "scene/reference/UnitCellAtoms.h"

namespace {

// One over eight pi squared, which turns a B displacement value into U: a B of 4.0 becomes a U of
// about 0.0507.
constexpr float kBToU = 0.012665147f;
constexpr double kPi = 3.14159265358979323846;

// Diamond's lattice letter per setting of each group, in code order; groups beyond 230
// are Diamond's additional settings.
constexpr std::string_view kDiamondCentrings =
    "1-2 P;3-4 PPP;5 CAIABIBCI;6 PPP;7 PPPPPPPPP;8 CAIABIBCI;9 CAIACIABIBAIBCICBI;10-11 PPP;12 CAIABIBCI;"
    "13-14 PPPPPPPPP;15 CAIACIABIBAIBCICBI;16 P;17-18 PPP;19 P;20-21 CAB;22 F;23-24 I;25 PPP;26 PPPPPP;27 PPP;"
    "28-31 PPPPPP;32 PPP;33 PPPPPP;34 PPP;35 CAB;36 CCAABB;37 CAB;38-41 ABBCCA;42-43 FFF;44-45 III;46 IIIIII;"
    "47 P;48 PP;49 PPP;50-54 PPPPPP;55-56 PPP;57 PPPPPP;58 PPP;59-60 PPPPPP;61 PP;62 PPPPPP;63-64 CCAABB;"
    "65-66 CAB;67 CCAABB;68 CCCCAAAABBBB;69 F;70 FF;71 I;72 III;73 II;74 IIIIII;75-78 P;79-80 I;81 P;82 I;"
    "83-84 P;85-86 PP;87 I;88 II;89-96 P;97-98 I;99-106 P;107-110 I;111-118 P;119-122 I;123-124 P;125-126 PP;"
    "127-128 P;129-130 PP;131-132 P;133-134 PP;135-136 P;137-138 PP;139-140 I;141-142 II;143-145 P;146 RP;"
    "147 P;148 RP;149-154 P;155 RP;156-159 P;160-161 RP;162-165 P;166-167 RP;168-195 P;196 F;197 I;198 P;"
    "199 I;200 P;201 PP;202 F;203 FF;204 I;205 P;206 I;207-208 P;209-210 F;211 I;212-213 P;214 I;215 P;216 F;"
    "217 I;218 P;219 F;220 I;221 P;222 PP;223 P;224 PP;225-226 F;227-228 FF;229-230 I;231-235 A;236-251 B;"
    "252-264 C;265-284 F;285-304 I;305-364 P;365-370 R;371-372 F";

// The numbers returned here are the ones centringTranslations switches on, and they are compared
// with the centring of the setting table, so the three must stay in step.
std::uint8_t centringOfLetter(char letter) {
    switch (letter) {
    case 'P': return 1;
    case 'A': return 2;
    case 'B': return 3;
    case 'C': return 4;
    case 'I': return 5;
    case 'F': return 6;
    case 'R': return 7;
    default: return 8;
    }
}

// The centring code Diamond gives a code, 0 for a code it does not list.
std::uint8_t diamondCentring(std::uint16_t code) {
    // Built once, on the first call, by parsing the text above. A key is the group number times
    // 100 plus the letter's position: "5 CAIABIBCI" gives 500 for C, 501 for A and 502 for I, and
    // "3-4 PPP" gives 300 to 302 and 400 to 402.
    static const std::unordered_map<std::uint16_t, std::uint8_t> table = [] {
        std::unordered_map<std::uint16_t, std::uint8_t> map;
        std::string_view rest = kDiamondCentrings;
        while (!rest.empty()) {
            // The last entry has no semicolon; the search result is then cut to the text length,
            // which leaves the rest empty and ends the loop.
            const std::size_t end = std::min(rest.find(';'), rest.size());
            const std::string_view entry = rest.substr(0, end);
            rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
            const std::size_t space = entry.find(' ');
            const std::string_view groups = entry.substr(0, space);
            const std::string_view letters = entry.substr(space + 1);
            const std::size_t dash = groups.find('-');
            auto number = [](std::string_view s) {
                unsigned v = 0;
                for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
                return v;
            };
            const unsigned first = number(groups.substr(0, dash));
            // An entry without a dash covers a single group, so the loop below runs once.
            const unsigned last = dash == std::string_view::npos ? first : number(groups.substr(dash + 1));
            for (unsigned g = first; g <= last; ++g) {
                for (std::size_t s = 0; s < letters.size(); ++s) {
                    map.emplace(static_cast<std::uint16_t>(g * 100 + s), centringOfLetter(letters[s]));
                }
            }
        }
        return map;
    }();
    const auto found = table.find(code);
    return found == table.end() ? 0 : found->second;
}

// The origin comes first in each list, and a site's two centring bits index into it; no list has
// more than four entries. Codes 0 and 1 give the origin alone, and codes above 8 are handled as 8.
std::vector<std::array<double, 3>> centringTranslations(std::uint8_t centring) {
    constexpr double h = 0.5, t = 1.0 / 3.0, tt = 2.0 / 3.0;
    switch (std::min<std::uint8_t>(centring, 8)) {
    case 2: return {{0, 0, 0}, {0, h, h}};
    case 3: return {{0, 0, 0}, {h, 0, h}};
    case 4: return {{0, 0, 0}, {h, h, 0}};
    case 5: return {{0, 0, 0}, {h, h, h}};
    case 6: return {{0, 0, 0}, {0, h, h}, {h, 0, h}, {h, h, 0}};
    case 7: return {{0, 0, 0}, {tt, t, t}, {t, tt, tt}};
    case 8: return {{0, 0, 0}, {tt, t, 0}, {t, tt, 0}};
    default: return {{0, 0, 0}};
    }
}

const SpaceGroupSetting* settingRow(std::uint16_t code) {
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        if (static_cast<std::uint16_t>(row.code) == code) return &row;
    }
    return nullptr;
}

// The one setting compatible with the file's code, number range and operations.
bool matchSpaceGroup(const DiamondRecords& r, std::uint16_t& setting) {
    // The first pass keeps settings by group number and operation count; the second strikes out
    // those that lack one of the file's operations. The order of the operations plays no part.
    std::vector<std::uint16_t> candidates;
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        const auto code = static_cast<std::uint16_t>(row.code);
        // The last two digits of a setting code tell settings of one group apart, so code 1401
        // belongs to group 14.
        const unsigned group = code / 100;
        if (code != 0 && group >= r.spaceGroupMin && group <= r.spaceGroupMax &&
            row.reducedOperatorCount == r.symmetryOperations.size()) {
            candidates.push_back(code);
        }
    }
    // Zero means that the file's code is not in the table; the centring is then left out of the
    // comparison.
    const std::uint8_t wanted = diamondCentring(r.spaceGroupCode);
    for (const SymmetryOperation& op : r.symmetryOperations) {
        std::vector<std::uint16_t> kept;
        for (std::uint16_t code : candidates) {
            const SpaceGroupSetting* row = settingRow(code);
            if (row == nullptr || (wanted != 0 && row->centring != wanted) || row->operatorCount == 0) continue;
            for (std::size_t j = 0; j < row->operatorCount; ++j) {
                if (sameSymmetryOperation(op, row->operators[j])) {
                    kept.push_back(code);
                    break;
                }
            }
        }
        candidates.swap(kept);
    }
    // Several remaining settings are refused just like none, because choosing one of them would be
    // a guess.
    if (candidates.size() != 1) return false;
    setting = candidates.front();
    return true;
}

// Finds each file operation among the cell's operators, which buildScene has set up before.
// Documents combine each operation with each centring translation, so 4 operations and 2
// translations give 8 entries; structure files get one index per operation. An operation the cell
// does not hold fails the build.
bool buildOperationMap(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    std::vector<SymmetryOperation> cellOperators;
    {
        std::shared_lock lock(b.structure.registryMutex);
        // Copied so that the searches below run without the lock.
        cellOperators = b.structure.unitCellContext()->operators;
    }
    if (cellOperators.empty()) return false;
    auto find = [&](const SymmetryOperation& op) -> std::int64_t {
        for (std::size_t j = 0; j < cellOperators.size(); ++j) {
            if (sameSymmetryOperation(op, cellOperators[j])) return static_cast<std::int64_t>(j);
        }
        return -1;
    };
    if (b.document) {
        r.operationMap.clear();
        r.operationMap.reserve(cellOperators.size());
        for (std::size_t k = 0; k < r.symmetryOperations.size(); ++k) {
            for (std::size_t m = 0; m < b.centrings.size(); ++m) {
                SymmetryOperation op = r.symmetryOperations[k];
                for (std::size_t i = 0; i < 3; ++i) op.translation[i] += b.centrings[m][i];
                const std::int64_t j = find(op);
                if (j < 0) return false;
                r.operationMap.push_back(
                    {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(j)});
            }
        }
    } else {
        r.operationIndexMap.clear();
        r.operationIndexMap.reserve(cellOperators.size());
        for (const SymmetryOperation& op : r.symmetryOperations) {
            const std::int64_t j = find(op);
            if (j < 0) return false;
            r.operationIndexMap.push_back(static_cast<std::uint32_t>(j));
        }
    }
    return true;
}

// Brings a coordinate into the range from 0 up to but not including 1: -0.25 becomes 0.75. A tiny
// negative value such as -1e-20 rounds to 1 in the first step, which the second one turns into 0.
double wrapUnit(double v) {
    double w = v - std::floor(v);
    return w - std::floor(w);  // a rounding result of 1 becomes 0
}

// Called once the registry lock has been released; the builders carry a flag out of their locked
// blocks for this purpose.
void hideEntity(Structure& structure, std::uint32_t entity) {
    EntityHandle(&structure, entity).hide();
    RequestUpdate{3}.execute(structure);
}

// Colour, visibility, atom style and radius of an atom style record. Locks: the caller
// holds the registry lock exclusively; hiding is reported back for after the lock.
bool applyAtomStyle(AtomHandle& atom, const DiamondBuild& b, const Diamond::AtomStyleRecord& style) {
    bool hidden = false;
    Scene::Color color = b.color(style.color, style.opacity);
    // Zero opacity is treated as hidden. The alpha goes back to 1 so that the atom is not
    // invisible by its colour as well if it is shown again.
    if (style.opacity == 0.0f) {
        color[3] = 1.0f;
        hidden = true;
    }
    atom.setColor(color);
    // Space filling is a setting of the whole picture here, and it changes both the style number
    // and which of the two radii is used.
    const bool spaceFilling = b.records.hasDisplaySettings && b.records.displaySettings.atomModel == 3;
    atom.setAtomStyle(spaceFilling ? 3 : 0);
    atom.setAtomRadius(spaceFilling ? style.spaceFillingRadius : style.radius);
    return hidden;
}

// Rounds half away from zero; NaN is no state, far values stop at the i8 range.
bool oxidationStateOf(float value, std::int8_t& state) {
    if (std::isnan(value) || value == -999.0f) return false;
    const double rounded = std::trunc(static_cast<double>(value) + std::copysign(0.49999997, value));
    // Clamped before the cast, because converting a double outside the target range is undefined;
    // infinities end at the limits too.
    state = static_cast<std::int8_t>(std::clamp(rounded, -128.0, 127.0));
    return true;
}

// Makes one asymmetric-unit atom per site record and then generates the atoms of the unit cell
// from them. The entity list receives exactly one entry per record, null or not, because sites
// refer to atoms by their record index.
void buildAtoms(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    const double cosAlpha = std::cos(r.cell[3] * kPi / 180.0);
    const double cosBeta = std::cos(r.cell[4] * kPi / 180.0);
    const double cosGamma = std::cos(r.cell[5] * kPi / 180.0);
    // Kept across atoms on purpose: a negative isotropic value is a multiple of the last
    // equivalent U. After an atom with 0.05, a value of -1.2 gives 0.06; with no earlier value the
    // result is 0.
    double ueq = 0.0;
    std::size_t nextAniso = 0;
    std::size_t nextNote = 0;
    r.atomEntities.reserve(r.atomSites.size());
    for (std::size_t i = 0; i < r.atomSites.size(); ++i) {
        const Diamond::AtomSiteRecord& site = r.atomSites[i];
        // A site without a number for its place is absent, like one that could not be made.
        if (!std::isfinite(site.position[0]) || !std::isfinite(site.position[1]) || !std::isfinite(site.position[2])) {
            r.atomEntities.push_back(kNullEntity);
            continue;
        }
        const Scene::Vec3d f{wrapUnit(site.position[0]), wrapUnit(site.position[1]), wrapUnit(site.position[2])};
        // Atomic numbers above 118 are cut to 118.
        AtomHandle atom = s.atomManager.create(std::min<std::uint8_t>(site.atomicNumber, 118), f,
                                               windows1252ToUtf8(site.label), AtomKind::AsymmetricUnit);
        if (atom.isNull()) {
            r.atomEntities.push_back(kNullEntity);
            continue;
        }
        // Records in ascending atom order: resume each scan where the last one stopped.
        const Diamond::AnisotropicRecord* aniso = nullptr;
        if (site.displacementKind == 1 || site.displacementKind == 2) {
            const auto& list = r.anisotropicDisplacements;
            std::size_t k = nextAniso;
            while (k < list.size() && list[k].atomIndex < static_cast<std::int64_t>(i)) ++k;
            if (k < list.size() && list[k].atomIndex == static_cast<std::int64_t>(i)) aniso = &list[k];
            // An entry for a later atom is not consumed. With entries for atoms 0 and 2, atom 1
            // stops at the second entry and takes nothing, and atom 2 then finds it there.
            nextAniso = k;
        }
        const std::string* note = nullptr;
        while (nextNote < r.atomNotes.size() && r.atomNotes[nextNote].atomIndex < static_cast<std::int64_t>(i)) ++nextNote;
        if (nextNote < r.atomNotes.size() && r.atomNotes[nextNote].atomIndex == static_cast<std::int64_t>(i)) {
            note = &r.atomNotes[nextNote].text;
        }
        bool hidden = false;
        {
            std::unique_lock lock(s.registryMutex);
            const ecs::Entity e = toEntity(atom.entity);
            // Serials start at 1, so the atom at index 0 has serial 1; buildSites relies on this
            // when it looks up cell atoms by index plus one.
            const auto serial = static_cast<std::int32_t>(i + 1);
            s.registry.emplaceOrReplace<Scene::AtomIDComponent>(e, Scene::AtomIDComponent{serial, serial});
            s.registry.update<Scene::AtomDataComponent>(e, [](Scene::AtomDataComponent& d) { d.symmetryOperation = 0; });
            atom.setFractionalCoordinate(f);
            // With setting code 0 no cell conversion takes place, and the same numbers serve as
            // Cartesian coordinates.
            atom.setCoordinate(r.settingCode != 0 ? cell.fractionalToCartesian(f) : f);
            // Full occupancy gets no component, and neither do values outside the range or NaN,
            // which fails both comparisons.
            if (site.occupancy >= 0.0f && site.occupancy < 1.0f) {
                s.registry.emplaceOrReplace<Scene::OccupancyComponent>(e, Scene::OccupancyComponent{site.occupancy});
            }
            std::int8_t state = 0;
            if (oxidationStateOf(site.oxidationState, state)) {
                s.registry.emplaceOrReplace<Scene::OxidationStateComponent>(e, Scene::OxidationStateComponent{state});
            }
            const float iso = site.isotropicDisplacement;
            if (aniso != nullptr) {
                // Kind 2 stores B values and is converted; kind 1 already holds U.
                const double scale = site.displacementKind == 2 ? kBToU : 1.0;
                const std::array<double, 6> u{aniso->u[0] * scale, aniso->u[1] * scale, aniso->u[2] * scale,
                                              aniso->u[3] * scale, aniso->u[4] * scale, aniso->u[5] * scale};
                atom.setAnisotropicDisplacement(u[0], u[1], u[2], u[3], u[4], u[5]);
                // The mixed terms are weighted with the cell angles. In a right-angled cell they
                // vanish and the mean remains: 0.03, 0.04 and 0.05 give 0.04.
                ueq = (u[0] + u[1] + u[2] + 2 * u[3] * cosGamma + 2 * u[4] * cosBeta + 2 * u[5] * cosAlpha) / 3.0;
            } else if (site.displacementKind == 4 || site.displacementKind == 5) {
                if (iso > 0.0f) {
                    const double u = site.displacementKind == 5 ? kBToU * iso : iso;
                    atom.setIsotropicDisplacement(u);
                    ueq = u;
                } else if (iso < 0.0f) {
                    atom.setIsotropicDisplacement(std::max(0.0, ueq * std::fabs(iso)));
                }
            }
            const std::int32_t type = site.atomTypeIndex;
            // The style is reached in two steps, from site to atom type to style index. A break at
            // either step leaves the atom with the look it was created with.
            if (type != -1 && type >= 0 && static_cast<std::size_t>(type) < r.atomTypes.size() &&
                r.atomTypes[static_cast<std::size_t>(type)].styleIndex >= 0 &&
                b.validStyle(static_cast<std::uint64_t>(r.atomTypes[static_cast<std::size_t>(type)].styleIndex))) {
                hidden = applyAtomStyle(atom, b,
                                        b.styles[static_cast<std::size_t>(r.atomTypes[static_cast<std::size_t>(type)].styleIndex)]);
            }
        }
        if (note != nullptr && !note->empty()) atom.setNote(std::string_view(*note));
        if (hidden) hideEntity(s, atom.entity);
        r.atomEntities.push_back(atom.entity);
    }
    // Pending changes are applied before the Wyckoff positions and the cell atoms are worked out
    // from the new atoms. buildSites later picks its sources from those cell atoms.
    ApplyPendingUpdate{}.execute(s);
    assignWyckoffPositions(s);
    generateUnitCellAtoms(s);
    r.atomSitesDone = 1;
    for (std::size_t flag : {5, 6, 7, 8}) b.flags[flag] = 1;
}

// A cell atom with its coordinate copied out of the registry, so that sites can be matched without
// holding the lock.
struct CellAtom {
    std::uint32_t entity;
    Scene::Vec3d fractional;
};

// False when a site names an operation the symmetry does not hold.
bool buildSites(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    // Grouping by serial limits the search for a site to the images of its own atom, so a
    // different atom at the same place cannot be taken by mistake.
    std::unordered_map<std::int32_t, std::vector<CellAtom>> cellAtoms;  // by asymmetric-unit serial
    if (r.settingCode != 0) {
        ApplyPendingUpdate{}.execute(s);
        const std::vector<std::uint32_t> list = s.entityLists.copy(&EntityListCache::unitCellAtoms);
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t id : list) {
            const auto* ids = s.registry.tryGet<Scene::AtomIDComponent>(toEntity(id));
            const auto* frac = s.registry.tryGet<Scene::FractionalCoordinateComponent>(toEntity(id));
            if (ids != nullptr && frac != nullptr) cellAtoms[ids->serial].push_back({id, frac->value});
        }
    }
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    r.siteEntities.reserve(r.sites.size());
    for (const Diamond::SiteRecord& site : r.sites) {
        // An index outside the atom list gives a placeholder instead of a failure, since bonds
        // count on the position of each later site.
        if (site.atomIndex < 0 || static_cast<std::size_t>(site.atomIndex) >= r.atomEntities.size()) {
            r.siteEntities.push_back(kNullEntity);
            continue;
        }
        const auto atomIndex = static_cast<std::size_t>(site.atomIndex);
        const std::uint32_t asym = r.atomEntities[atomIndex];
        // The byte packs two numbers: 0x45 means operation 5 in the low six bits and centring
        // translation 1 in the top two.
        const std::size_t op = site.symmetry & 0x3F;
        const std::size_t centring = site.symmetry >> 6;
        // A site whose atom could not be made fails the whole build, unlike an index out of range.
        if (isNullEntity(asym) || !s.entityPool.isAlive(asym)) return false;
        if (op >= r.symmetryOperations.size() || centring >= b.centrings.size()) return false;
        if (b.document) {
            const bool mapped = std::any_of(r.operationMap.begin(), r.operationMap.end(), [&](const auto& entry) {
                return entry[0] == op && entry[1] == centring;
            });
            if (!mapped) return false;
        } else if (op >= r.operationIndexMap.size()) {
            return false;
        }
        // Expects one list of equivalent positions per atom site, in the order of the atom
        // entities.
        const auto& equivalents = r.equivalentPositions[atomIndex];
        if (op >= equivalents.size()) {
            r.siteEntities.push_back(kNullEntity);
            continue;
        }
        Scene::Vec3d position{};
        for (std::size_t k = 0; k < 3; ++k) position[k] = equivalents[op][k] + b.centrings[centring][k];
        // Without a space-group setting the asymmetric-unit atom itself is the source; otherwise
        // the matching cell atom must be found, and a site with no match gets a placeholder.
        std::uint32_t source = asym;
        if (r.settingCode != 0) {
            source = kNullEntity;
            // Wrapped for the comparison only, because the cell atoms are compared modulo whole
            // cells; the unwrapped position is used for the final place.
            const Scene::Vec3d p{wrapUnit(position[0]), wrapUnit(position[1]), wrapUnit(position[2])};
            const auto found = cellAtoms.find(static_cast<std::int32_t>(atomIndex + 1));
            if (found != cellAtoms.end()) {
                for (const CellAtom& candidate : found->second) {
                    // Across the cell faces: a site at 0.99995 is the atom kept at 0.
                    double squared = 0.0;
                    for (std::size_t k = 0; k < 3; ++k) {
                        const double dk = candidate.fractional[k] - p[k];
                        // Taking away the nearest whole number leaves the short way round:
                        // -0.99995 becomes 0.00005, which is within the tolerance of 0.0001 in
                        // fractional units.
                        squared += (dk - std::round(dk)) * (dk - std::round(dk));
                    }
                    if (std::sqrt(squared) <= 1e-4) {
                        source = candidate.entity;
                        break;
                    }
                }
            }
        }
        if (isNullEntity(source)) {
            r.siteEntities.push_back(kNullEntity);
            continue;
        }
        AtomHandle atom = s.atomManager.createCopy(source, AtomKind::Atom);
        r.siteEntities.push_back(atom.entity);
        if (atom.isNull()) continue;
        // The shift counts whole cells and is added last: 0.25 from the equivalent position, 0.5
        // from the centring and a shift of -1 end at -0.25.
        const Scene::Vec3d f{position[0] + site.cellShift[0], position[1] + site.cellShift[1],
                             position[2] + site.cellShift[2]};
        bool hidden = false;
        {
            std::unique_lock lock(s.registryMutex);
            atom.setFractionalCoordinate(f);
            atom.setCoordinate(r.settingCode != 0 ? cell.fractionalToCartesian(f) : f);
            if (b.validStyle(site.styleIndex)) {
                const Diamond::AtomStyleRecord& style = b.styles[site.styleIndex];
                // The style call must stay on the left of the or: on the right it would be skipped
                // for hidden atoms, which would then lack their colour and radius.
                hidden = applyAtomStyle(atom, b, style) || style.displayMode == 0;
                // In documents the model of the style overrides the choice applyAtomStyle has just
                // made for the whole picture. Model 0 and unknown values keep that choice.
                if (b.document) {
                    switch (style.model) {
                    case 1: atom.setAtomStyle(0); atom.setAtomRadius(0.05f); break;
                    case 2: atom.setAtomStyle(0); atom.setAtomRadius(style.radius); break;
                    case 3: atom.setAtomStyle(3); atom.setAtomRadius(style.spaceFillingRadius); break;
                    case 4: {
                        atom.setAtomStyle(0);
                        atom.setAtomRadius(style.radius);
                        const Scene::AtomDisplacement d = atom.atomDisplacement();
                        const auto& axes = d.cartesian.semiAxes;
                        // An ellipsoid needs three positive semi-axes; without them the atom stays
                        // a ball. Style 2 is for anisotropic displacements and style 1 for
                        // isotropic ones.
                        if (axes[0] > 0 && axes[1] > 0 && axes[2] > 0) {
                            atom.setAtomStyle(isAnisotropicDisplacement(d) ? 2 : 1);
                        }
                        break;
                    }
                    default: break;
                    }
                }
            }
            // Comes after coordinate, style and radius have been set, so that the matrix is
            // computed from their final values.
            atom.updateAtomModelMatrix();
        }
        if (hidden) hideEntity(s, atom.entity);
    }
    ApplyPendingUpdate{}.execute(s);
    RebuildCellIndex{}.execute(s);
    r.sitesDone = 1;
    b.flags[PostLoad::EllipsoidStyle] = 1;
    return true;
}

// Joins site entities into bonds and then applies the bond styles. As with sites, each record
// leaves one entry in the entity list, null if no bond was made.
void buildBonds(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    r.bondEntities.reserve(r.bonds.size());
    // Pairs bonded so far, so that a second bond between two atoms is refused without
    // the manager's scan of every bond per request.
    std::unordered_set<std::uint64_t> bonded;
    // The smaller entity goes into the upper half, so that the direction does not count: 7 to 3
    // and 3 to 7 give the same key.
    auto pairKey = [](std::uint32_t x, std::uint32_t y) {
        return (std::uint64_t{std::min(x, y)} << 32) | std::max(x, y);
    };
    {
        // Starts with the bonds the structure already has, so that these are not doubled either.
        std::shared_lock lock(s.registryMutex);
        if (const auto* pool = s.registry.find<Scene::BondRecordComponent>()) {
            for (const auto& c : pool->values()) bonded.insert(pairKey(c.first, c.second));
        }
    }
    bonded.reserve(bonded.size() + r.bonds.size());
    for (const Diamond::BondRecord& record : r.bonds) {
        const auto inSites = [&](std::int32_t index) {
            return index >= 0 && static_cast<std::size_t>(index) < r.siteEntities.size();
        };
        // Only records with both kinds at zero are bonds between atoms; a cell edge of kind 129,
        // for one, gets a placeholder.
        if (record.kind != 0 || record.subKind != 0 || !inSites(record.siteA) || !inSites(record.siteB)) {
            r.bondEntities.push_back(kNullEntity);
            continue;
        }
        const std::uint32_t a = r.siteEntities[static_cast<std::size_t>(record.siteA)];
        const std::uint32_t b2 = r.siteEntities[static_cast<std::size_t>(record.siteB)];
        BondHandle bond(&s, kNullEntity);
        // The insertion stands last, so that a pair with a null site is never recorded. A repeated
        // pair fails it and yields a null bond, which also means that the first record's style
        // stays in force.
        if (!isNullEntity(a) && !isNullEntity(b2) && bonded.insert(pairKey(a, b2)).second) {
            bond = s.bondManager.create(a, b2, 1, BondCreateMode::Plain);
        }
        r.bondEntities.push_back(bond.isNull() ? kNullEntity : bond.entity);
        if (bond.isNull() || record.styleIndex < 0 ||
            static_cast<std::size_t>(record.styleIndex) >= r.bondStyles.size()) {
            continue;
        }
        const Diamond::BondStyleRecord& style = r.bondStyles[static_cast<std::size_t>(record.styleIndex)];
        bool hidden = false;
        {
            std::unique_lock lock(s.registryMutex);
            if (auto* type = s.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond.entity))) {
                // The scene counts bond types one higher than the file, so a stored 0 becomes 1.
                type->type = static_cast<std::uint8_t>(style.bondType + 1);
            }
            bond.setBondColors(b.color(style.color, style.opacity));
            bond.setStyle(1);
            // Mode 0 still sets the radius, ready for the bond being shown later. Modes 1 and 3
            // use a fixed thin radius of 0.02, and modes 3 and 4 switch to style 0.
            switch (style.displayMode) {
            case 0: bond.setBondRadius(style.radius); hidden = true; break;
            case 1: bond.setBondRadius(0.02f); break;
            case 3: bond.setBondRadius(0.02f); bond.setStyle(0); break;
            case 4: bond.setStyle(0); bond.setBondRadius(style.radius); break;
            default: bond.setBondRadius(style.radius); break;
            }
        }
        if (hidden) hideEntity(s, bond.entity);
    }
    ApplyPendingUpdate{}.execute(s);
    r.bondsDone = 1;
    b.flags[PostLoad::Bonds] = 1;
}

void applySceneSettings(DiamondBuild& b) {
    const Diamond::DisplaySettings& d = b.records.displaySettings;
    Scene::Color background{1.0f, 1.0f, 1.0f, 1.0f};
    // A white background wins over any stored colour, which is read only when the flag is off.
    if (!d.whiteBackground) {
        // No colour stored (-1): structure files read three bytes of 255, documents mean black.
        const Scene::Color unset = b.document ? Scene::Color{0.0f, 0.0f, 0.0f, 1.0f} : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f};
        background = d.backgroundColor == -1 ? unset : b.color(d.backgroundColor, 1.0f);
    }
    std::unique_lock lock(b.structure.registryMutex);
    Scene::SceneContext& scene = *b.structure.sceneContext();
    // NaN is tested first because it would pass through the clamp unchanged; other values are held
    // between 0.1 and 2.
    scene.atomScale = std::isnan(d.radiusScale) ? 1.0f : std::clamp(d.radiusScale, 0.1f, 2.0f);
    scene.backgroundColorA = scene.backgroundColorB = background;
    scene.backgroundType = 0;
    scene.backgroundPreset = 0;
    b.flags[PostLoad::Background] = 1;
}

}  // namespace

// Counts as isotropic only if the three axes are equal and the rotation's diagonal is all ones,
// each within 1e-8. Equal axes with a turned frame therefore still count as anisotropic.
bool isAnisotropicDisplacement(const Scene::AtomDisplacement& displacement) {
    const Scene::DisplacementEllipsoid& e = displacement.cartesian;
    const bool equalAxes = std::fabs(e.semiAxes[0] - e.semiAxes[1]) <= 1e-8 &&
                           std::fabs(e.semiAxes[0] - e.semiAxes[2]) <= 1e-8;
    const bool unrotated = std::fabs(e.rotation[0] - 1) <= 1e-8 && std::fabs(e.rotation[4] - 1) <= 1e-8 &&
                           std::fabs(e.rotation[8] - 1) <= 1e-8;
    return !(equalAxes && unrotated);
}

// The low byte is red, then green, then blue; the top byte is ignored. 0x000080FF gives 1.0, about
// 0.502 and 0. The value -1 stands for no colour and takes the default, with the caller's alpha in
// both cases.
Scene::Color DiamondBuild::color(std::int32_t value, float alpha) const {
    if (value == -1) return {defaultColor[0], defaultColor[1], defaultColor[2], alpha};
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<float>(v & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
            static_cast<float>((v >> 16) & 0xFF) / 255.0f, alpha};
}

bool DiamondReader::buildStructureFileScene(Structure& structure, DiamondRecords& records) {
    return buildScene(structure, records, false);
}

bool DiamondReader::buildDocumentScene(Structure& structure, DiamondRecords& records) {
    return buildScene(structure, records, true);
}

// Runs the stages in order of dependence. A false result can leave the structure partly filled, so
// the callers must drop it.
bool DiamondReader::buildScene(Structure& structure, DiamondRecords& r, bool document) {
    DiamondBuild b{structure, r, postLoadFlags, document};
    b.styles = document ? r.atomStyles : r.subtype1Styles;
    // Must come before the default colour and the scene settings, which both read the copied flag.
    if (document) r.displaySettings.whiteBackground = r.pictureSettings.whiteBackground;
    const bool white = r.hasDisplaySettings && r.displaySettings.whiteBackground;
    b.defaultColor = white ? Scene::Color{0.0f, 0.0f, 0.0f, 1.0f} : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f};
    if (document) {
        // Documents have no axes switch of their own: a site of kind 128 with a visible style asks
        // for the axes.
        const auto marker = std::find_if(r.sites.begin(), r.sites.end(), [](const auto& s) { return s.kind == 128; });
        b.axesWanted = marker != r.sites.end() && b.validStyle(marker->styleIndex) &&
                       b.styles[marker->styleIndex].displayMode != 0;
    } else {
        b.axesWanted = r.hasDisplaySettings && r.displaySettings.showAxes == 1;
    }
    if (!r.title.empty()) {
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->tag = std::move(r.title);
        // A moved-from string has no guaranteed content; clearing it makes sure that another build
        // from the same records leaves the name alone.
        r.title.clear();
        postLoadFlags[PostLoad::StructureName] = 1;
    }
    if (r.hasCell) {
        std::unique_lock lock(structure.registryMutex);
        Scene::UnitCellContext& cell = *structure.unitCellContext();
        cell.setParameters(r.cell[0], r.cell[1], r.cell[2], r.cell[3], r.cell[4], r.cell[5]);
        for (std::size_t k = 0; k < 3; ++k) {
            // Negative uncertainties are stored as zero.
            cell.dimensionsESD[k] = std::max(0.0, r.cellUncertainties[k]);
            cell.anglesESD[k] = std::max(0.0, r.cellUncertainties[k + 3]);
        }
        cell.formatCellParameters();
        cell.computeReciprocal();
    }
    // A setting already known from the records is used directly. Otherwise it is worked out from
    // the operations and stored, so that a second build takes it as resolved; without a unique
    // match the build fails.
    if (r.spaceGroupResolved && r.hasSettingCode) {
        std::unique_lock lock(structure.registryMutex);
        structure.unitCellContext()->setSpaceGroup(static_cast<std::int16_t>(r.settingCode));
    } else if (r.hasSymmetryOperations && r.hasSpaceGroup && !r.spaceGroupResolved) {
        std::uint16_t setting = 0;
        if (!matchSpaceGroup(r, setting)) return false;
        r.settingCode = setting;
        r.spaceGroupResolved = 1;
        postLoadFlags[PostLoad::SpaceGroupRead] = 1;
        std::unique_lock lock(structure.registryMutex);
        structure.unitCellContext()->setSpaceGroup(static_cast<std::int16_t>(setting));
    }
    if (r.spaceGroupResolved) {
        const SpaceGroupSetting* row = settingRow(r.settingCode);
        // Worked out on each build, since the list lives in the local build state and not in the
        // records. A code without a row takes the centring of the table's first row.
        b.centrings = centringTranslations(row != nullptr ? row->centring : SpaceGroupSettingTable::row(0).centring);
    }
    // Needs both the centring list and the space group set above.
    if (r.spaceGroupResolved && r.hasSymmetryOperations && !r.operationMapDone) {
        if (!buildOperationMap(b)) return false;
        r.operationMapDone = 1;
    }
    if (r.hasDisplaySettings) applySceneSettings(b);
    // Atoms, sites and bonds must keep this order, because each stage reads the entity list of the
    // one before.
    if (!r.atomSitesDone) buildAtoms(b);
    if (r.hasSites && !r.sitesDone && !buildSites(b)) return false;
    if (r.hasBonds && !r.bondsDone) buildBonds(b);
    if (r.hasPolyhedra && !r.polyhedraDone) buildDiamondPolyhedra(b);
    buildDiamondLabels(b);
    // Too many boxes only bring a warning, and the rest of the scene is still built.
    if (r.hasSites && !r.cellBoxesDone && !buildDiamondCellBoxes(b)) {
        addWarning("The picture asks for more than 1000 unit-cell boxes; none were drawn.");
    }
    buildDiamondLinesAndPlanes(b);
    if (r.hasDisplaySettings && !r.cameraDone) buildDiamondCamera(b);
    postLoadFlags[PostLoad::UnitCellEntities] = 1;
    // Without a space group the sites were copied straight from the asymmetric-unit atoms, so
    // these may go only now that the copies exist. The remaining atoms lose their serial and
    // operation, which refer to the deleted ones.
    if (r.hasSettingCode && r.settingCode == 0) {
        DeleteAsymmetricUnitAtoms{}.execute(structure);
        ApplyPendingUpdate{}.execute(structure);
        const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::atoms);
        std::unique_lock lock(structure.registryMutex);
        for (std::uint32_t id : atoms) {
            const ecs::Entity e = toEntity(id);
            structure.registry.update<Scene::AtomIDComponent>(e, [](Scene::AtomIDComponent& ids) { ids.serial = 0; });
            structure.registry.update<Scene::AtomDataComponent>(e, [](Scene::AtomDataComponent& d) { d.symmetryOperation = 0; });
        }
    }
    postLoadFlags[PostLoad::InitialStructure] = 1;
    return true;
}
