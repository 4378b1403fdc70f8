#pragma once

#include <cstdint>
#include <span>

#include "io/formats/StructureReader.h"

// The readers of the native documents for the format registry. A document read into a
// file that already holds structures (an import) keeps that file's identity.
class UbjsonDocumentReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::NativeBinary); }
    bool isBinary() const override { return true; }
    // Looks no option up.
    void read(ReadResult& out, std::istream& stream, OpenStructures& structures, const std::filesystem::path& path,
              const ReaderOptionMap& options) override;

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0; }
};

class JsonDocumentReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::NativeJson); }
    bool isBinary() const override { return false; }
    void read(ReadResult& out, std::istream& stream, OpenStructures& structures, const std::filesystem::path& path,
              const ReaderOptionMap& options) override;

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0; }
};

class PngDocumentReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::PngWithDocument); }
    bool isBinary() const override { return true; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0xcb5411e6u; }
};

// What a native document settles for the load driver. The structure reader normalises
// the asymmetric unit and makes the unit-cell atoms itself, once, before it links the
// displayed atoms to them: done again, the displayed atoms would each take their own
// copy of every shared value while the first unit-cell atoms went.
inline constexpr PostLoadFlags kDocumentPostLoadFlags =
    postLoadFlagsOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 24, 25, 28, 29, 30});
