#pragma once

#include <cstdint>
#include <vector>

struct QeqAtom {
    double x = 0.0, y = 0.0, z = 0.0;  // Cartesian, Å
    std::uint8_t atomicNumber = 0;     // 0 for a dummy atom
};

// Partial charges by charge equilibration: each atom has an electronegativity and a
// hardness, pairs couple through the Coulomb integral of two s-type Slater orbitals, and
// the charges minimise the energy under a fixed total. With hydrogenCorrection the
// hardness of hydrogen follows its own charge and the solver makes 50 passes (QEq);
// without it one pass (QEq-H). Touches no document; one object per thread.
class ChargeEquilibration {
public:
    double totalCharge = 0.0;
    std::vector<QeqAtom> atoms;    // the input without atoms above element 103
    std::vector<double> charges;   // one per entry of atoms; empty when the system is singular
    std::uint32_t maxPrincipalQuantumNumber = 3;
    std::uint32_t hydrogenCorrection = 0;

    void solve(const std::vector<QeqAtom>& input);
    // The hardness matrix element in eV; 0 for an index out of range.
    double coulombIntegral(std::size_t i, std::size_t j) const;
};

inline constexpr double bohrInAngstrom = 0.529177210544;
inline constexpr double hartreeInEv = 27.211386245951182;
