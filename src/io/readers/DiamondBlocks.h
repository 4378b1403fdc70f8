#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "io/formats/FormatTable.h"
#include "io/readers/DiamondRecords.h"

namespace Diamond {

// Little-endian reads at a block offset; every read is checked against the data end,
// and a value beyond it reads as zero so that no file can make a read leave the bytes.
class BlockView {
public:
    BlockView(std::span<const std::uint8_t> data, std::size_t start) : data_(data), start_(start) {}

    std::uint64_t remaining() const { return data_.size() - start_; }
    bool inData(std::uint64_t offset, std::uint64_t length) const {
        return offset <= remaining() && length <= remaining() - offset;
    }
    template <class T>
    T get(std::uint64_t offset) const {
        T value{};
        if (inData(offset, sizeof(T))) std::memcpy(&value, data_.data() + start_ + offset, sizeof(T));
        return value;
    }
    std::uint32_t u32(std::uint64_t offset) const { return get<std::uint32_t>(offset); }
    std::int32_t i32(std::uint64_t offset) const { return get<std::int32_t>(offset); }
    std::uint16_t u16(std::uint64_t offset) const { return get<std::uint16_t>(offset); }
    std::int16_t i16(std::uint64_t offset) const { return get<std::int16_t>(offset); }
    std::uint8_t u8(std::uint64_t offset) const { return get<std::uint8_t>(offset); }
    float f32(std::uint64_t offset) const { return get<float>(offset); }
    // At most `length` bytes up to the first zero; empty beyond the data.
    std::string text(std::uint64_t offset, std::uint64_t length) const;
    BlockView at(std::uint64_t offset) const { return BlockView(data_, start_ + static_cast<std::size_t>(offset)); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t start_;
};

// What an inner block did: the advance to the next block, or a syntax error.
struct BlockStep {
    bool syntaxError = false;
    std::uint64_t advance = 8;
};

// One block of the shared catalogue into the records; documents store symmetry
// operations by columns and a shorter display block.
BlockStep readInnerBlock(DiamondRecords& records, PostLoadFlags& flags, const BlockView& block, bool document);

}  // namespace Diamond
