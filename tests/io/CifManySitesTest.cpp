#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "io/readers/CifReader.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/ParallelChunks.h"
#include "IoTestSupport.h"

using namespace iotest;

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// A P -1 crystal of many well-separated carbon sites, with planted symmetry duplicates
// and shared positions spread over the whole list, so that each lies in a different piece
// of the work when the searches run on several cores. Records what the reader must keep.
struct PlantedCrystal {
    std::string text;
    std::vector<std::string> kept;  // labels in file order
    std::string leftOut;            // the text the mixed-site warning names
};

PlantedCrystal plantedCrystal() {
    PlantedCrystal crystal;
    std::string rows;
    const auto row = [&](const std::string& label, double x, double y, double z, double occupancy,
                         const std::string& element, bool keep) {
        rows += label + " " + number(x) + " " + number(y) + " " + number(z) + " " + number(occupancy) + " " + element +
                "\n";
        if (keep) crystal.kept.push_back(label);
    };
    // Base sites fill 0.05 <= x < 0.45; their inversion images lie beyond 0.55, where only
    // the planted duplicates go, and the shared positions sit at x = 0.48.
    constexpr int nx = 20, ny = 30, nz = 50;
    std::vector<std::array<double, 3>> base;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) base.push_back({0.05 + 0.02 * i, (j + 0.5) / ny, (k + 0.5) / nz});
    const std::vector<std::size_t> duplicatesAfter = {40, 1030, 4100, 8200, 12290, 16400, 20500, 24600, 29990};
    for (std::size_t s = 0; s < base.size(); ++s) {
        const auto& f = base[s];
        row("C" + std::to_string(s), f[0], f[1], f[2], 1.0, "C", true);
        for (std::size_t after : duplicatesAfter) {
            if (after != s) continue;
            // The inversion image of an earlier site, 8e-4 off: a duplicate. A site 8e-4
            // further on is within reach of that duplicate only, which is itself removed,
            // so it stays.
            const auto& g = base[s - 7];
            row("D" + std::to_string(s), 1.0 - g[0] + 8e-4, 1.0 - g[1], 1.0 - g[2], 1.0, "C", false);
            row("E" + std::to_string(s), 1.0 - g[0] + 16e-4, 1.0 - g[1], 1.0 - g[2], 1.0, "C", true);
        }
        // Two positions shared by sites of other elements, each reached again much later.
        // The groups are named in the order of their second occupant.
        if (s == 100) row("Fe100", 0.48, 0.11, 0.13, 0.3, "Fe", false);
        if (s == 29000) row("Ni29000", 0.48, 0.11, 0.13, 0.6, "Ni", true);
        if (s == 200) row("Fe200", 0.48, 0.31, 0.37, 0.5, "Fe", true);
        if (s == 210) row("Ni210", 0.48, 0.31, 0.37, 0.5, "Ni", false);
        if (s == 15000) row("Co15000", 0.48, 0.31, 0.37, 0.4, "Co", false);
    }
    crystal.leftOut = "'Ni210' (Ni, 0.500) at 'Fe200', 'Co15000' (Co, 0.400) at 'Fe200', 'Fe100' (Fe, 0.300) at "
                      "'Ni29000'";
    crystal.text = "data_X\n_cell_length_a 150\n_cell_length_b 150\n_cell_length_c 150\n_cell_angle_alpha 90\n"
                   "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P -1'\nloop_\n"
                   "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                   "_atom_site_occupancy\n_atom_site_type_symbol\n" +
                   rows;
    return crystal;
}

// The file loaded with the work split over at most `threads` threads (0: every core).
Loaded loadOnThreads(const std::string& path, unsigned threads) {
    chunkThreadLimit() = threads;
    Loaded loaded = load(path);
    chunkThreadLimit() = 0;
    return loaded;
}

}  // namespace

