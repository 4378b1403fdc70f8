#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "scene/SceneMath.h"
#include "scene/reference/SymmetryOperation.h"

struct ShelxReaderOptions {
    std::uint8_t keepRemarks = 1;  // REM texts go to the structure's note
    std::uint8_t readPastEnd = 0;  // after END, peak lines are still read
    float minPeakHeight = 0.0f;    // lower peaks are skipped (when above 0)
    std::int32_t maxPeaks = 0;     // peaks after this many are skipped; by default all are
};

struct ShelxAtomRecord {
    std::string label;
    std::uint8_t element = 0;
    bool peak = false;
    Scene::Vec3d fractional{};
    double sof = 1.0;  // after the free-variable decoding
    enum class Displacement : std::uint8_t { None, Isotropic, Anisotropic } displacement = Displacement::None;
    double uiso = 0.0;
    std::array<double, 6> u{};  // U11, U22, U33, U12, U13, U23
    std::string note;           // "0.85 e/A³" for peaks with a height
};

// The state of one read, shared by the instruction and atom-line readers.
struct ShelxParseState {
    double a = 1.0, b = 1.0, c = 1.0;
    double alpha = 90.0, beta = 90.0, gamma = 90.0;
    std::array<double, 6> esd{};
    std::int8_t latticeType = 1;
    bool cellRead = false, zerrRead = false, lattRead = false, sfacRead = false, symmRead = false,
         atomsRead = false;
    std::vector<std::uint8_t> sfacElements;
    std::vector<SymmetryOperation> symmetryOperations;
    std::vector<double> freeVariables;

    std::optional<std::string> title;
    std::string note;
    std::vector<ShelxAtomRecord> atoms;
    std::vector<std::string> errors;
    PostLoadFlags flags{};
    std::int16_t settingCode = 0;
};

// What a SHELX reader keeps across the lines of its reads.
struct ShelxCounters {
    double lastUeq = 0.0;
    std::int32_t peakCount = 0;
};

// Reads one atom or peak line into `state`; false after recording an error.
bool readAtomInstruction(ShelxParseState& state, ShelxCounters& counters, std::string_view line,
                         const ShelxReaderOptions& options);

// The whole text: instructions, atoms, the space group and the cell checks. On failure
// `state.errors` holds the messages and the result is false.
bool parseShelxText(std::string_view text, const ShelxReaderOptions& options, ShelxCounters& counters,
                    ShelxParseState& state);

// The setting whose operators are exactly the listed operations completed by the
// identity, the inversion of a centrosymmetric lattice and the centring; 0 when none.
std::int16_t shelxSettingCode(std::int8_t latticeType, const std::vector<SymmetryOperation>& operations);

// SHELX instruction and result files (.ins, .res).
class ShelxReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Shelx); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x40c213c1u; }
    const void* defaultOption() const override { return &defaults_; }

private:
    ShelxReaderOptions defaults_;
    ShelxCounters counters_;
    std::int32_t atomSerialCounter_ = 0;
};
