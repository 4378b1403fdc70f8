#include <gtest/gtest.h>

#include "io/volumetric/VolumetricTestSupport.h"

namespace {

struct Fixture {
    const char* name;
    std::string bytes;
};

std::vector<Fixture> fixtures() {
    std::vector<float> values(12);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
    return {
        {"cube", " t\n c\n -1 0 0 0\n 2 0.5 0 0\n 2 0 0.5 0\n 2 0 0 0.5\n 8 0 0 0 0.2\n 2 4 5\n"
                 " 1 -1 2 -2 3 -3\n 4 -4 5 -5 6 -6 7 -7 8 -8\n"},
        {"plt", "3 2\n3 2 2\n0 1 0 1 0 2\n0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8 0.9 1.0\n1.1 1.2\n"},
        {"pltb", gridtest::binaryPlt(3, 200, {3, 2, 2}, {0, 2, 0, 1, 0, 1}, values)},
        {"3d", "title\n3 2 2\n0 0 0\n0.25 0.25 0.25\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"},
        {"CHGCAR", "t\n1.0\n5.64 0 0\n0 5.64 0\n0 0 5.64\nNa Cl\n1 1\nCartesian\n0 0 0\n2.82 2.82 2.82\n\n 2 2 3\n"
                   " 1 2 3 4 5\n 6 7 8 9 10\n 11 12\n"},
    };
}

// Every prefix and a spread of single-bit flips of each fixture, through both lists: a
// read either succeeds or fails with a message (or, for a cut-off text, silently), and
// never leaves structures behind on failure. The sanitizer builds watch the memory.
TEST(GridHostileInputTest, TruncatedAndBitFlippedFixturesLoadCleanly) {
    iotest::TempFolder folder;
    for (const Fixture& fixture : fixtures()) {
        std::vector<std::string> variants;
        for (std::size_t cut = 1; cut < fixture.bytes.size(); ++cut) variants.push_back(fixture.bytes.substr(0, cut));
        for (std::size_t bit = 0; bit < fixture.bytes.size() * 8; bit += 5) {
            std::string flipped = fixture.bytes;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            variants.push_back(std::move(flipped));
        }
        for (const std::string& bytes : variants) {
            const std::string path = folder.write(fixture.name, bytes);
            for (const bool volumetric : {true, false}) {
                const iotest::Loaded loaded = gridtest::loadGrid(path, 0, volumetric);
                if (loaded.result.status != LoadStatus::Ok) {
                    ASSERT_EQ(loaded.list->size(), 0u) << fixture.name;
                }
            }
        }
    }
}

}  // namespace