// The duplicate and shared-position searches over tens of thousands of sites keep exactly
// the planted survivors, name the left-out occupants in order, and give the same on one
// thread as on many.
TEST(CifManySitesTest, PlantedDuplicatesAndSharedPositionsOnAnyThreadCount) {
    const PlantedCrystal crystal = plantedCrystal();
    TempFolder folder;
    const std::string path = folder.write("many.cif", crystal.text);
    for (unsigned threads : {1u, 3u, 0u}) {
        SCOPED_TRACE(threads);
        const Loaded loaded = loadOnThreads(path, threads);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
        auto structure = loaded.structure();
        EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms), crystal.kept);
        EXPECT_EQ(loaded.result.warningText,
                  "Warnings:\n- This structure contains 'mixed-sites' which aren't supported yet.\n"
                  "- Each mixed site of structure 'X' keeps its occupant of largest occupancy; left out: " +
                      crystal.leftOut + ".\n");
    }
}

// Displacements read for more sites than one batch of the reader holds, on one thread and
// on several: each asymmetric-unit atom gets the tensor listed last under its own label, as
// a single assignment gives it, the listed atoms (a tensor that is not positive definite
// among them) take the ellipsoid style, and the unlisted keep none. Sites that come with an
// isotropic displacement keep it where no tensor replaces it, and their style with it.
TEST(CifManySitesTest, AnisotropicDisplacementsGoToTheirOwnSitesOnAnyThreadCount) {
    constexpr int kSites = 40000;
    constexpr double kIsotropic = 0.0213;
    const auto tensor = [](int s) {
        if (s == 5) s = 6;  // listed twice: the second row holds the tensor of site 6
        const double d = 1e-5 * (s % 97);
        return std::array<double, 6>{0.02 + d, 0.015 + 2 * d, 0.025 - d, 0.001, -0.002 + d, 0.0005};
    };
    for (const bool isotropicFirst : {false, true}) {
        SCOPED_TRACE(isotropicFirst ? "sites with an isotropic displacement" : "sites without one");
        std::string sites, aniso;
        for (int s = 0; s < kSites; ++s) {
            const std::string label = "C" + std::to_string(s);
            sites += label + " " + number((s % 40 + 0.5) / 40) + " " + number((s / 40 % 40 + 0.5) / 40) + " " +
                     number((s / 1600 + 0.5) / 25) + (isotropicFirst ? " " + number(kIsotropic) : "") + "\n";
            if (s % 11 == 3) continue;  // not listed
            std::array<double, 6> u = tensor(s);
            if (s == 33000) u[0] = -0.01;  // not positive definite
            if (s == 5) u[0] = 0.5;         // replaced by the later row below
            aniso += label;
            for (double v : u) aniso += " " + number(v);
            aniso += "\n";
            if (s == 20000) {
                aniso += "C5";
                for (double v : tensor(5)) aniso += " " + number(v);
                aniso += "\n";
            }
        }
        const std::string text =
            "data_U\n_cell_length_a 140\n_cell_length_b 150\n_cell_length_c 160\n_cell_angle_alpha 90\n"
            "_cell_angle_beta 100\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n"
            "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" +
            std::string(isotropicFirst ? "_atom_site_U_iso_or_equiv\n" : "") + sites +
            "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
            "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n" +
            aniso;
        TempFolder folder;
        const std::string path = folder.write("aniso.cif", text);
        for (unsigned threads : {1u, 0u}) {
            SCOPED_TRACE(threads);
            const Loaded loaded = loadOnThreads(path, threads);
            ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
            auto structure = loaded.structure();
            const std::vector<std::uint32_t> atoms = listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
            ASSERT_EQ(atoms.size(), static_cast<std::size_t>(kSites));
            // What one assignment gives, to an atom of the same cell.
            const AtomHandle scratch = structure->atomManager.create(6, {0, 0, 0}, "R", AtomKind::AsymmetricUnit);
            const auto assigned = [&](const std::array<double, 6>& u) {
                AtomHandle(structure.get(), scratch.entity).setAnisotropicDisplacement(u[0], u[1], u[2], u[3], u[4], u[5]);
                return structure->registry.get<Scene::AtomDisplacementComponent>(toEntity(scratch.entity));
            };
            const Scene::AtomDisplacementComponent isotropic = Scene::isotropicDisplacement(kIsotropic);
            std::size_t checked = 0;
            for (int s = 0; s < kSites; s += s < 7 ? 1 : 7) {
                const AtomHandle atom(structure.get(), atoms[static_cast<std::size_t>(s)]);
                ASSERT_EQ(EntityHandle(structure.get(), atom.entity).name(), "C" + std::to_string(s));
                std::unique_lock lock(structure->registryMutex);
                const auto* held = structure->registry.tryGet<Scene::AtomDisplacementComponent>(toEntity(atom.entity));
                const std::int32_t style =
                    structure->registry.get<Scene::UnionStyleComponent>(toEntity(atom.entity)).value;
                if (s % 11 == 3 || s == 33000) {
                    if (isotropicFirst) {
                        ASSERT_NE(held, nullptr) << s;
                        EXPECT_EQ(std::memcmp(held, &isotropic, sizeof isotropic), 0) << s;
                    } else {
                        EXPECT_EQ(held, nullptr) << s;
                    }
                    EXPECT_EQ(style, s == 33000 ? 2 : isotropicFirst ? 1 : 0) << s;
                    continue;
                }
                ASSERT_NE(held, nullptr) << s;
                EXPECT_EQ(style, 2) << s;
                // The file's numbers are rounded to six places, as the reader reads them.
                std::array<double, 6> u = tensor(s);
                for (double& v : u) v = std::stod(number(v));
                const Scene::AtomDisplacementComponent expected = assigned(u);
                held = structure->registry.tryGet<Scene::AtomDisplacementComponent>(toEntity(atom.entity));
                EXPECT_EQ(std::memcmp(held, &expected, sizeof expected), 0) << s;
                ++checked;
            }
            EXPECT_GT(checked, 5000u);
        }
    }
}

