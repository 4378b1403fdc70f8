#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "io/formats/StructureReader.h"
#include "io/readers/DiamondRecords.h"

inline constexpr std::string_view kDiamondNoFileMessage = "No valid DSF2 file found.";
inline constexpr std::string_view kDiamondSyntaxMessage = "Syntax error while parsing the DSF/Diamdoc file.";

// Diamond 2 structure files (kind 2, format 14) and Diamond documents (kind 3, format
// 15); each instance accepts the one kind it was made for.
class DiamondReader final : public StructureReader {
public:
    explicit DiamondReader(std::uint8_t kind) : expectedKind(kind) {}

    std::uint16_t formatId() const override {
        return expectedKind == 3 ? toU16(FormatId::DiamondDocument) : toU16(FormatId::Diamond2);
    }
    bool isBinary() const override { return true; }

    // The block sequence after the signature; the result holds the built structures.
    void parseStructureFile(ReadResult& out, OpenStructures& structures, std::span<const std::uint8_t> payload);
    void parseDocument(ReadResult& out, OpenStructures& structures, std::span<const std::uint8_t> payload);

    // Turn a finished record set into the structure; false when its symmetry does not
    // hold together. Steps already done on the records are not repeated.
    bool buildStructureFileScene(Structure& structure, DiamondRecords& records);
    bool buildDocumentScene(Structure& structure, DiamondRecords& records);

    const std::uint8_t expectedKind;  // 1 Diamond 1, 2 DSF2, 3 document
    std::uint8_t detectedKind = 0;

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0xB035F91Cu; }

private:
    bool buildScene(Structure& structure, DiamondRecords& records, bool document);
};
