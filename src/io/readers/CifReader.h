#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/formats/StructureReader.h"
#include "io/readers/CifSpaceGroup.h"
#include "io/readers/LastRowByLabel.h"
#include "scene/ParallelChunks.h"

// Crystallographic Information Files: every data block with atom sites becomes one
// periodic structure.
class CifReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Cif); }
    bool isBinary() const override { return false; }

    // Per data block; emptied whenever the build of a block ends.
    std::unordered_map<std::string, std::int8_t> oxidationNumbers;      // by atom-type symbol
    // (site label, type symbol) in file order, matched by label only when a type loop follows.
    // Held as one text with the ends of each label and symbol: a million sites' short
    // strings would each take a string object twice.
    class SiteTypeSymbols {
    public:
        // Appends pairOf(k) for k below `count`, in that order: the ends are laid out
        // first, then the characters are copied on every core. pairOf is called from any
        // thread, twice for each k.
        template <class PairOf>
        void addMany(std::size_t count, const PairOf& pairOf) {
            const std::size_t first = ends_.size();
            const std::size_t textStart = text_.size();
            ends_.reserve(first + count);
            std::size_t at = textStart;
            for (std::size_t k = 0; k < count; ++k) {
                const auto [label, symbol] = pairOf(k);
                ends_.emplace_back(at + label.size(), at + label.size() + symbol.size());
                at += label.size() + symbol.size();
            }
            text_.resize(at);
            forEachChunk(count, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t k = begin; k < end; ++k) {
                    const auto [label, symbol] = pairOf(k);
                    char* out = text_.data() + (first + k == 0 ? textStart : ends_[first + k - 1].second);
                    if (!label.empty()) std::memcpy(out, label.data(), label.size());
                    if (!symbol.empty()) std::memcpy(out + label.size(), symbol.data(), symbol.size());
                }
            });
        }
        std::size_t size() const { return ends_.size(); }
        bool empty() const { return ends_.empty(); }
        std::pair<std::string_view, std::string_view> operator[](std::size_t index) const {
            const std::size_t begin = index == 0 ? 0 : ends_[index - 1].second;
            const std::string_view text(text_);
            return {text.substr(begin, ends_[index].first - begin),
                    text.substr(ends_[index].first, ends_[index].second - ends_[index].first)};
        }
        void clear() {
            text_.clear();
            ends_.clear();
        }

    private:
        std::string text_;
        std::vector<std::pair<std::size_t, std::size_t>> ends_;  // (end of label, end of symbol)
    };
    SiteTypeSymbols siteTypeSymbols;
    // The rows of the anisotropic loop, U (or B/8π²) and esds, by site label.
    struct AnisotropicParameters {
        LastRowByLabel rows;
        UntouchedArray<std::array<double, 12>> values;  // by row; only rows entered were set

        bool empty() const { return rows.empty(); }
        const std::array<double, 12>* find(std::string_view label) const {
            const std::size_t row = rows.find(label);
            return row == LastRowByLabel::npos ? nullptr : &values[row];
        }
        void clear() {
            rows.clear();
            values = {};
        }
    };
    AnisotropicParameters anisotropicParameters;
    // The "_atom_site_symmetry_multiplicity" of each site by its serial less one; 0 where
    // the file gives none.
    std::vector<std::uint16_t> siteMultiplicities;
    std::uint32_t siteCounter = 0;

    // The loop handlers; false fails the loop (their own messages come first).
    bool readAtomSites(CifBlock& block, Structure& structure, const std::vector<std::string>& headers,
                       const std::vector<std::string_view>& dataLines);
    bool readAtomTypes(CifBlock& block, const std::vector<std::string>& headers,
                       const std::vector<std::string_view>& dataLines);
    bool readAnisotropicLoop(CifBlock& block, const std::vector<std::string>& headers,
                             const std::vector<std::string_view>& dataLines, bool bValues);
    // Turns a finished block into a periodic structure; false when it cannot be one.
    bool buildCifBlock(CifBlock& block, Structure& structure);
    // A group with two origins named by its symbol or number alone: the origin whose orbits
    // the file's multiplicities fit, else the one under which no fully occupied sites
    // collapse; said in a warning.
    void chooseOrigin(CifBlock& block, Structure& structure, const std::string& title);

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0xa8dd3a19u; }
};

// The element of an atom-site type symbol or label ("Fe3+", "O2-", "C12", "WAT") and the
// hydrogens it implies (water 2, hydroxide 1); element 0 when none fits.
struct CifElement {
    std::uint8_t element = 0;
    std::uint8_t hydrogens = 0;
};
CifElement elementOfCifSymbol(std::string_view text);

inline constexpr double kBToUFactor = 0.012665147955292222;  // 1 / (8π²)
