#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "scene/ParallelChunks.h"

// The rows of a loop found by their label, the last row of a label winning, as assigning
// the rows one after another to a map would leave them. The table is filled on every core:
// each slot keeps the highest row of its label, whichever thread gets there first, so the
// same rows are found on any number of threads.
class LastRowByLabel {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Enters every row r below `count` for which labelOf(r, label) sets `label` and
    // returns true; labelOf is called once per row, from any thread. The labels are
    // copied: the views need only last through the call.
    template <class LabelOf>
    void build(std::size_t count, const LabelOf& labelOf) {
        clear();
        labels_.assign(count, std::string_view{});
        std::vector<std::uint8_t> entered(count, 0);
        const std::size_t blocks = (count + kBlock - 1) / kBlock;
        std::vector<std::size_t> blockText(blocks + 1, 0);  // characters before each block
        std::vector<std::size_t> blockRows(blocks, 0);
        forEachBlock(count, kBlock, [&](std::size_t begin, std::size_t end, std::size_t) {
            std::size_t characters = 0, rows = 0;
            for (std::size_t r = begin; r < end; ++r) {
                if (!labelOf(r, labels_[r])) continue;
                entered[r] = 1;
                characters += labels_[r].size();
                ++rows;
            }
            blockText[begin / kBlock + 1] = characters;
            blockRows[begin / kBlock] = rows;
        });
        for (std::size_t b = 0; b < blocks; ++b) {
            blockText[b + 1] += blockText[b];
            entries_ += blockRows[b];
        }
        if (entries_ == 0) {
            clear();
            return;
        }
        text_ = UntouchedArray<char>(blockText[blocks]);
        forEachBlock(count, kBlock, [&](std::size_t begin, std::size_t end, std::size_t) {
            char* out = text_.data() + blockText[begin / kBlock];
            for (std::size_t r = begin; r < end; ++r) {
                if (entered[r] == 0) continue;
                const std::string_view label = labels_[r];
                if (!label.empty()) std::memcpy(out, label.data(), label.size());
                labels_[r] = std::string_view(out, label.size());
                out += label.size();
            }
        });
        // At most half full, so that a probe ends after a few slots.
        slots_.assign(std::bit_ceil(entries_ * 2), 0);
        mask_ = slots_.size() - 1;
        forEachBlock(count, kBlock, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t r = begin; r < end; ++r)
                if (entered[r] != 0) enter(r);
        });
    }

    // The last row entered under `label`, or npos.
    std::size_t find(std::string_view label) const {
        if (entries_ == 0) return npos;
        for (std::size_t i = hashOf(label) & mask_;; i = (i + 1) & mask_) {
            const std::uint64_t held = slots_[i];
            if (held == 0) return npos;
            if (labels_[held - 1] == label) return held - 1;
        }
    }

    bool empty() const { return entries_ == 0; }
    // The number of rows entered, each label counted as often as it was given.
    std::size_t entries() const { return entries_; }

    // Empties the table and gives its room back.
    void clear() {
        std::vector<std::string_view>().swap(labels_);
        text_ = UntouchedArray<char>();
        std::vector<std::uint64_t>().swap(slots_);
        mask_ = 0;
        entries_ = 0;
    }

private:
    static constexpr std::size_t kBlock = 8192;

    static std::size_t hashOf(std::string_view label) { return std::hash<std::string_view>{}(label); }

    // Claims an empty slot for row r, or raises the slot of its label to r; slots hold the
    // row plus one, and a slot once claimed keeps its label.
    void enter(std::size_t r) {
        const std::string_view label = labels_[r];
        const auto row = static_cast<std::uint64_t>(r) + 1;
        for (std::size_t i = hashOf(label) & mask_;; i = (i + 1) & mask_) {
            std::atomic_ref<std::uint64_t> slot(slots_[i]);
            std::uint64_t held = slot.load(std::memory_order_relaxed);
            for (;;) {
                if (held == 0) {
                    if (slot.compare_exchange_weak(held, row, std::memory_order_relaxed)) return;
                    continue;
                }
                if (labels_[held - 1] != label) break;
                if (held >= row) return;
                if (slot.compare_exchange_weak(held, row, std::memory_order_relaxed)) return;
            }
        }
    }

    UntouchedArray<char> text_;             // the labels of the rows entered, one after another
    std::vector<std::string_view> labels_;  // per row, into text_; read only once every row is in
    std::vector<std::uint64_t> slots_;      // row + 1, 0 where empty
    std::size_t mask_ = 0;
    std::size_t entries_ = 0;
};
