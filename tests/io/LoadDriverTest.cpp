/*
 * Exercises the whole load path, from a file name to finished structures in an open list. It
 * covers the refusal of bad paths, the choice of a reader by id, extension or trial, and what is
 * added after reading: titles, axes, cell entities, lights and a framed camera. Most tests go
 * through load(); the one that presets the list calls loadStructureFile directly. The last test
 * compares a file spanning several read blocks with a small one of the same content, under
 * different thread limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "IoTestSupport.h"
#include "scene/ParallelChunks.h"
#include "scene/camera/ViewFraming.h"
#include "scene/components/ObjectComponents.h"

using namespace iotest;

TEST(LoadDriverTest, PathProblemsKeepTheRequestedId) {
    TempFolder folder;
    const std::string empty = folder.write("empty.cif", "");
    std::filesystem::create_directories(folder.path("dir.xyz"));
    struct Case {
        std::string path;
        std::uint16_t id;
        LoadStatus status;
    };
    // Each path fails before a reader sees any content, hence the empty error text below. The
    // first case asks for id 7 on a name ending in .xyz, whose own id is 4, so a result of 7 shows
    // that the request is kept. /dev/null is a character device and not a regular file.
    const Case cases[] = {
        {folder.path("missing.xyz"), 7, LoadStatus::NotFound},
        {folder.path("dir.xyz"), 0, LoadStatus::IsDirectory},
        {empty, 4, LoadStatus::EmptyFile},
        {"/dev/null", 0, LoadStatus::NotRegularFile},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(c.path, c.id);
        EXPECT_EQ(loaded.result.status, c.status) << c.path;
        EXPECT_EQ(loaded.result.formatId, c.id) << c.path;
        EXPECT_TRUE(loaded.result.structures.empty());
        EXPECT_TRUE(loaded.result.errorText.empty());
        EXPECT_EQ(loaded.list->size(), 0u);
    }
}

// A file this user may not read says so, whether the file or a folder on the way is closed.
TEST(LoadDriverTest, UnreadableFilesAreReportedForLackOfPermission) {
    // The mapping from system errors is checked without touching the disk, so this part also runs
    // for root, before the skip.
    const struct {
        std::errc error;
        LoadStatus status;
    } errors[] = {
        {std::errc::permission_denied, LoadStatus::PermissionDenied},
        {std::errc::operation_not_permitted, LoadStatus::PermissionDenied},
        {std::errc::io_error, LoadStatus::OpenFailed},
        {std::errc::too_many_files_open, LoadStatus::OpenFailed},
    };
    for (const auto& e : errors)
        EXPECT_EQ(statusOfReadError(std::make_error_code(e.error)), e.status) << static_cast<int>(e.error);
    EXPECT_EQ(loadStatusReason(LoadStatus::PermissionDenied), " because it could not be read for lack of permission.");
    EXPECT_EQ(loadStatusReason(LoadStatus::OpenFailed), " because it could not be opened.");

    // Permission bits do not stop root from reading, so the loads below would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder folder;
    const std::string closed = folder.write("closed.xyz", "1\nx\nH 0 0 0\n");
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    std::filesystem::create_directories(folder.path("locked"));
    // Has to be written before its folder is closed, since afterwards nothing in it can be
    // reached.
    const std::string inside = folder.write("locked/inside.xyz", "1\nx\nH 0 0 0\n");
    std::filesystem::permissions(folder.path("locked"), std::filesystem::perms::none);
    for (const std::string& path : {closed, inside})
        EXPECT_EQ(load(path).result.status, LoadStatus::PermissionDenied) << path;
    // Without its permissions back, the folder could not be emptied, and TempFolder, which ignores
    // removal errors, would leave it behind.
    std::filesystem::permissions(folder.path("locked"), std::filesystem::perms::owner_all);
}

TEST(LoadDriverTest, ChosenReaderFailureIsInvalidFormatWithItsReport) {
    // An id given by the caller is binding: the CIF reader gets the xyz file, its failure ends the
    // load, and the matching xyz reader is not tried in its place.
    const Loaded loaded = load(fixture("xyz/water.xyz"), 7);
    EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat);
    EXPECT_EQ(loaded.result.formatId, 7);
    EXPECT_EQ(loaded.result.errorText, "Error:\n- No structure(s) found. Missing 'data_' keyword.\n");
    EXPECT_EQ(loaded.list->size(), 0u);

    // By extension: a broken .xyz file is not handed to the other readers.
    TempFolder folder;
    const Loaded broken = load(folder.write("broken.xyz", "x\n"));
    EXPECT_EQ(broken.result.status, LoadStatus::InvalidFormat);
    // No id was asked for, so the 4 comes from the extension and is reported even though the load
    // failed.
    EXPECT_EQ(broken.result.formatId, 4);
    EXPECT_EQ(broken.result.errorText, "Error:\n- Error while parsing the number of atoms.\n");
}

TEST(LoadDriverTest, UnknownTextIsUnknownFormatWithoutReport) {
    TempFolder folder;
    const Loaded loaded = load(folder.write("notes.txt", "just some words\nand more\n"));
    EXPECT_EQ(loaded.result.status, LoadStatus::UnknownFormat);
    EXPECT_EQ(loaded.result.formatId, 0);
    // In a trial each reader that refuses the text has its own complaint; none of them is passed
    // on, as no reader was chosen.
    EXPECT_TRUE(loaded.result.errorText.empty());
    EXPECT_TRUE(loaded.result.warningText.empty());
    EXPECT_EQ(loaded.list->size(), 0u);
}

TEST(LoadDriverTest, ExtensionIsMatchedInAnyCase) {
    TempFolder folder;
    std::filesystem::copy_file(fixture("cif/nacl.cif"), folder.path("SALT.CIF"));
    const Loaded loaded = load(folder.path("SALT.CIF"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.result.formatId, 7);
}

// Files whose extension names no reader go to the trial, in the registry's order.
TEST(LoadDriverTest, TrialFindsTheReaderOfEachText) {
    TempFolder folder;
    struct Case {
        std::string name;
        std::string source;
        std::uint16_t id;
    };
    // The sources are known to their readers under other names, so here the content must decide.
    // Id 4 stands last in the trial order, so water.txt also shows that the readers before it turn
    // down plain xyz text. The file "coord" has no extension at all.
    const Case cases[] = {
        {"coord", "coord/coord", 5},
        {"molecule.ins", "shelx/molecule.res", 8},
        {"water.txt", "xyz/water.xyz", 4},
        {"salt.dat", "cel/salt.cel", 9},
        {"quartz.data", "coo/quartz.coo", 6},
        {"rutile.txt", "cif/rutile.cif", 7},
    };
    for (const Case& c : cases) {
        // Copied under the new name, because the stored file's own extension could pick the reader
        // directly.
        std::filesystem::copy_file(fixture(c.source), folder.path(c.name));
        const Loaded loaded = load(folder.path(c.name));
        EXPECT_EQ(loaded.result.status, LoadStatus::Ok) << c.name;
        EXPECT_EQ(loaded.result.formatId, c.id) << c.name;
    }
}

TEST(LoadDriverTest, TitlesComeFromTheFileStemUnlessTheReaderGaveOne) {
    TempFolder folder;
    // The comment line is empty, so the file name is used, and only its last extension is dropped:
    // "my molecule.v2.xyz" becomes "my molecule.v2".
    const Loaded unnamed = load(folder.write("my molecule.v2.xyz", "1\n\nC 0 0 0\n"));
    ASSERT_EQ(unnamed.result.status, LoadStatus::Ok);
    EXPECT_EQ(title(*unnamed.structure()), "my molecule.v2");
    const Loaded named = load(folder.write("other.xyz", "1\n  benzene ring  \nC 0 0 0\n"));
    // The blanks around the comment line are trimmed, while the one inside stays.
    EXPECT_EQ(title(*named.structure()), "benzene ring");
}

TEST(LoadDriverTest, FinishedStructuresHaveAViewLightsAndAreUnmodified) {
    const Loaded loaded = load(fixture("xyz/water.xyz"));
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_FALSE(listOf(*structure, &EntityListCache::cameras).empty());
    EXPECT_FALSE(listOf(*structure, &EntityListCache::lights).empty());
    // The camera and lights are added by the load itself and must not count as a change by the
    // user.
    EXPECT_EQ(structure->sceneContext()->modified, 0);
}

TEST(LoadDriverTest, CrystalGetsAlignedAxesAndTheUnitCellEntities) {
    const Loaded loaded = load(fixture("cif/nacl.cif"));
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_EQ(names(*structure, &EntityListCache::boxes), std::vector<std::string>{"Unit Cell"});
    std::vector<std::string> labels = names(*structure, &EntityListCache::labels);
    std::vector<std::string> vectors = names(*structure, &EntityListCache::vectors);
    // Only the set of names matters here, so both lists are sorted to make the comparison
    // independent of entity order.
    std::sort(labels.begin(), labels.end());
    std::sort(vectors.begin(), vectors.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Unit Cell Axis a", "Unit Cell Axis b", "Unit Cell Axis c"}));
    EXPECT_EQ(vectors, (std::vector<std::string>{"Lattice Vector a", "Lattice Vector b", "Lattice Vector c"}));
    const std::vector<std::uint32_t> axes = listOf(*structure, &EntityListCache::axes);
    ASSERT_EQ(axes.size(), 1u);
    std::shared_lock lock(structure->registryMutex);
    // 1 is the system aligned with the cell; a molecule, which has no cell, gets 0 in the next
    // test.
    EXPECT_EQ(component<Scene::AxesTypeComponent>(*structure, axes.front())->coordinateSystem, 1);
    // The structure stays unmodified: the new entities belong to the freshly loaded state.
    EXPECT_EQ(structure->sceneContext()->modified, 0);
}

TEST(LoadDriverTest, MoleculeGetsCartesianAxesButNoCellEntities) {
    const Loaded loaded = load(fixture("xyz/water.xyz"));
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_TRUE(listOf(*structure, &EntityListCache::boxes).empty());
    EXPECT_TRUE(listOf(*structure, &EntityListCache::labels).empty());
    EXPECT_TRUE(listOf(*structure, &EntityListCache::vectors).empty());
    const std::vector<std::uint32_t> axes = listOf(*structure, &EntityListCache::axes);
    ASSERT_EQ(axes.size(), 1u);
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(component<Scene::AxesTypeComponent>(*structure, axes.front())->coordinateSystem, 0);
}

// Distance between two points, as the root of the difference dotted with itself: a difference of
// (3, 4, 0) gives 5.
float gap(const Scene::Vec3f& a, const Scene::Vec3f& b) {
    const Scene::Vec3f d = Scene::operator-(a, b);
    return std::sqrt(Scene::dot(d, d));
}

// A view is framed at load, so a document saved before its tab is first drawn holds a
// framed view, not the blank camera; the viewport still frames it again at its own size.
TEST(LoadDriverTest, EveryStructureIsFramedAtLoadWithoutAViewport) {
    TempFolder folder;
    const std::string path = folder.write("two chains.xyz",
                                          "4\nshort chain\nC 0 0 0\nC 1.5 0 0\nC 3 0 0\nC 4.5 0 0\n"
                                          "3\nlong chain\nSi 0 0 0\nSi 10 0 0\nSi 20 0 0\n");
    const Loaded loaded = load(path);
    ASSERT_EQ(loaded.result.structures.size(), 2u);
    // Midpoints of the two chains along x: (0 + 4.5) / 2 = 2.25 and (0 + 20) / 2 = 10. The camera
    // has to look at these.
    const std::vector<float> centres{2.25f, 10.0f};
    std::vector<float> distances;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Structure& s = *loaded.structure(i);
        CameraHandle camera(&s, s.cameraManager.activeCamera());
        ASSERT_FALSE(camera.isNull());
        const Scene::Vec3f lookAt = camera.lookAt();
        EXPECT_NEAR(lookAt[0], centres[i], 1e-4f);
        const Scene::Vec3f before = camera.position();
        // Recorded before the second fit, so the comparison below measures what that fit changed.
        distances.push_back(gap(before, lookAt));
        // Framed already: fitting once more does not move the camera.
        ASSERT_TRUE(FitView(s.cameraManager.activeCamera(), 0.1f, 1).execute(s));
        const Scene::Vec3f after = camera.position();
        EXPECT_NEAR(gap(after, lookAt), distances.back(), 1e-3f);
        std::shared_lock lock(s.registryMutex);
        // The request for a new framing must still be standing, since the load did not know the
        // viewport's size. Neither framing marks the structure as modified.
        EXPECT_EQ(s.sceneContext()->resetViewRequested, 1);
        EXPECT_EQ(s.sceneContext()->modified, 0);
    }
    // The chains span 4.5 Å and 20 Å, so equal distances would mean that a view was not fitted to
    // its own structure.
    EXPECT_GT(distances[1], distances[0]) << "the longer chain is seen from farther away";
}

TEST(LoadDriverTest, TheActiveIndexOfTheListPicksTheActiveStructure) {
    Loaded loaded;
    // Set before the load, which is why load() cannot be used: it makes its list itself. With two
    // frames read, index 1 means the second.
    loaded.list->activeIndex = 1;
    FormatRegistry registry(false);
    loadStructureFile(loaded.result, registry, *loaded.list, fixture("xyz/frames.xyz"), {}, 0, false);
    ASSERT_EQ(loaded.result.structures.size(), 2u);
    EXPECT_EQ(loaded.list->active().lock(), loaded.structure(1));
}

TEST(LoadDriverTest, StatusReasons) {
    EXPECT_EQ(loadStatusReason(LoadStatus::NotFound), " because it was not found.");
    EXPECT_EQ(loadStatusReason(LoadStatus::EmptyFile), " because it is empty.");
    EXPECT_EQ(loadStatusReason(LoadStatus::UnknownFormat), " because the format is unknown.");
    // A value without a reason of its own gives just the full stop, so the sentence that the
    // reason is appended to still ends properly.
    EXPECT_EQ(loadStatusReason(static_cast<LoadStatus>(42)), ".");
}

// A file of several read blocks, with the block ends inside the rows of both loops and a
// last row without a line end, loads as its small twin without the comment lines does,
// on one thread and on many.
TEST(LoadDriverTest, AFileOfManyReadBlocksLoadsAsItsSmallTwin) {
    // 8 MiB, or 8388608 bytes. The paddings below are measured against this size, so it has to
    // match the reader's block size for the cuts to fall inside the rows.
    constexpr std::size_t kBlock = std::size_t{8} << 20;
    const std::string header =
        "data_twin\n_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 95\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                              "C1 0.1 0.2 0.3\nO2 0.4 0.5 0.6\nN3 0.7 0.8 0.9\n";
    // Has no row for O2, so that a tensor attached to the wrong atom would show, and no line end
    // after N3, so that the file stops in the middle of a line.
    const std::string tensors = "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                                "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                                "_atom_site_aniso_U_23\nC1 0.02 0.03 0.04 0.001 0.002 0.003\n"
                                "N3 0.05 0.04 0.03 0.003 0.002 0.001";
    // Comment lines up to `end` less `before`, so that the block end falls `before` bytes
    // into what follows.
    const auto padTo = [](std::string& text, std::size_t end, std::size_t before) {
        const std::string line = "# " + std::string(77, '.') + "\n";
        while (text.size() + line.size() <= end - before) text += line;
        text += "#" + std::string(end - before - text.size() - 2, ' ') + "\n";
    };
    std::string large = header;
    // Leaves the last 20 bytes of the site loop for the second block. The N3 row takes 15 of them,
    // so the cut falls in the O2 row, between 0.5 and 0.6.
    padTo(large, kBlock, sites.size() - 20);
    large += sites;
    // Leaves 30 bytes for the third block. The N3 row is 35 bytes long, so the cut comes after "N3
    // 0." and splits a number in two.
    padTo(large, 2 * kBlock, tensors.size() - 30);
    large += tensors;
    ASSERT_GT(large.size(), 2 * kBlock);
    // Confirms the position of the first cut: the ten bytes around the block end must be those
    // around offset 105 of the 125 in the site loop.
    ASSERT_EQ(large.substr(kBlock - 5, 10), sites.substr(sites.size() - 25, 10));
    TempFolder folder;
    const std::string twinPath = folder.write("twin.cif", header + sites + tensors);
    const std::string largePath = folder.write("large.cif", large);
    struct Atom {
        std::string name;
        Scene::Vec3d f;
        std::vector<double> u;
        // Compares exactly, without a tolerance, since the same digits must give the same numbers
        // wherever a block ends.
        bool operator==(const Atom&) const = default;
    };
    const auto atomsOf = [](const std::string& path) {
        const Loaded loaded = load(path);
        EXPECT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        std::vector<Atom> out;
        const auto structure = loaded.structure();
        // A failed load gives an empty list, which the size check on the twin below catches before
        // its third atom is used.
        if (!structure) return out;
        for (std::uint32_t id : listOf(*structure, &EntityListCache::asymmetricUnitAtoms)) {
            Atom atom{EntityHandle(structure.get(), id).name(), {}, {}};
            std::shared_lock lock(structure->registryMutex);
            atom.f = component<Scene::FractionalCoordinateComponent>(*structure, id)->value;
            // An atom without a tensor, such as O2, keeps an empty u, so the comparison also
            // covers which atoms have one.
            if (const auto* d = component<Scene::AtomDisplacementComponent>(*structure, id))
                atom.u.assign(d->tensor.begin(), d->tensor.end());
            out.push_back(std::move(atom));
        }
        return out;
    };
    // 1 reads on a single thread and 0 lifts the limit. The twin is loaded again under each
    // setting, so both files are always compared under the same one.
    for (unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        chunkThreadLimit() = threads;
        const std::vector<Atom> twin = atomsOf(twinPath);
        ASSERT_EQ(twin.size(), 3u);
        EXPECT_EQ(twin[2].u.size(), 6u);
        EXPECT_TRUE(atomsOf(largePath) == twin);
    }
    // The limit outlives this test, so it is put back for those that run later in the same
    // process.
    chunkThreadLimit() = 0;
}
