/*
 * Turns the decoded records of one build into scene entities: polyhedra, labels, free texts,
 * lines, planes, cell boxes, the camera and the axis arrows. The sites and bonds must already have
 * entities, because polyhedra and labels find their atoms and bonds through siteEntities and
 * bondEntities, by record position. The cell boxes have to be built before the camera, since they
 * leave their edge colour in the shared DiamondBuild and the axis arrows read it there. Component
 * edits happen in short scopes under the registry lock, while entity creation, parenting and
 * ApplyPendingUpdate stand outside those scopes. Finished steps set a done mark in the records.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "io/readers/DiamondScene.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/UnitCell.h"

namespace {

// These tests compare plain ASCII ranges, so the locale has no influence and bytes above 0x7F,
// negative where char is signed, simply give false.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Both callers, the line and plane steps, reach this with no registry lock held.
void hide(Structure& structure, std::uint32_t entity) {
    EntityHandle(&structure, entity).hide();
    RequestUpdate{3}.execute(structure);
}

// The entity's name. Locks: the caller holds the registry lock.
std::string_view rawName(const Structure& structure, std::uint32_t entity) {
    // The view points into the tag component, so it has to be copied or formatted before the lock
    // is released. An entity without a tag gives an empty view.
    const auto* tag = structure.registry.tryGet<Scene::TagComponent>(toEntity(entity));
    return tag == nullptr ? std::string_view() : std::string_view(tag->value);
}

// Per label, the position of the first record that names it; the list size when none does.
template <class Records>
std::vector<std::size_t> firstOfLabel(const Records& records, std::size_t labels) {
    // The list size can never be a valid position, so it serves as the mark for "no record".
    std::vector<std::size_t> first(labels, records.size());
    // Walking backwards lets an earlier record overwrite a later one. With label indices {1, 0, 1}
    // and two labels, first[1] is set to 2 and then to 0, giving {1, 0}. Indices outside the label
    // list are skipped.
    for (std::size_t k = records.size(); k-- > 0;) {
        if (records[k].labelIndex < labels) first[records[k].labelIndex] = k;
    }
    return first;
}

// The bound is tested before the entry is read, and null before the pool is asked. The polyhedra
// step calls this without a lock; where it holds the lock it uses isAliveRaw instead.
bool aliveEntry(const Structure& structure, const std::vector<std::uint32_t>& list, std::uint64_t index) {
    return index < list.size() && !isNullEntity(list[index]) && structure.entityPool.isAlive(list[index]);
}

// Record sizes become pixels at 48 per unit, limited to 4..512: 0.25 gives 12, 0.05 gives 2.4 and
// is raised to 4, 20 gives 960 and is cut to 512. NaN is handled first because std::clamp would
// pass it through.
float pixelFontSize(float fontSize) {
    const float size = 48.0f * fontSize;
    return std::isnan(size) ? 4.0f : std::clamp(size, 4.0f, 512.0f);
}

// A label on an atom or bond. Locks: the caller holds none.
void attachLabel(DiamondBuild& b, const Diamond::LabelRecord& record, std::uint32_t parent, std::string text,
                 bool setText) {
    Structure& s = b.structure;
    LabelHandle label = s.labelManager.create(2);
    if (label.isNull()) return;
    {
        // The lock covers the component edits only; the scope closes before addChild links the
        // label to its parent.
        std::unique_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(label.entity);
        label.setColor(b.color(record.color, 1.0f));
        auto& data = s.registry.get<Scene::LabelDataComponent>(e);
        data.font = windows1252ToUtf8(record.fontName);
        // Alignment 1 puts the pivot at the right end of the text, 2 at the left end, anything
        // else in the middle. Vertically it is always the middle.
        data.pivot = {record.alignment == 1 ? 1.0f : record.alignment == 2 ? 0.0f : 0.5f, 0.5f};
        label.setLabelPixelFontSize(pixelFontSize(record.fontSize));
        // A parent without a coordinate leaves the label where create put it.
        if (const std::optional<Scene::Vec3d> c = Scene::entityCoordinate(s.registry, parent)) label.setCoordinate(*c);
        const auto& o = record.offset;
        // Offsets shorter than 1e-4 are taken as none. One NaN component makes the whole sum NaN,
        // so the complete offset is dropped rather than one axis of it.
        const float squared = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
        label.setSpatialShift(squared < 1e-8f || std::isnan(squared) ? Scene::Vec3f{} : Scene::Vec3f{o[0], o[1], o[2]});
        // With setText false the label still exists and is attached, but keeps the text it was
        // created with.
        if (setText) label.setLabelText(std::move(text));
    }
    EntityHandle(&s, parent).addChild(label.entity);
}

// Generates the text from the content code first and the format code second. Setting has to false
// means that no text could be made, which is different from an empty text; the caller passes it on
// as setText. The shared lock is held throughout, as rawName requires.
std::string atomLabelText(const DiamondBuild& b, const Diamond::LabelRecord& record, const Diamond::SiteRecord& site,
                          std::uint32_t atom, bool& has) {
    Structure& s = b.structure;
    has = true;
    std::shared_lock lock(s.registryMutex);
    AtomHandle handle(&s, atom);
    const std::uint8_t z = handle.atomicNumber();
    const std::string symbol(elementSymbol(z));
    const std::int8_t state = handle.oxidationState();
    const std::int16_t format = record.format;
    // Fetches the charge from the site's atom record, as opposed to the integer state held by the
    // atom entity. It fails when the site points at no record, and the label then gets no
    // generated text, even for formats that print only the integer state.
    auto stored = [&](float& value) {
        if (site.atomIndex < 0 || static_cast<std::size_t>(site.atomIndex) >= b.records.atomSites.size()) return false;
        value = b.records.atomSites[static_cast<std::size_t>(site.atomIndex)].oxidationState;
        return true;
    };
    float value = 0.0f;
    switch (record.content) {
    // The mask keeps the table index within 0..127 whatever the atomic number is.
    case 0: return std::string(format == 1 ? ElementSymbolsUpper[z & 0x7F] : ElementSymbols[z & 0x7F]);
    case 1: return diamondSplitName(rawName(s, atom), format);
    case 2: {
        const auto* ids = s.registry.tryGet<Scene::AtomIDComponent>(toEntity(atom));
        // Both numbers count from zero and are shown from one, so an atom without the component is
        // shown as 1.
        const std::int32_t n = ids == nullptr ? 0 : format == 2 ? ids->id : ids->serial;
        return fmt::format("{:d}", n + 1);
    }
    case 3:
        if (!stored(value)) break;
        return diamondChargeText(symbol, format, state, value);
    case 4:
        if (!stored(value)) break;
        // For state 2 and a stored value of 1.95, format 1 gives "2", 2 gives "+1.950", 3 gives
        // "1.950" and the default gives "+2".
        switch (format) {
        case 1: return fmt::format("{:d}", state);
        case 2: return fmt::format("{:+.3f}", value);
        case 3: return fmt::format("{:.3f}", value);
        default: return fmt::format("{:+d}", state);
        }
    default: break;
    }
    // Reached for unknown content codes and for charges that have no atom record.
    has = false;
    return {};
}

std::string bondLabelText(const DiamondBuild& b, const Diamond::LabelRecord& record, std::size_t position,
                          std::uint32_t bond) {
    // The number is the bond's position in the bond records, counted from one, not the position of
    // the label.
    if (record.content == 1) return fmt::format("#{:d}", position + 1);
    double length = 0.0;
    {
        std::shared_lock lock(b.structure.registryMutex);
        length = BondHandle(&b.structure, bond).bondLength();
    }
    // The length is in ångström and the factor 100 turns it into picometres. A length of 1.54
    // reads "154.000" for formats 1 and 5, "1.540 Å" for 2 and 6, "154.000 pm" for 3 and 7, and
    // "1.540" otherwise.
    switch (record.format) {
    case 1:
    case 5: return fmt::format("{:.3f}", 100.0 * length);
    case 2:
    case 6: return fmt::format("{:.3f} \u00c5", length);
    case 3:
    case 7: return fmt::format("{:.3f} pm", 100.0 * length);
    default: return fmt::format("{:.3f}", length);
    }
}

}  // namespace

// Splits a name into letters, optional blanks and digits, and joins the two parts again in the
// wanted style. Both "Fe12" and "Fe 12" become "Fe12" for format 1, "Fe^12^" for 2, "Fe~12~" for 3
// and "Fe 12" for the others.
std::string diamondSplitName(std::string_view name, std::int16_t format) {
    std::size_t letters = 0;
    while (letters < name.size() && isLetter(name[letters])) ++letters;
    std::size_t digits = letters;
    while (digits < name.size() && isBlank(name[digits])) ++digits;
    const std::size_t digitStart = digits;
    while (digits < name.size() && isDigitChar(name[digits])) ++digits;
    // The whole name must fit the pattern. "Fe", "12" and "O1a" do not, and come back unchanged.
    if (letters == 0 || digitStart == digits || digits != name.size()) return std::string(name);
    const std::string_view head = name.substr(0, letters);
    const std::string_view number = name.substr(digitStart);
    switch (format) {
    case 1: return fmt::format("{:s}{:s}", head, number);
    case 2: return fmt::format("{:s}^{:s}^", head, number);
    case 3: return fmt::format("{:s}~{:s}~", head, number);
    default: return fmt::format("{:s} {:s}", head, number);
    }
}

// Formats 2, 3 and 5 print the stored charge with three decimals, the others the integer state.
// For Fe with state 3 and stored 2.95, format 1 gives "Fe(+3)", 3 gives "Fe(+2.950)", 4 gives
// "Fe^+3^" and the default "Fe+3".
std::string diamondChargeText(std::string_view symbol, std::int16_t format, std::int8_t state, float stored) {
    switch (format) {
    case 1: return fmt::format("{:s}({:+d})", symbol, state);
    case 2: return fmt::format("{:s}{:+.3f}", symbol, stored);
    case 3: return fmt::format("{:s}({:+.3f})", symbol, stored);
    case 4: return fmt::format("{:s}^{:+d}^", symbol, state);
    case 5: return fmt::format("{:s}^{:+.3f}^", symbol, stored);
    case 6: {
        // Here the sign follows the digits, so it is split off: 3 gives "Fe^3+^", -2 gives "O^2−^"
        // with a true minus sign, and 0 has no sign. As an int, the state -128 still has a valid
        // magnitude.
        const int magnitude = std::abs(static_cast<int>(state));
        if (state < 0) return fmt::format("{:s}^{:d}\u2212^", symbol, magnitude);
        if (state > 0) return fmt::format("{:s}^{:d}+^", symbol, magnitude);
        return fmt::format("{:s}^{:d}^", symbol, 0);
    }
    default: return fmt::format("{:s}{:+d}", symbol, state);
    }
}

void buildDiamondPolyhedra(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    // Collects the corner atoms of all polyhedra. An atom shared by several polyhedra appears
    // once, so the radius scale below is applied to it once and not once per polyhedron.
    std::unordered_set<std::uint32_t> ligands;
    // Records and face lists are paired by position, so differing sizes build no polyhedra. The
    // step is marked done all the same.
    if (!r.polyhedra.empty() && r.polyhedra.size() == r.polyhedronFaces.size()) {
        for (std::size_t i = 0; i < r.polyhedra.size(); ++i) {
            const Diamond::PolyhedronRecord& p = r.polyhedra[i];
            PolyhedronHandle polyhedron = s.polyhedronManager.create();
            if (polyhedron.isNull()) continue;
            // Neighbouring faces repeat their corners; the set keeps each atom once for the hull.
            std::unordered_set<std::uint32_t> corners;
            corners.reserve(p.vertexCount);
            const auto& faces = r.polyhedronFaces[i];
            // The declared face count may exceed the faces actually read, so the smaller number
            // limits the loop.
            const std::size_t faceCount = std::min<std::size_t>(p.faceCount, faces.size());
            for (std::size_t f = 0; f < faceCount; ++f) {
                for (std::uint32_t index : faces[f].siteIndices) {
                    if (index < r.siteEntities.size() && !isNullEntity(r.siteEntities[index])) {
                        corners.insert(r.siteEntities[index]);
                        ligands.insert(r.siteEntities[index]);
                    }
                }
            }
            std::vector<Scene::Vec3f> vertices;
            vertices.reserve(corners.size() + 1);
            std::uint32_t centre = kNullEntity;
            {
                std::shared_lock lock(s.registryMutex);
                for (std::uint32_t atom : corners) {
                    if (const auto* c = s.registry.tryGet<Scene::CoordinateComponent>(toEntity(atom))) {
                        vertices.push_back(Scene::toFloat(c->value));
                    }
                }
            }
            // As an unsigned value, a negative index becomes a huge one and lands beyond the list,
            // which below means that the polyhedron has no central site.
            const auto central = static_cast<std::uint32_t>(p.centralSite);
            if (central < r.siteEntities.size()) {
                if (aliveEntry(s, r.siteEntities, central)) centre = r.siteEntities[central];
            }
            std::string name;
            {
                std::unique_lock lock(s.registryMutex);
                if (!isNullEntity(centre)) {
                    // With a living central atom the polyhedron sits on that atom and takes its
                    // name. If the index is in range but its entity is null or dead, neither this
                    // branch nor the next one runs, and the position from create stays.
                    polyhedron.setCoordinate(s.registry.get<Scene::CoordinateComponent>(toEntity(centre)).value);
                    name = fmt::format("Polyhedron {:s}", rawName(s, centre));
                } else if (central >= r.siteEntities.size()) {
                    // Without a central site the mean of the corners becomes the position and also
                    // joins the hull points. With no corners the division is skipped and the mean
                    // stays at the origin.
                    Scene::Vec3f mean{};
                    for (const Scene::Vec3f& v : vertices) {
                        for (std::size_t k = 0; k < 3; ++k) mean[k] += v[k];
                    }
                    if (!vertices.empty()) {
                        for (float& m : mean) m /= static_cast<float>(vertices.size());
                    }
                    polyhedron.setCoordinate(Scene::toDouble(mean));
                    vertices.insert(vertices.begin(), mean);
                }
                polyhedron.setPolyhedronHull(vertices);
                // Hidden faces get opacity 0 instead of being left out, so the edges keep their
                // own colour and width.
                polyhedron.setColor(b.color(p.faceColor, p.facesVisible != 0 ? p.faceOpacity : 0.0f));
                const ecs::Entity e = toEntity(polyhedron.entity);
                s.registry.emplaceOrReplace<Scene::LineColorComponent>(e, Scene::LineColorComponent{b.color(p.edgeColor, 1.0f)});
                // Only a width of exactly zero is carried over; other widths leave the
                // polyhedron's line width as created.
                if (p.edgeWidth == 0.0f) s.registry.emplaceOrReplace<Scene::LineWidthComponent>(e, Scene::LineWidthComponent{0.0f});
            }
            if (!isNullEntity(centre)) {
                polyhedron.setName(std::string_view(name));
                EntityHandle(&s, centre).addChild(polyhedron.entity);
            }
        }
    }
    const float scale = r.displaySettings.ligandRadiusScale;
    // A scale of 1 would change nothing and an infinite or NaN scale would ruin the radii, so both
    // skip the pass.
    if (r.hasDisplaySettings && std::fabs(scale - 1.0f) >= 1e-8f && std::isfinite(scale)) {
        std::unique_lock lock(s.registryMutex);
        for (std::uint32_t atom : ligands) {
            if (!s.entityPool.isAliveRaw(atom)) continue;
            AtomHandle handle(&s, atom);
            if (auto* radius = s.registry.tryGet<Scene::AtomRadiusComponent>(toEntity(atom))) {
                handle.setAtomRadius(static_cast<float>(radius->value) * scale);
                // The model matrix is refreshed after the radius is set, so that it is computed
                // from the new value.
                handle.updateAtomModelMatrix();
            }
        }
    }
    ApplyPendingUpdate{}.execute(s);
    r.polyhedraDone = 1;
}

// Atom labels, bond labels and free texts are three independent passes, each with its own present
// and done marks. A pass whose records and strings differ in number creates nothing but still
// counts as done.
void buildDiamondLabels(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    if (r.hasAtomLabels && !r.atomLabelsDone) {
        if (!r.atomLabels.empty() && r.atomLabels.size() == r.atomLabelTexts.size()) {
            // A label record yields one label, on the first site that names it; later sites with
            // the same label index get none.
            const std::vector<std::size_t> firstSite = firstOfLabel(r.sites, r.atomLabels.size());
            for (std::size_t i = 0; i < r.atomLabels.size(); ++i) {
                const std::size_t k = firstSite[i];
                if (k >= r.sites.size()) continue;
                const auto site = r.sites.begin() + static_cast<std::ptrdiff_t>(k);
                if (k >= r.siteEntities.size() || isNullEntity(r.siteEntities[k])) continue;
                const std::uint32_t atom = r.siteEntities[k];
                bool has = true;
                std::string text = r.atomLabelTexts[i];
                // A text stored with the record takes precedence; the content and format codes
                // matter only when it is empty.
                if (text.empty()) text = atomLabelText(b, r.atomLabels[i], *site, atom, has);
                attachLabel(b, r.atomLabels[i], atom, std::move(text), has);
            }
        }
        ApplyPendingUpdate{}.execute(s);
        r.atomLabelsDone = 1;
    }
    if (r.hasBondLabels && !r.bondLabelsDone) {
        if (!r.bondLabels.empty() && r.bondLabels.size() == r.bondLabelTexts.size()) {
            const std::vector<std::size_t> firstBond = firstOfLabel(r.bonds, r.bondLabels.size());
            for (std::size_t i = 0; i < r.bondLabels.size(); ++i) {
                const std::size_t k = firstBond[i];
                if (k >= r.bondEntities.size() || isNullEntity(r.bondEntities[k])) continue;
                std::string text = r.bondLabelTexts[i];
                if (text.empty()) text = bondLabelText(b, r.bondLabels[i], k, r.bondEntities[k]);
                attachLabel(b, r.bondLabels[i], r.bondEntities[k], std::move(text), true);
            }
        }
        ApplyPendingUpdate{}.execute(s);
        r.bondLabelsDone = 1;
    }
    if (r.hasTexts && !r.textsDone) {
        if (!r.texts.empty() && r.texts.size() == r.textStrings.size()) {
            // Half the edge of the text area, used to map positions from -h..h to 0..1. With h =
            // 14, x = -14 gives 0, x = 0 gives 0.5 and x = 7 gives 0.75.
            const float h = r.hasDisplaySettings ? r.displaySettings.textAreaHalfSize : 14.0f;
            for (std::size_t i = 0; i < r.texts.size(); ++i) {
                if (r.textStrings[i].empty()) continue;
                const Diamond::TextRecord& t = r.texts[i];
                LabelHandle label = s.labelManager.create(0);
                if (label.isNull()) continue;
                std::unique_lock lock(s.registryMutex);
                label.setColor(b.color(t.color, 1.0f));
                s.registry.get<Scene::LabelDataComponent>(toEntity(label.entity)).font = windows1252ToUtf8(t.fontName);
                label.setLabelPixelFontSize(pixelFontSize(t.fontSize));
                Scene::Vec3d place{0.5 + 0.5 * t.x / h, 0.5 + 0.5 * t.y / h, 0.0};
                for (double& v : place) {
                    // A zero half size or a damaged position gives infinity or NaN; that axis then
                    // falls back to the middle.
                    if (!std::isfinite(v)) v = 0.5;
                }
                label.setCoordinate(place);
                label.setLabelText(std::string_view(r.textStrings[i]));
            }
        }
        ApplyPendingUpdate{}.execute(s);
        r.textsDone = 1;
    }
}

void buildDiamondLinesAndPlanes(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    // If the counts disagree the step is skipped and not marked done, unlike the label passes.
    if (r.hasLines && !r.linesDone && r.lineHeads == r.lines.size() && r.lines.size() == r.lineNames.size()) {
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            const Diamond::LineRecord& line = r.lines[i];
            LineHandle handle = s.lineManager.create(Scene::toDouble(line.points[0]), Scene::toDouble(line.points[1]),
                                                     b.color(line.color, line.opacity), 0.02f);
            // Null handles are stored too, so that lineEntities keeps the same positions as the
            // line records. The plane list below follows the same rule.
            r.lineEntities.push_back(handle.entity);
            if (handle.isNull()) continue;
            if (!line.visible) hide(s, handle.entity);
            if (!r.lineNames[i].empty()) handle.setName(std::string_view(r.lineNames[i]));
        }
        ApplyPendingUpdate{}.execute(s);
        r.linesDone = 1;
    }
    if (r.hasPlanes && !r.planesDone && !r.planes.empty() && r.planeHeads == r.planes.size() &&
        r.planes.size() == r.planeNames.size()) {
        for (std::size_t i = 0; i < r.planes.size(); ++i) {
            const Diamond::LineRecord& plane = r.planes[i];
            PolyhedronHandle handle = s.polyhedronManager.create();
            r.planeEntities.push_back(handle.entity);
            if (handle.isNull()) continue;
            {
                std::unique_lock lock(s.registryMutex);
                // A plane is a flat polyhedron: the record's points are its hull and their mean is
                // its position. The division by 4 relies on the record holding four points.
                std::vector<Scene::Vec3f> corners(plane.points.begin(), plane.points.end());
                Scene::Vec3f mean{};
                for (const Scene::Vec3f& p : corners) {
                    for (std::size_t k = 0; k < 3; ++k) mean[k] += p[k] / 4.0f;
                }
                handle.setCoordinate(Scene::toDouble(mean));
                handle.setPolyhedronHull(corners);
                handle.setColor(b.color(plane.color, plane.opacity));
                s.registry.emplaceOrReplace<Scene::LineWidthComponent>(toEntity(handle.entity),
                                                                       Scene::LineWidthComponent{0.0f});
            }
            if (!plane.visible) hide(s, handle.entity);
            if (!r.planeNames[i].empty()) handle.setName(std::string_view(r.planeNames[i]));
        }
        r.planesDone = 1;
    }
}

// The marked corner sites span a range of cell shifts, and one unit box is made for each cell
// between the lowest and highest shift.
bool buildDiamondCellBoxes(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    // Set before any return, so a refused or empty range also counts as done.
    r.cellBoxesDone = 1;
    std::array<int, 3> low{}, high{};
    bool found = false;
    for (const Diamond::SiteRecord& site : r.sites) {
        // Sites whose style has display mode 0 do not widen the range. A style index outside the
        // list cannot exclude a site.
        if (site.kind != 129 || (b.validStyle(site.styleIndex) && b.styles[site.styleIndex].displayMode == 0)) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            // The first accepted site sets both limits; starting from zero instead would wrongly
            // pull cell 0 into a range such as 2..3.
            low[k] = found ? std::min<int>(low[k], site.cellShift[k]) : site.cellShift[k];
            high[k] = found ? std::max<int>(high[k], site.cellShift[k]) : site.cellShift[k];
        }
        found = true;
    }
    // Having no corner sites is not a refusal, so the result is true.
    if (!found) return true;
    Scene::Color edge = b.color(-1, 1.0f);
    float width = 0.05f;
    // The first bond of this kind with a valid style decides the look of all boxes; without one,
    // the default colour and width 0.05 remain.
    const auto bond = std::find_if(r.bonds.begin(), r.bonds.end(), [&](const auto& x) {
        return x.kind == 129 && x.styleIndex >= 0 && static_cast<std::size_t>(x.styleIndex) < r.bondStyles.size();
    });
    if (bond != r.bonds.end()) {
        const Diamond::BondStyleRecord& style = r.bondStyles[static_cast<std::size_t>(bond->styleIndex)];
        // Kept for the axis arrows in buildDiamondCamera. It stays -1, the default colour, when no
        // such bond exists.
        b.edgeColor = style.color;
        edge = b.color(style.color, 1.0f);
        width = style.displayMode == 1 ? 0.02f : style.radius;
    }
    // Shifts mark corners, so the cells along an axis are high minus low: shifts 0..2, 0..1 and
    // 0..1 give 2 boxes. If an axis has only one shift value the product is 0 and no box is made.
    const std::uint64_t count = static_cast<std::uint64_t>(high[0] - low[0]) *
                                static_cast<std::uint64_t>(high[1] - low[1]) *
                                static_cast<std::uint64_t>(high[2] - low[2]);
    // The check comes before the loop, so a refused range creates no boxes at all instead of the
    // first thousand.
    if (count > kMaxDiamondCellBoxes) return false;
    for (int x = low[0]; x < high[0]; ++x) {
        for (int y = low[1]; y < high[1]; ++y) {
            for (int z = low[2]; z < high[2]; ++z) {
                BoxHandle box = s.boxManager.create("Unit Cell");
                if (box.isNull()) continue;
                std::unique_lock lock(s.registryMutex);
                const ecs::Entity e = toEntity(box.entity);
                box.setStyle(0);
                // Origin and edge lengths count in whole cells, so each box has length 1 along
                // every axis.
                box.setOrigin(Scene::Vec3d{double(x), double(y), double(z)});
                s.registry.emplaceOrReplace<Scene::BoxLengthComponent>(e, Scene::BoxLengthComponent{{1.0f, 1.0f, 1.0f}});
                s.registry.emplaceOrReplace<Scene::LineWidthComponent>(e, Scene::LineWidthComponent{width});
                s.registry.emplaceOrReplace<Scene::ColorComponent>(e, Scene::ColorComponent{edge});
            }
        }
    }
    ApplyPendingUpdate{}.execute(s);
    return true;
}

void buildDiamondCamera(DiamondBuild& b) {
    DiamondRecords& r = b.records;
    Structure& s = b.structure;
    const Diamond::DisplaySettings& d = r.displaySettings;
    if (!b.document) {
        // The record holds a percentage: 50 becomes 0.5, 100 is cut to 0.999, and NaN becomes 0.5.
        // Documents leave the scene's value as it is.
        const float probability = d.ellipsoidProbability / 100.0f;
        std::unique_lock lock(s.registryMutex);
        s.sceneContext()->ellipsoidProbability = std::isnan(probability) ? 0.5f : std::clamp(probability, 0.01f, 0.999f);
    }
    // The steps below need an active camera, so a view is created if there is none, and the camera
    // is asked for again afterwards.
    if (isNullEntity(s.cameraManager.activeCamera())) s.viewManager.create();
    const std::uint32_t view = s.cameraManager.activeCamera();
    auto finite = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    // Without a positive scale the distance means nothing; the loader's reset stays.
    const bool usable = d.viewScale > 0.0f && std::isfinite(d.viewDistance / d.viewScale) && finite(d.viewCentre) &&
                        finite(d.viewRotation[0]) && finite(d.viewRotation[1]) && finite(d.viewRotation[2]);
    if (usable && s.viewManager.isView(view)) {
        CameraHandle camera(&s, view);
        const Scene::Vec3f centre = d.viewCentre;
        const float distance = d.viewDistance / d.viewScale;
        camera.modifyCameraData([&](Scene::CameraData& c) {
            // The camera starts straight in front of the centre on the +z side; a view distance of
            // 50 at scale 2 puts it 25 away. The record's rotation is applied later, once position
            // and target are set.
            c.position = {centre[0], centre[1], centre[2] + distance};
        });
        camera.update();
        if (d.orthographic == 1) {
            camera.modifyCameraData([](Scene::CameraData& c) { c.projectionType = 0; });
            camera.update();
        }
        camera.modifyCameraData([&](Scene::CameraData& c) { c.rotationCenter = centre; });
        camera.update();
        camera.modifyCameraData([&](Scene::CameraData& c) { c.lookAt = centre; });
        camera.update();
        camera.setFieldOfView(45.0f);
        Scene::Mat4f transform{};
        for (std::size_t row = 0; row < 3; ++row) {
            // The record is indexed by row and column, the 4x4 matrix is stored by columns: row 0,
            // column 1 goes to element 4. Element 15 completes the homogeneous matrix.
            for (std::size_t col = 0; col < 3; ++col) transform[col * 4 + row] = d.viewRotation[row][col];
        }
        transform[15] = 1.0f;
        camera.setRotationFromTransform(transform);
        // The shifts come after the rotation because the sideways direction depends on where the
        // camera then stands. The finite test keeps an infinite shift out.
        if (std::fabs(d.viewShiftX) >= 1e-8f && std::isfinite(d.viewShiftX)) {
            const Scene::Vec3f p = camera.position(), l = camera.lookAt();
            Scene::Vec3f dir{p[0] - l[0], p[1] - l[1], p[2] - l[2]};
            const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (len > 0.0f) {
                for (float& v : dir) v /= len;
            }
            // This vector is horizontal and at right angles to the viewing direction. For a camera
            // on +z, dir is (0, 0, 1) and a shift of 2 moves it by (-2, 0, 0). Position and target
            // move together, so the direction of view is kept, while the rotation centre stays at
            // the record's centre.
            const Scene::Vec3f move{-d.viewShiftX * dir[2], 0.0f, d.viewShiftX * dir[0]};
            camera.modifyCameraData([&](Scene::CameraData& c) {
                for (std::size_t k = 0; k < 3; ++k) {
                    c.position[k] += move[k];
                    c.lookAt[k] += move[k];
                }
            });
            camera.update();
        }
        if (std::fabs(d.viewShiftY) >= 1e-8f && std::isfinite(d.viewShiftY)) {
            camera.modifyCameraData([&](Scene::CameraData& c) {
                c.position[1] += d.viewShiftY;
                c.lookAt[1] += d.viewShiftY;
            });
            camera.update();
        }
        if (b.document && r.hasPictureSettings && r.pictureSettings.fitView) {
            std::unique_lock lock(s.registryMutex);
            s.sceneContext()->resetZoomRequested = 1;
        }
        // Raised only when the view from the records was applied.
        b.flags[PostLoad::CameraReset] = 1;
    }
    // The arrows do not depend on a usable view; they are made even when the camera was left
    // alone.
    if (b.axesWanted) {
        const Scene::Color color = b.color(b.edgeColor, 1.0f);
        const char letters[3] = {'a', 'b', 'c'};
        for (std::size_t k = 0; k < 3; ++k) {
            Scene::Vec3d unit{};
            unit[k] = 1.0;
            Scene::Vec3d direction;
            {
                std::shared_lock lock(s.registryMutex);
                // One whole step along a single cell axis, converted to Cartesian space, gives an
                // arrow as long as that cell edge and with its true direction in a skewed cell.
                direction = s.unitCellContext()->fractionalToCartesian(unit);
            }
            VectorHandle vector = s.vectorManager.create(Scene::Vec3d{}, direction);
            if (vector.isNull()) continue;
            {
                std::unique_lock lock(s.registryMutex);
                vector.setStyle(1);
                s.registry.emplaceOrReplace<Scene::ColorComponent>(toEntity(vector.entity), Scene::ColorComponent{color});
            }
            vector.setName(fmt::format("Axis {:c}", letters[k]));
        }
        ApplyPendingUpdate{}.execute(s);
    }
    r.cameraDone = 1;
}