// A type loop after more sites than one batch of the reader holds, on one thread and on
// several: every site takes the oxidation number of the type written on its own row, with
// labels and symbols of every length side by side, and a label listed again takes the type
// of its last row.
TEST(CifManySitesTest, ATypeLoopAfterManySitesGivesEachSiteItsOwnType) {
    constexpr int kSites = 40000;
    struct Type {
        const char* symbol;
        int oxidation;  // 0: the type loop leaves it out
    };
    static constexpr Type kTypes[] = {{"Fe2+", 2}, {"O2-", -2}, {"Na", 0}, {"Mn4+", 4}, {"Fe3+", 3}, {"S", 0}};
    const auto typeOf = [](int s) { return s == 7 ? kTypes[4] : kTypes[(s * 7 + s / 3) % 6]; };
    const auto labelOf = [](int s) { return s == 30007 ? std::string("L7") : "L" + std::to_string(s); };
    std::string sites;
    for (int s = 0; s < kSites; ++s)
        sites += labelOf(s) + " " + typeOf(s).symbol + " " + number((s % 40 + 0.5) / 40) + " " +
                 number((s / 40 % 40 + 0.5) / 40) + " " + number((s / 1600 + 0.5) / 25) + "\n";
    const std::string text =
        "data_T\n_cell_length_a 140\n_cell_length_b 150\n_cell_length_c 160\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n"
        "_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" +
        sites + "loop_\n_atom_type_symbol\n_atom_type_oxidation_number\nFe2+ 2\nO2- -2\nMn4+ 4\nFe3+ 3\n";
    TempFolder folder;
    const std::string path = folder.write("types.cif", text);
    for (unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        const Loaded loaded = loadOnThreads(path, threads);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        auto structure = loaded.structure();
        const std::vector<std::uint32_t> atoms = listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
        ASSERT_EQ(atoms.size(), static_cast<std::size_t>(kSites));
        std::shared_lock lock(structure->registryMutex);
        std::size_t wrong = 0;
        for (int s = 0; s < kSites; ++s) {
            // Site 30007 repeats the label of site 7, whose type its own row then replaces.
            const int oxidation = typeOf(s == 7 || s == 30007 ? 30007 : s).oxidation;
            const auto* held = component<Scene::OxidationStateComponent>(*structure, atoms[static_cast<std::size_t>(s)]);
            const int got = held != nullptr ? held->value : 0;
            if (got != oxidation && wrong++ < 10) ADD_FAILURE() << "site " << s << ": " << got << " for " << oxidation;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Pairs of sites swept in fine steps along each axis, so that some pair straddles every
// boundary a search grid could put between them, and across the cell's edge at 0 and 1: a
// pair of one element within 1e-3 in fractional coordinates loses its second site, a pair
// of two elements within 1e-3 Å loses its occupant of smaller occupancy, and pairs just
// beyond either tolerance keep both, on one thread and on many.
TEST(CifManySitesTest, CloseSitesAreFoundWhereverThePairLies) {
    struct Sweep {
        const char* what;
        double start, step;
        int count;
        double apart;  // along the axis, fractional (the cell is 10 Å wide)
        const char* second;
        bool secondKept;
    };
    const Sweep sweeps[] = {
        {"duplicates", 0.300, 1e-4, 150, 9e-4, "C", false},
        {"beyond the duplicate tolerance", 0.300, 3e-4, 50, 1.1e-3, "C", true},
        {"duplicates across the cell's edge", -0.0075, 1e-4, 150, 9e-4, "C", false},
        {"shared positions", 0.600, 3e-5, 100, 9e-5, "N", false},
        {"beyond the shared-position tolerance", 0.600, 6e-5, 50, 1.1e-4, "N", true},
    };
    const auto wrapped = [](double x) { return x - std::floor(x); };
    const auto coordinate = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.8f", value);
        return std::string(text);
    };
    std::string rows;
    std::vector<std::string> kept;
    int label = 0;
    for (int axis = 0; axis < 3; ++axis) {
        int slot = 0;  // each pair its own place on the other two axes, 0.3 Å from the next
        for (const Sweep& sweep : sweeps) {
            for (int k = 0; k < sweep.count; ++k, ++slot) {
                const double along = sweep.start + sweep.step * k;
                std::array<double, 3> first{}, second{};
                first[(axis + 1) % 3] = second[(axis + 1) % 3] = 0.05 + 0.03 * (slot % 25);
                first[(axis + 2) % 3] = second[(axis + 2) % 3] = 0.05 + 0.03 * (slot / 25);
                first[axis] = wrapped(along);
                second[axis] = wrapped(along + sweep.apart);
                const std::string a = "A" + std::to_string(label), b = "B" + std::to_string(label);
                ++label;
                rows += a + " " + coordinate(first[0]) + " " + coordinate(first[1]) + " " + coordinate(first[2]) +
                        " 0.6 C\n";
                rows += b + " " + coordinate(second[0]) + " " + coordinate(second[1]) + " " + coordinate(second[2]) +
                        " 0.4 " + sweep.second + "\n";
                kept.push_back(a);
                if (sweep.secondKept) kept.push_back(b);
            }
        }
    }
    const std::string text = "data_S\n_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n_cell_angle_alpha 90\n"
                             "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n"
                             "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                             "_atom_site_occupancy\n_atom_site_type_symbol\n" +
                             rows;
    TempFolder folder;
    const std::string path = folder.write("sweep.cif", text);
    for (unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        const Loaded loaded = loadOnThreads(path, threads);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
        auto structure = loaded.structure();
        EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms), kept);
        EXPECT_NE(loaded.result.warningText.find("left out: 'B"), std::string::npos) << loaded.result.warningText;
        EXPECT_NE(loaded.result.warningText.find(" and 292 more."), std::string::npos) << loaded.result.warningText;
    }
}
