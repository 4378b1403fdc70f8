#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Scene {
struct UnitCellContext;
}

// What the owner shows when any step of the chain fails.
inline constexpr std::string_view powderPatternErrorText = "Error generating powder pattern.";

// More index triples than this are refused rather than freezing the caller for minutes.
inline constexpr std::uint64_t maxPowderIndexTriples = 1ull << 23;
// Beyond this the operators' images of an index could leave 16 bits.
inline constexpr std::int16_t maxPowderIndex = 4095;

struct Reflection {
    std::uint32_t index = 0;  // position after sorting
    std::int16_t h = 0, k = 0, l = 0;
    double d = 0.0;         // Å
    double twoTheta = 0.0;  // radians
};

struct MergedReflection {
    std::uint32_t index = 0;  // family number from 0
    std::int16_t h = 0, k = 0, l = 0;  // representative
    double d = 0.0;
    double twoTheta = 0.0;  // radians
    double fSquared = 0.0;
    double fReal = 0.0;
    double fImag = 0.0;
    double intensity = 0.0;
    double phase = 0.0;  // degrees
    std::uint16_t multiplicity = 0;
};

enum class ProfileKind : std::int32_t { None = 0, Gaussian = 1, Lorentzian = 2, PseudoVoigt = 3 };

// A simulated powder pattern: the owner sets the wavelength, window, step, index box,
// setting and dSpacing, then runs generateReflections, applyMultiplicities,
// computeStructureFactors, computePeaks and computeProfile, stopping at the first
// failure. Every run rebuilds every list. Plain data; no lock.
struct PowderPattern {
    double wavelength = 1.540593;
    double twoThetaMin = 0.0;
    double twoThetaMax = 90.0;
    double twoThetaStep = 0.05;
    std::int16_t hMin = 0, kMin = 0, lMin = 0, hMax = 0, kMax = 0, lMax = 0;
    std::function<double(int, int, int)> dSpacing;
    std::vector<Reflection> reflections;
    std::vector<MergedReflection> mergedReflections;
    std::vector<std::uint64_t> peakIndices;
    std::vector<float> gridTwoTheta;
    std::vector<float> stickIntensities;
    std::vector<float> profile;
    float fwhm = 0.1f;
    std::int32_t profileKind = static_cast<std::int32_t>(ProfileKind::PseudoVoigt);
    std::int16_t settingCode = 0;
    bool lorentzPolarization = true;
    bool normalize = true;

    bool generateReflections();
    bool applyMultiplicities();
    bool computePeaks();
    bool computeProfile();

    // The rotations of the setting's operators, transposed to act on index triples,
    // one per distinct rotation.
    std::vector<std::array<std::int16_t, 9>> indexOperators() const;
};

// d(h, k, l) of a cell from its reciprocal axes (a copy: the callable outlives the cell).
std::function<double(int, int, int)> cellDSpacing(const Scene::UnitCellContext& cell);

// The index box that holds every reflection up to twoThetaMax degrees, each bound
// clamped to maxPowderIndex.
void fitPowderIndexBox(PowderPattern& pattern, const Scene::UnitCellContext& cell);
