/*
 * Builds the tooltip texts of atoms and bonds from their components and writes them with ImGui.
 * The text functions take the registry lock, check that the entity still exists, and collect
 * finished strings; a null handle or a vanished entity gives an empty text. The draw functions
 * work on that result after the lock has been released. Small converters turn stored numbers into
 * the words and signs shown.
 */
#include "ui/shell/EntityTooltips.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/reference/SymmetryOperationType.h"
#include "scene/text/SymmetryOperationText.h"

#include <imgui.h>

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

using namespace Scene;

namespace {

constexpr std::string_view kMinus = "\u2212";

// Gives an empty view when the component is missing. Otherwise the view points into the registry,
// so it must be used or copied while the lock is held.
template <class T>
std::string_view textOf(const ecs::Registry& registry, ecs::Entity e) {
    const T* text = registry.tryGet<T>(e);
    return text != nullptr ? std::string_view(text->value) : std::string_view();
}

// Isotropic: equal diagonal tensor values and an unrotated frame (decomposed only for those).
bool isIsotropic(const AtomDisplacementComponent& d) {
    const auto& u = d.tensor;
    constexpr double eps = 1e-8;
    // Written as a negated "less than" so that a NaN in the tensor also counts as not isotropic;
    // comparing with "greater or equal" would let it through.
    if (!(std::fabs(u[0] - u[1]) < eps && std::fabs(u[1] - u[2]) < eps)) return false;
    const auto r = crystalEllipsoid(d).rotation;
    // Elements 0, 4 and 8 are the diagonal of the 3 by 3 matrix. A rotation with three ones there
    // is the identity, so the other elements need no check.
    return std::fabs(r[0] - 1.0) < eps && std::fabs(r[4] - 1.0) < eps && std::fabs(r[8] - 1.0) < eps;
}

// The operation as it acts on this atom: with the lattice shift of the atom's cell.
std::string symmetryLine(const SymmetryOperation& generator, const Vec3d& fractional) {
    SymmetryOperation op = generator;
    // An atom at (1.25, -0.25, 0.5) lies in cell (1, -1, 0), and that shift is added to the
    // translation. Rounding down rather than towards zero is what puts -0.25 into cell -1. Only
    // the copy changes, not the structure's operator.
    for (int i = 0; i < 3; ++i) op.translation[static_cast<std::size_t>(i)] += std::floor(fractional[static_cast<std::size_t>(i)]);
    return fmt::format("Sym Op : {:s} ({:s})", symmetryOperationTypeName(classifySymmetryOperation(op)),
                       symmetryOperationToText(op, kMinus));
}

void draw(const TooltipText& text) {
    // The text is passed unformatted, so a percent sign in a name or note appears as it is.
    for (const std::string& line : text.lines) ImGui::TextUnformatted(line.data(), line.data() + line.size());
    if (text.details.empty()) return;
    ImGui::Separator();
    for (const std::string& line : text.details) ImGui::TextUnformatted(line.data(), line.data() + line.size());
}

}  // namespace

std::string oxidationStateText(std::int8_t value) {
    // The sign comes from kMinus and the digits from the negated value, so -2 prints as the long
    // minus and "2" without a hyphen.
    if (value >= -9 && value <= -1) return fmt::format("{:s}{:d}", kMinus, -value);
    if (value >= 1 && value <= 9) return fmt::format("+{:d}", value);
    return "0";
}

std::string_view hybridizationText(std::uint8_t value) {
    switch (value) {
        case 1: return "s";
        case 2: return "sp";
        case 3: return "sp\u00B2";
        case 5: return "sp\u00B3";
        case 7: return "dsp\u00B3";
        case 8: return "d\u00B2sp\u00B3";
        case 10: return "Other";
        default: return "Unspecified";
    }
}

// Zero has no case and reads "custom"; bondTooltipText uses that for a bond without a record.
std::string_view bondTypeText(std::int8_t value) {
    switch (value) {
        case -1: return "none";
        case 1: return "single";
        case 2: return "double";
        case 3: return "triple";
        case 4: return "quad.";
        case 5: return "quint.";
        case 10: return "hydrogen";
        case 11: return "arom.";
        case 12: return "dative";
        case 13: return "vdW";
        case 14: return "metallophilic";
        default: return "custom";
    }
}

