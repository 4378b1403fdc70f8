#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "scene/SceneMath.h"

struct XyzAtomRecord {
    std::uint8_t element = 0;
    std::string_view symbol;  // the first field as written
    bool labelled = false;    // the first field is a label (kept as the name), not a symbol
    Scene::Vec3d position{};
    bool hasGradient = false;
    Scene::Vec3d direction{};  // unit length when hasGradient
    double gradientLength = 0.0;
};

struct XyzFrame {
    std::string_view comment;  // empty: the frame names no structure
    std::vector<XyzAtomRecord> atoms;
};

struct XyzParse {
    bool ok = false;
    std::string error;
    bool trailingData = false;  // text that is no frame followed the last frame
    bool truncated = false;     // frames beyond the limit were left unread
    std::vector<XyzFrame> frames;
};

// The frames of an XYZ text, at most `maxFrames`; views point into `text`. A gradient is
// kept only when its length is at least 1e-8 and below 5.
XyzParse parseXyzText(std::string_view text, std::size_t maxFrames = static_cast<std::size_t>(-1));

// Plain XYZ files, one or more frames; each frame becomes one molecule.
class XyzReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Xyz); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x3f58bb0au; }
};
