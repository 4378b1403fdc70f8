/*
 * Reads one atom or peak line of a SHELX file into state.atoms. It relies on what earlier lines
 * have left in the state, namely the SFAC elements, the cell angles and the free variables, so the
 * order of instructions matters. The counters carry the last equivalent U and the number of peaks
 * from one line to the next. False means that an error has been recorded; a peak that is filtered
 * out still returns true.
 */
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "io/readers/ReaderSupport.h"
#include "io/readers/ShelxReader.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kAtomError = "Error while parsing atom instructions.";

bool atomError(ShelxParseState& state, std::string_view message = kAtomError) {
    state.errors.emplace_back(message);
    return false;
}

// The site occupation factor with its free-variable coding: 10 + w is a fixed w; ±(10m + p)
// is p times fv(m), or p times 1 − fv(m) for a negative code.
double decodeOccupancy(double w, const std::vector<double>& freeVariables) {
    // The common code 11 is a fixed 1.0, and 10.5 is a fixed 0.5.
    if (w >= 10.0 && w <= 11.0) {
        return w - 10.0;
    }
    const double m = std::floor(std::fabs(w / 10.0));
    // The first free variable is the overall scale, hence m starts at 2. With fv(2) = 0.6, which
    // stands at index 1, the code 21 gives 0.6 and -21 gives 0.4.
    if (m >= 2.0 && m <= static_cast<double>(freeVariables.size())) {
        const double fv = freeVariables[static_cast<std::size_t>(m) - 1];
        const double p = std::fabs(w) - 10.0 * m;
        return w >= 0.0 ? p * fv : p * (1.0 - fv);
    }
    return w;
}

}  // namespace

bool readAtomInstruction(ShelxParseState& state, ShelxCounters& counters, std::string_view line,
                         const ShelxReaderOptions& options) {
    if (!state.sfacRead) {
        return atomError(state, "Error while parsing atom instructions: SFAC command not found.");
    }
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() < 5) {
        return atomError(state);
    }
    ShelxAtomRecord atom;
    atom.label = std::string(fields[0]);
    atom.peak = fields[0].front() == 'Q';
    if (!atom.peak) {
        std::uint64_t index = 0;
        // Element numbers count from 1: after "SFAC C H O" the number 3 gives oxygen. The number 0
        // is accepted and gives element 0.
        if (!parseUnsignedStrict(fields[1], index) || index > state.sfacElements.size()) {
            return atomError(state);
        }
        atom.element = index == 0 ? 0 : state.sfacElements[index - 1];
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (!parseDouble(fields[k + 2], atom.fractional[k])) {
            return atomError(state);
        }
    }
    double w = 1.0;
    if (fields.size() > 5 && !parseDouble(fields[5], w)) {
        return atomError(state);
    }
    atom.sof = decodeOccupancy(w, state.freeVariables);
    if (!state.cellRead) {
        return atomError(state, "Error while parsing atom instructions: CELL data has not been read.");
    }
    if (fields.size() >= 12) {
        // The file's order is U11 U22 U33 U23 U13 U12.
        double u[6] = {};
        for (std::size_t k = 0; k < 6; ++k) {
            if (!parseDouble(fields[6 + k], u[k])) {
                return atomError(state);
            }
        }
        atom.displacement = ShelxAtomRecord::Displacement::Anisotropic;
        // The record's order is U11 U22 U33 U12 U13 U23, so the last three values are reversed.
        atom.u = {u[0], u[1], u[2], u[5], u[4], u[3]};
        // This equivalent U needs the cell angles, which is why CELL must come first. With right
        // angles the cosine terms vanish, and 0.03, 0.06, 0.03 give 0.04; a later atom with U =
        // -1.2 then gets 0.048.
        counters.lastUeq = (u[0] + u[1] + u[2] + 2.0 * u[3] * std::cos(state.alpha * kDegrees) +
                            2.0 * u[4] * std::cos(state.beta * kDegrees) + 2.0 * u[5] * std::cos(state.gamma * kDegrees)) /
                           3.0;
    } else if (fields.size() >= 7) {
        double uiso = 0.0;
        if (!parseDouble(fields[6], uiso)) {
            return atomError(state);
        }
        if (uiso < 0.0) {
            uiso = std::fabs(uiso) * counters.lastUeq;  // riding on the last anisotropic atom
        }
        if (uiso > 0.0) {
            atom.displacement = ShelxAtomRecord::Displacement::Isotropic;
            atom.uiso = uiso;
        }
    }
    if (atom.peak) {
        if (options.minPeakHeight > 0.0f && fields.size() >= 8) {
            float height = 0.0f;
            if (!parseFloat(fields[7], height)) {
                return atomError(state);
            }
            if (height < options.minPeakHeight) {
                return true;
            }
        }
        // Peaks under the height limit are not counted, but those beyond maxPeaks are. With
        // maxPeaks 2 the counts before are 0, 1 and 2, so the third peak is dropped. The count
        // stays at INT32_MAX instead of overflowing.
        const std::int32_t before = counters.peakCount;
        if (counters.peakCount < INT32_MAX) {
            ++counters.peakCount;
        }
        if (before >= options.maxPeaks) {
            return true;
        }
        if (fields.size() >= 8) {
            atom.note = fmt::format("{:s} e/A³", fields[7]);
        }
    }
    if (atom.displacement != ShelxAtomRecord::Displacement::None) {
        state.flags[PostLoad::IsotropicAtoms] = 1;
    }
    state.atoms.push_back(std::move(atom));
    state.atomsRead = true;
    state.flags[PostLoad::AsymmetricUnitTagged] = 1;
    return true;
}
