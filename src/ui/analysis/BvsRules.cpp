/*
 * Turns the bonds of one atom into bond valences s = exp((R0 - r) / B) and adds them up. The
 * settings carry the method and B between the store and compute, which picks R0 and B for a bond
 * by that method. Where the method depends on the roles of the two ions, neighbourIsCation decides
 * them first. The reference table is reached through the lookup passed in by the caller, and no
 * result is kept between calls.
 */
#include "ui/analysis/BvsRules.h"

#include "environment/SettingsStore.h"
#include "scene/analysis/BondValenceR0.h"
#include "scene/operations/BondClassification.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace BvsRules {

// NaN is caught first because it compares false with both bounds, so std::clamp would hand it back
// unchanged.
double clampB(double b) { return std::isnan(b) ? 0.37 : std::clamp(b, 0.01, 5.0); }

Settings loadSettings(SettingsStore& store) {
    Settings s;
    s.method = std::uint32_t(std::clamp(store.readInt(kSettingsGroup, "Method", 1), 0, 2));
    s.b = clampB(store.readDouble(kSettingsGroup, "B", double(0.37f)));
    return s;
}

void saveSettings(SettingsStore& store, const Settings& s) {
    store.writeValue(kSettingsGroup, "Method", QVariant(static_cast<int>(s.method)));
    // Going through float and rounding to four decimals stores the default 0.37f, about
    // 0.37000000477 as a double, as 0.37.
    double b = double(static_cast<float>(s.b));
    if (std::isfinite(b)) b = std::round(b * 1e4) / 1e4;  // std::round: halves away from zero
    store.writeValue(kSettingsGroup, "B", QVariant(b));
}

bool neighbourIsCation(const Ion& centre, const Ion& neighbour) {
    // The product is negative just for opposite signs: +4 and -2 give -8. A state of 0 gives 0 and
    // falls through to the electronegativities.
    if (centre.hasState && neighbour.hasState && int(centre.state) * int(neighbour.state) < 0) return neighbour.state > 0;
    const std::uint8_t a = centre.element, b = neighbour.element;
    const float ea = elementElectronegativity[a & 0x7F], eb = elementElectronegativity[b & 0x7F];
    return (a == 1 && b != 1) || (b != 1 && ea > eb);
}

Result compute(const Ion& atom, const std::vector<BondInput>& bonds, const Settings& settings,
               const ParameterLookup& lookup) {
    Result out;
    if (!atom.hasState && settings.method != 1) out.missingOxidationStates = true;
    const double userB = settings.b > 0.0 ? settings.b : 0.37;
    double sum = 0.0;
    for (const BondInput& bond : bonds) {
        ResultRow row;
        row.label = bond.label;
        const double r = bond.length;
        double r0 = 0.0, b = 0.0, s = 0.0;
        const bool badLength = r < 0.0 || std::abs(r) < 1e-8;
        if (settings.method == 1) {
            const std::uint8_t a = atom.element, c = bond.neighbour.element;
            if (a != 0 && c != 0 && a <= 118 && c <= 118) {
                r0 = estimateBondValenceR0FromRadii(a, c);
                // With R0 = 1.9, r = 2.0 and B = 0.37 the valence is exp(-0.27), about 0.76; at r
                // = R0 it is exactly 1.
                if (settings.b > 0.0 && r0 > 0.0) s = std::exp((r0 - r) / settings.b);
            }
            b = settings.b;
        } else {
            if (!bond.neighbour.hasState) out.missingOxidationStates = true;
            const bool swap = neighbourIsCation(atom, bond.neighbour);
            const Ion& cation = swap ? bond.neighbour : atom;
            const Ion& anion = swap ? atom : bond.neighbour;
            if (settings.method == 0) {
                r0 = estimateBondValenceR0(cation.element, cation.state, anion.element);
                if (!(std::abs(r0) < 1e-8 || badLength)) s = std::exp((r0 - r) / userB);
                b = settings.b;
            } else if (const std::optional<BvsParameter> p =
                           lookup ? lookup(cation.element, cation.state, anion.element, anion.state) : std::nullopt) {
                // A table R0 of 0 is replaced by the estimate and a B of 0 or less by 0.37 in the
                // exponent, while the row carries the table's own numbers.
                const double used = p->R0 != 0.0f ? double(p->R0) : estimateBondValenceR0(cation.element, cation.state, anion.element);
                const double usedB = p->B > 0.0f ? double(p->B) : 0.37;
                if (!(std::abs(used) < 1e-8 || badLength)) s = std::exp((used - r) / usedB);
                r0 = p->R0;
                b = p->B;
            } else {
                out.missingParameters = true;
            }
        }
        row.r = float(r);
        row.r0 = float(r0);
        row.b = float(b);
        row.s = float(s);
        sum += s;
        out.rows.push_back(std::move(row));
    }
    // Added even without bonds, so a computed result has at least one row.
    out.rows.push_back({"Sum", 0, 0, 0, float(sum)});
    return out;
}

} // namespace BvsRules