TooltipText atomTooltipText(const AtomHandle& atom) {
    TooltipText out;
    // The null check must come before the structure is dereferenced for its mutex.
    if (atom.isNull()) return out;
    const Structure& structure = *atom.structure;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(atom.entity);
    // The entity may have been removed since the handle was made, which can only be checked
    // reliably under the lock.
    if (!registry.valid(e)) return out;

    const AtomIDComponent* ids = registry.tryGet<AtomIDComponent>(e);
    out.lines.push_back(fmt::format("{:s} (#{:d})", textOf<TagComponent>(registry, e),
                                    ids != nullptr ? static_cast<std::uint32_t>(ids->id) : 0u));
    // An atom without coordinates still gets this line, filled from a default Vec3d.
    const Vec3d cart = registry.tryGet<CoordinateComponent>(e) != nullptr ? registry.get<CoordinateComponent>(e).value
                                                                          : Vec3d{};
    out.lines.push_back(fmt::format("Cart: {:>8.3f}, {:>8.3f}, {:>8.3f}", cart[0], cart[1], cart[2]));

    const FractionalCoordinateComponent* frac = registry.tryGet<FractionalCoordinateComponent>(e);
    // The Wyckoff and symmetry lines sit inside this block too, so they appear only with a valid
    // cell and fractional coordinates.
    if (hasValidUnitCell(structure) && frac != nullptr) {
        const Vec3d& f = frac->value;
        out.lines.push_back(fmt::format("Frac: {:>8.3f}, {:>8.3f}, {:>8.3f}", f[0], f[1], f[2]));
        const std::string_view wyckoff = atom.wyckoffPosition();
        if (!wyckoff.empty()) out.lines.push_back(fmt::format("Wyckoff: {:s} (Sym: {:s})", wyckoff, atom.wyckoffSymbol()));
        const AtomDataComponent* data = registry.tryGet<AtomDataComponent>(e);
        const auto& operators = structure.unitCellContext()->operators;
        // The index is checked against the operator list before use: with four operators, index 4
        // gives no line. Atoms with serial 0 get none either.
        if (ids != nullptr && ids->serial != 0 && data != nullptr && data->symmetryOperation < operators.size())
            out.lines.push_back(symmetryLine(operators[data->symmetryOperation], f));
    }

    if (const auto* d = registry.tryGet<AtomDisplacementComponent>(e)) {
        const auto& u = d->tensor;
        if (isIsotropic(*d)) {
            // The three diagonal values agree within the tolerance here, so the first one stands
            // for all.
            out.details.push_back(fmt::format("U_eq   : {:.4f}", u[0]));
        } else {
            out.details.push_back(fmt::format("U_ii   : {:>7.4f}, {:>7.4f}, {:>7.4f}", u[0], u[1], u[2]));
            out.details.push_back(fmt::format("U_ij   : {:>7.4f}, {:>7.4f}, {:>7.4f}", u[3], u[4], u[5]));
        }
    }
    if (const auto* o = registry.tryGet<OccupancyComponent>(e)) out.details.push_back(fmt::format("SOF    : {:.3f}", o->value));
    if (const auto* c = registry.tryGet<TotalChargeComponent>(e))
        out.details.push_back(fmt::format("Charge : {:.3f}", c->value));
    if (const auto* s = registry.tryGet<OxidationStateComponent>(e))
        out.details.push_back(fmt::format("Ox. St.: {:s}", oxidationStateText(s->value)));
    if (const auto* h = registry.tryGet<AtomHybridizationComponent>(e))
        out.details.push_back(fmt::format("Hybrid.: {:s}", hybridizationText(h->value)));
    // Presence is tested rather than the text, so an empty note still gets its label, whereas an
    // empty bond name in bondTooltipText gets no line.
    if (registry.contains<NoteComponent>(e)) out.details.push_back(fmt::format("Note   : {:s}", textOf<NoteComponent>(registry, e)));
    return out;
}

TooltipText bondTooltipText(const BondHandle& bond) {
    TooltipText out;
    if (bond.isNull()) return out;
    const Structure& structure = *bond.structure;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(bond.entity);
    if (!registry.valid(e)) return out;

    const std::string_view name = textOf<TagComponent>(registry, e);
    if (!name.empty()) out.lines.emplace_back(name);
    out.lines.push_back(fmt::format("Length: {:.3f} \u00C5", bond.bondLength()));
    const BondRecordComponent* type = registry.tryGet<BondRecordComponent>(e);
    // The cast reads the stored type as signed, so a byte of 255 becomes -1 and shows "none".
    out.lines.push_back(
        fmt::format("Type  : {:s}", bondTypeText(type != nullptr ? static_cast<std::int8_t>(type->type) : std::int8_t{0})));
    if (registry.contains<NoteComponent>(e)) out.details.push_back(fmt::format("Note: {:s}", textOf<NoteComponent>(registry, e)));
    return out;
}

// The returned text owns its strings, so nothing drawn here refers to the registry any more.
void drawAtomTooltip(const AtomHandle& atom) { draw(atomTooltipText(atom)); }

void drawBondTooltip(const BondHandle& bond) { draw(bondTooltipText(bond)); }
