#pragma once

#include <cstdint>
#include <span>
#include <vector>

class Structure;
struct PowderPattern;

// f0(s) = Σ ai exp(-bi s²) + c with s = sin θ / λ in Å⁻¹. element and charge are those of
// the entry used; both 0 (and every coefficient 0) when there is none.
struct FormFactorCoefficients {
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0;
    double c = 0.0;
    std::uint8_t element = 0;
    std::int8_t charge = 0;
};

// The ion's entry when the charge (clamped to [-10, 10]) is non-zero and listed, else the
// neutral element's, else all zeros. The table is built once, thread-safely, on first use.
FormFactorCoefficients lookupFormFactor(std::uint8_t element, std::int8_t charge);

// One scattering atom of the unit cell.
struct ScatteringAtom {
    double x = 0.0, y = 0.0, z = 0.0;  // fractional
    double occupancy = 1.0;
};

// The structure's unit-cell atoms with a non-zero occupancy and a form-factor entry
// (charge rounded half away from zero), with their coefficients in a parallel list.
// Locks: takes the update mutex to copy the list, then registryMutex shared.
void collectScatteringAtoms(Structure& structure, std::vector<ScatteringAtom>& atoms,
                            std::vector<FormFactorCoefficients>& coefficients);

// Fills F, |F|², intensity and phase of every merged reflection, split over at most 16
// tasks that each own a contiguous range; taskCount 0 chooses the count from the work,
// any other value is clamped to [1, 16]. The result does not depend on the count.
void computeStructureFactors(PowderPattern& pattern, std::span<const ScatteringAtom> atoms,
                             std::span<const FormFactorCoefficients> coefficients, unsigned taskCount = 0);
void computeStructureFactors(PowderPattern& pattern, Structure& structure, unsigned taskCount = 0);

// The automatic task count for atoms × reflections pairs.
unsigned structureFactorTaskCount(std::size_t atoms, std::size_t reflections);
