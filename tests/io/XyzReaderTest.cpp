/*
 * Checks reading XYZ files at two levels. parseXyzText turns text into frames of atoms and is
 * tested on inline strings, including the exact error for each kind of damage. The load helper
 * then takes whole files through the reader, and the tests look at the resulting structures:
 * titles, atom names, elements, bonds, gradient arrows, post-load flags and the active structure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/readers/XyzReader.h"
#include "IoTestSupport.h"

using namespace iotest;

TEST(XyzReaderTest, ParseFramesCountsAndGradients) {
    // The blank line between the frames and those at the end are skipped, while the blank line
    // after the second count is that frame's empty comment. A lone dot as a coordinate reads as 0.
    const XyzParse two = parseXyzText("2\nfirst\nC 0 0 0\nH 0 0 1.09\n\n1\n\nO 1 . 2\n\n\n");
    ASSERT_TRUE(two.ok);
    ASSERT_EQ(two.frames.size(), 2u);
    EXPECT_EQ(two.frames[0].comment, "first");
    EXPECT_TRUE(two.frames[1].comment.empty());
    EXPECT_EQ(two.frames[1].atoms[0].element, 8);
    EXPECT_EQ(two.frames[1].atoms[0].position[1], 0.0);
    EXPECT_FALSE(two.trailingData);

    // The gradient is the last three columns, after an extra one that holds x here. For 0.3, 0.4,
    // 0 the length is 0.5 and the direction starts with 0.3 / 0.5 = 0.6. The D atom counts as
    // hydrogen.
    const XyzParse gradients = parseXyzText("3\n\nH 0 0 0 x 0.3 0.4 0\nH 0 0 1 x 6 0 0\nD 0 0 2 x a 0 0\n");
    ASSERT_TRUE(gradients.ok);
    EXPECT_TRUE(gradients.frames[0].atoms[0].hasGradient);
    EXPECT_NEAR(gradients.frames[0].atoms[0].gradientLength, 0.5, 1e-12);
    EXPECT_NEAR(gradients.frames[0].atoms[0].direction[0], 0.6, 1e-12);
    EXPECT_FALSE(gradients.frames[0].atoms[1].hasGradient);  // length 6
    EXPECT_FALSE(gradients.frames[0].atoms[2].hasGradient);  // unreadable: atom kept
    EXPECT_EQ(gradients.frames[0].atoms[2].element, 1);

    // A number in the symbol column is not taken as an atomic number: the atom is kept with
    // element 0.
    const XyzParse numbered = parseXyzText("1\n\n6 0 0 0\n");
    EXPECT_EQ(numbered.frames[0].atoms[0].element, 0);
}

TEST(XyzReaderTest, ParseFailuresAndTrailingText) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The failing count 18446744073709551616 is 2^64, one more than 64 bits hold. One less still
    // fits, so that case gets past the count and fails at the missing coordinate lines instead. A
    // failure in a later frame also discards the good frames before it.
    const Case cases[] = {
        {"abc\n", "Error while parsing the number of atoms."},
        {" \n\n", "Error while parsing the number of atoms."},
        {"-3\nx\n", "Error while parsing the number of atoms."},
        {"18446744073709551616\n\n", "Error while parsing the number of atoms."},
        {"1\nx\nC 0 0 0\n18446744073709551616\n", "Error while parsing the number of atoms."},
        {"2\nx\nC 0 0 0\n", "Error while reading the atom coordinates."},
        {"1\nx\n\nC 0 0 0\n", "Error while reading the atom coordinates."},
        {"1\nx\nC 0 0\n", "Error while reading the atom coordinates."},
        {"1\nx\nC 0 nan 0\n", "Error while reading the atom coordinates."},
        {"1\nx\nC 0 1e999 0\n", "Error while reading the atom coordinates."},
        {"1\nx\n\r\n", "Error while reading the atom coordinates."},
        {"1\nx\nC 0 0 0\n3\ny\nC 0 0 0\n", "Error while reading the atom coordinates."},
        // A count far beyond the data is only trusted as far as lines follow.
        {"18446744073709551615\nx\nC 0 0 0\n", "Error while reading the atom coordinates."},
    };
    for (const Case& c : cases) {
        const XyzParse parse = parseXyzText(c.text);
        EXPECT_FALSE(parse.ok) << c.text;
        EXPECT_EQ(parse.error, c.error) << c.text;
        EXPECT_TRUE(parse.frames.empty());
    }
    // Text that does not start a count after a complete frame ends the parse without failing it;
    // an overflowing number in the same place is an error, as in the table above.
    const XyzParse trailing = parseXyzText("1\nx\nC 0 0 0\nabc\n");
    EXPECT_TRUE(trailing.ok);
    EXPECT_TRUE(trailing.trailingData);
    EXPECT_TRUE(parseXyzText("").ok);
}

TEST(XyzReaderTest, WaterOpensAsOneNamedMolecule) {
    const Loaded loaded = load(fixture("xyz/water.xyz"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.result.formatId, 4);
    ASSERT_EQ(loaded.result.structures.size(), 1u);
    auto structure = loaded.structure();
    EXPECT_EQ(title(*structure), "water");
    // The number in a name is the atom's place among all atoms, not among those of its element, so
    // the first hydrogen is H2.
    EXPECT_EQ(names(*structure, &EntityListCache::atoms), (std::vector<std::string>{"O1", "H2", "H3"}));
    EXPECT_EQ(loaded.result.postLoadFlags[29], 1);
    EXPECT_EQ(loaded.result.postLoadFlags[0], 1);
    EXPECT_EQ(loaded.list->size(), 1u);
    EXPECT_EQ(loaded.list->active().lock(), structure);
}

TEST(XyzReaderTest, FramesGradientsAndFileStemTitles) {
    const Loaded loaded = load(fixture("xyz/frames.xyz"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    ASSERT_EQ(loaded.result.structures.size(), 2u);
    // Flag 29 is raised by the second frame's comment, so the first keeps its number title.
    EXPECT_EQ(title(*loaded.structure(0)).rfind("Structure ", 0), 0u);
    EXPECT_EQ(title(*loaded.structure(1)), "second frame");
    auto second = loaded.structure(1);
    const auto vectors = listOf(*second, &EntityListCache::vectors);
    ASSERT_EQ(vectors.size(), 1u);  // the 6 Å gradient makes no arrow
    EXPECT_EQ(EntityHandle(second.get(), vectors[0]).name(), "Gradient C1");
    std::shared_lock lock(second->registryMutex);
    EXPECT_NEAR(component<Scene::LengthComponent>(*second, vectors[0])->value, std::sqrt(0.14), 1e-6);
    EXPECT_EQ(component<Scene::UnionStyleComponent>(*second, vectors[0])->value, 1);
    EXPECT_EQ(loaded.result.postLoadFlags[20], 1);
    // With several frames the first one becomes active, not the last one read.
    EXPECT_EQ(loaded.list->active().lock(), loaded.structure(0));
}

// Labels in the symbol column: the element from the longest symbol prefix, the text kept.
TEST(XyzReaderTest, LabelsGiveElementsAndStayAsNames) {
    const struct {
        const char* label;
        int element;
    } cases[] = {{"C01", 6}, {"Cl2", 17}, {"Ca1", 20}, {"H1A", 1}, {"Xx9", 0}};
    // Cl2 must give chlorine and not carbon, so the two-letter symbol wins. In C01 the second
    // character is a digit, which leaves C. Xx9 matches no symbol but still counts as labelled.
    for (const auto& c : cases) {
        const XyzParse parse = parseXyzText(std::string("1\n\n") + c.label + " 0 0 0\n");
        ASSERT_TRUE(parse.ok) << c.label;
        EXPECT_EQ(parse.frames[0].atoms[0].element, c.element) << c.label;
        EXPECT_TRUE(parse.frames[0].atoms[0].labelled) << c.label;
    }
    EXPECT_FALSE(parseXyzText("1\n\nCl 0 0 0\n").frames[0].atoms[0].labelled);
    EXPECT_FALSE(parseXyzText("1\n\n6 0 0 0\n").frames[0].atoms[0].labelled);

    TempFolder folder;
    const Loaded loaded =
        load(folder.write("labels.xyz", "4\nmethanol\nC01 0 0 0\nO1 1.43 0 0\nH 1.75 0.9 0\nH1A -0.36 1.03 0\n"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    auto structure = loaded.structure();
    // The symbol-only atom is named as the driver names atoms.
    EXPECT_EQ(names(*structure, &EntityListCache::atoms), (std::vector<std::string>{"C01", "O1", "H3", "H1A"}));
    std::vector<int> elements;
    {
        // The ids are copied before the registry is locked; the lock then covers just the
        // component reads.
        const EntityList atoms = structure->entityLists.copy(&EntityListCache::atoms);
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t id : atoms) elements.push_back(component<Scene::AtomDataComponent>(*structure, id)->atomicNumber);
    }
    EXPECT_EQ(elements, (std::vector<int>{6, 8, 1, 1}));
    // The text lists no bonds, so they follow from the distances: C-O is 1.43, O-H3 about 0.96 and
    // C-H1A about 1.09, while the next shortest pair, C-H3, is about 1.97 apart.
    EXPECT_EQ(listOf(*structure, &EntityListCache::bonds).size(), 3u);  // C-O, O-H, C-H
}
