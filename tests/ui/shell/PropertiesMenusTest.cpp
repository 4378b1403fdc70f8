/*
 * Checks the Properties and Options menus together with the inertia axes behind one of their
 * commands. A linear CO2 molecule serves as the reference, because its principal moments can be
 * written down by hand. The numbers are first checked on the calculation itself, then on the
 * lines, names and notes that the menu command adds to the structure. The option tests change the
 * fixture's own renderer settings or read the events a click raises, and build the rows again
 * whenever a new check mark matters.
 */
#include "MenuFixture.h"

#include "environment/SelectionSettings.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/components/ObjectComponents.h"
#include "ui/shell/InertiaAxes.h"
#include "vulkan/DeviceCapabilitySet.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string_view>
#include <shared_mutex>

namespace {

using uitest::childrenOf;
using uitest::findEntry;
using uitest::MenuFixture;

class PropertiesMenusTest : public MenuFixture {
protected:
    // CO2 along x: oxygens at ±1.16 Å around the carbon.
    std::shared_ptr<Structure> linearMolecule() {
        std::shared_ptr<Structure> s = openStructure();
        // The order of creation matters: the inertia test uses index 1 for the carbon and index 2
        // for the second oxygen.
        s->atomManager.create(8, {-1.16, 0.0, 0.0}, "O1");
        s->atomManager.create(6, {0.0, 0.0, 0.0}, "C1");
        s->atomManager.create(8, {1.16, 0.0, 0.0}, "O2");
        updateStructure(*s);
        return s;
    }
};

TEST_F(PropertiesMenusTest, RowsFollowTheStructureAndItsCell) {
    // Expected enabled states with no file, with a molecule and with a crystal.
    struct Row {
        const char* label;
        bool noFile, molecule, crystal;
    };
    const Row rows[] = {
        {"Bond Valence Sum…", true, true, true},
        {"Continuous Shape Measures…", true, true, true},
        {"CHN Analysis…", true, true, true},
        {"Visible Solid Angle…", true, true, true},
        {"Powder Pattern…", true, true, true},
        {"Calculate Charges…", false, true, true},
        {"Determine Hybridization", false, true, true},
        {"Calculate Inertia Axes", false, true, true},
        {"Calculate Surface…", false, false, true},
        {"Calculate Electron Density…", false, false, true},
    };
    // The state without a file has to come first, as the later ones open structures that stay
    // open. Each opens its own and makes it current, so the crystal's cell does not touch the
    // molecule.
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state == 0 ? "no file" : state == 1 ? "molecule" : "crystal");
        if (state == 1) openStructure();
        // The temporary pointer may go at once; the open file keeps the structure.
        if (state == 2) makePeriodic(*openStructure());
        const std::vector<MenuEntry> menu = propertiesMenuEntries(context);
        for (const Row& row : rows) {
            const MenuEntry* entry = findEntry(menu, row.label);
            ASSERT_NE(entry, nullptr) << row.label;
            const bool expected = state == 0 ? row.noFile : state == 1 ? row.molecule : row.crystal;
            EXPECT_EQ(entry->enabled, expected) << row.label;
        }
        // The periodic-only rows say why they are disabled.
        const std::string why = state == 2 ? "" : "Requires a periodic structure.";
        EXPECT_EQ(findEntry(menu, "Calculate Surface…")->tooltip, why);
        EXPECT_EQ(findEntry(menu, "Calculate Electron Density…")->tooltip, why);
    }
}

TEST_F(PropertiesMenusTest, InertiaAxesOfALinearMoleculeLieAlongAndAcrossIt) {
    const std::shared_ptr<Structure> s = linearMolecule();
    // A copy, because the updates further down may rebuild the list while these ids are still
    // needed.
    std::vector<std::uint32_t> atoms = s->entityLists.atoms;
    PrincipalAxes axes;
    {
        // The calculation reads the registry, so it runs under a shared lock. The lock ends with
        // the block, before the selection is changed and the structure updated.
        std::shared_lock lock(s->registryMutex);
        axes = principalAxesOfInertia(atoms, *s);
    }
    // Equal oxygens on both sides of the carbon put the centre of mass at the origin.
    for (double c : axes.centre) EXPECT_NEAR(c, 0.0, 1e-9);
    // The smallest moment is about the molecule's own axis and comes first.
    EXPECT_NEAR(axes.axes[0].moment, 0.0, 1e-60);
    // The sign of a principal axis is arbitrary, so its absolute value is compared.
    EXPECT_NEAR(std::abs(axes.axes[0].direction[0]), 1.0, 1e-9);
    // Two oxygens at 1.16 Å each add m·r², and the carbon at the centre adds nothing. The last
    // factor converts from atomic mass units times Å² to kg m²; with a mass of about 16 the result
    // is about 7.15e-46.
    const double across = 2.0 * scenetest::mass(8) * 1.16 * 1.16 * 1.66053906892e-47;
    EXPECT_NEAR(axes.axes[1].moment, across, across * 1e-6);
    EXPECT_NEAR(axes.axes[2].moment, across, across * 1e-6);
    // The two moments across the molecule are equal, so their axes may point anywhere in the yz
    // plane. What is fixed is that neither has a component along x.
    EXPECT_NEAR(std::abs(axes.axes[1].direction[0]) + std::abs(axes.axes[2].direction[0]), 0.0, 1e-9);

    // Two selected atoms: the lines are those of the pair, centred on its weighted centre.
    EntityHandle(s.get(), atoms[1]).setSelected(true);
    EntityHandle(s.get(), atoms[2]).setSelected(true);
    updateStructure(*s);
    ASSERT_TRUE(addInertiaAxisLines(*s));
    // Needed before the lines are counted, since the entity lists are brought up to date by the
    // update.
    updateStructure(*s);
    ASSERT_EQ(s->entityLists.lines.size(), 3u);
    const double m6 = scenetest::mass(6), m8 = scenetest::mass(8);
    std::shared_lock lock(s->registryMutex);
    for (std::uint32_t id : s->entityLists.lines) {
        const auto& data = s->registry.get<Scene::LineDataComponent>(toEntity(id));
        // The midpoint of each line is the centre of the pair. With masses of about 12 and 16 it
        // lies at 1.16 · 16 / 28 ≈ 0.66, whereas the whole molecule would give 0, so this shows
        // that the selection was used.
        EXPECT_NEAR(0.5 * (data.start[0] + data.end[0]), 1.16 * m8 / (m6 + m8), 1e-9);
    }
}

TEST_F(PropertiesMenusTest, CalculateInertiaAxesAddsThreeNamedLinesAndOneSnapshot) {
    const std::shared_ptr<Structure> s = linearMolecule();
    // Cleared so that the flag checked at the end can only come from the command.
    s->sceneContext()->modified = 0;
    click(propertiesMenuEntries(context), "Calculate Inertia Axes");

    updateStructure(*s);
    ASSERT_EQ(s->entityLists.lines.size(), 3u);
    // The lines by axis name.
    std::map<std::string, std::uint32_t> lines;
    // Indexed by name, so the test does not rely on the order in which the lines were added.
    for (std::uint32_t id : s->entityLists.lines) lines[EntityHandle(s.get(), id).name()] = id;
    for (const char* axis : {"Ixx", "Iyy", "Izz"}) {
        SCOPED_TRACE(axis);
        const auto found = lines.find(fmt::format("Principle Axis of Inertia ({:s})", axis));
        ASSERT_NE(found, lines.end());
        const std::string note(EntityHandle(s.get(), found->second).noteView());
        // Finding the text at position 0 is a prefix test: the note starts with the axis name.
        EXPECT_EQ(note.rfind(fmt::format("{:s} = ", axis), 0), 0u) << note;
        // The suffix is measured in bytes. The superscript takes two in UTF-8, so " kg m²" is
        // seven bytes long and not six.
        EXPECT_EQ(note.substr(note.size() - std::string_view(" kg m²").size()), " kg m²") << note;
        // Taken after the name and note have been read through their handles, and released at the
        // end of each pass.
        std::shared_lock lock(s->registryMutex);
        const auto& data = s->registry.get<Scene::LineDataComponent>(toEntity(found->second));
        EXPECT_NEAR(data.length, 20.0, 1e-9);
        // Ixx runs along the molecule, the others across it.
        EXPECT_NEAR(std::abs(data.start[0] - data.end[0]), std::string_view(axis) == "Ixx" ? 20.0 : 0.0, 1e-9);
    }
    const std::uint32_t ixx = lines["Principle Axis of Inertia (Ixx)"];
    // The moment has to come out as zero in the text too; a tiny remainder such as 1e-60 would
    // print as 1.000E-60.
    EXPECT_EQ(EntityHandle(s.get(), ixx).noteView(), "Ixx = 0.000E+00 kg m²");
    const std::string iyy(EntityHandle(s.get(), lines["Principle Axis of Inertia (Iyy)"]).noteView());
    // The same product as in the test above, printed with three decimals, around 7.15E-46.
    EXPECT_EQ(iyy, fmt::format("Iyy = {:.3E} kg m²", 2.0 * scenetest::mass(8) * 1.16 * 1.16 * 1.66053906892e-47));
    EXPECT_EQ(s->sceneContext()->modified, 1);
    EXPECT_EQ(log.count<ApplyStructureUpdateEvent>(), 1u);
    EXPECT_EQ(log.count<RefreshRenderDataEvent>(), 1u);
    // One click is one undo step, although it adds three lines.
    ASSERT_EQ(log.count<PushUndoSnapshotEvent>(), 1u);
    EXPECT_EQ(log.of<PushUndoSnapshotEvent>()[0].kind, 0);
    EXPECT_EQ(log.of<PushUndoSnapshotEvent>()[0].structure.lock(), s);
}

TEST_F(PropertiesMenusTest, AntiAliasingOffersWhatTheDeviceCanSample) {
    // What the device leaves on the software driver: four samples only.
    DeviceCapabilitySet lavapipe;
    lavapipe.insert(DeviceCapability::Msaa4x);
    // The context keeps just the address, so the set has to live as long as menus are built from
    // it.
    context.capabilities = &lavapipe;
    // Four samples with FXAA off is the state that the row "MSAA x4" stands for, so that row alone
    // is checked.
    context.sampleCount = 4;
    renderer.setOption(RendererOption::FXAA, false);
    struct Row {
        const char* label;
        bool enabled, checked;
    };
    // Rows with multisampling need their own sample count from the device, so of these only the x4
    // rows are enabled. "Off" and "FXAA" need no capability.
    const Row rows[] = {
        {"Off", true, false},           {"FXAA", true, false},           {"FXAA + MSAA x2", false, false},
        {"FXAA + MSAA x4", true, false}, {"FXAA + MSAA x8", false, false}, {"MSAA x2", false, false},
        {"MSAA x4", true, true},        {"MSAA x8", false, false},
    };
    const std::vector<MenuEntry> entries = childrenOf(optionsMenuEntries(context), "Anti-Aliasing…");
    for (const Row& row : rows) {
        const MenuEntry* entry = findEntry(entries, row.label);
        ASSERT_NE(entry, nullptr) << row.label;
        EXPECT_EQ(entry->enabled, row.enabled) << row.label;
        EXPECT_EQ(entry->checked, row.checked) << row.label;
        // Disabled rows carry a tooltip as well.
        EXPECT_FALSE(entry->tooltip.empty()) << row.label;
    }
    // "FXAA" while "MSAA x4" is on: one sample, with FXAA.
    click(entries, "FXAA");
    EXPECT_TRUE(renderer.hasOption(RendererOption::FXAA));
    ASSERT_EQ(log.count<SetMultisamplingEvent>(), 1u);
    EXPECT_EQ(log.of<SetMultisamplingEvent>()[0].samples, 1u);
    // The checked row acts too.
    context.sampleCount = 1;
    click(childrenOf(optionsMenuEntries(context), "Anti-Aliasing…"), "FXAA");
    EXPECT_EQ(log.count<SetMultisamplingEvent>(), 2u);
}

TEST_F(PropertiesMenusTest, OptionRowsToggleTheirOptionAndTwiceRestoreIt) {
    struct Row {
        const char* label;
        RendererOption option;
    };
    const Row rows[] = {
        {"Render on Demand", RendererOption::RenderOnDemand},
        {"Level of Detail", RendererOption::LOD},
        {"Show All Structures", RendererOption::ShowAllStructures},
        {"Show Notifications", RendererOption::Notifications},
        {"Dim Inactive Structures", RendererOption::DimInactive},
        {"Horizontal Scrolling", RendererOption::HorizontalScrolling},
        {"Reverse Zoom Direction", RendererOption::ReverseDirection},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The starting value is read and not assumed, so the test holds whatever the defaults are.
        const bool before = renderer.hasOption(row.option);
        EXPECT_EQ(findEntry(optionsMenuEntries(context), row.label)->checked, before);
        click(optionsMenuEntries(context), row.label);
        EXPECT_EQ(renderer.hasOption(row.option), !before);
        // Read from rows built after the click, since an entry keeps the check mark it was built
        // with.
        EXPECT_EQ(findEntry(optionsMenuEntries(context), row.label)->checked, !before);
        click(optionsMenuEntries(context), row.label);
        EXPECT_EQ(renderer.hasOption(row.option), before);
    }
    EXPECT_EQ(log.total(), 0u) << "option toggles raise nothing";

    // This setting is reached through free functions and not through the fixture's renderer, so
    // its value is remembered here and put back at the end for the tests that follow.
    const bool shown = getSelectionsShow();
    click(optionsMenuEntries(context), "Show Selection");
    EXPECT_EQ(getSelectionsShow(), !shown);
    EXPECT_EQ(log.count<RefreshSelectionDisplayEvent>(), 1u);
    setSelectionsShow(shown);
}

TEST_F(PropertiesMenusTest, QualityRowsActOnlyWhenNotChecked) {
    renderer.modelQuality = 2;
    const std::vector<MenuEntry> quality = childrenOf(optionsMenuEntries(context), "Model Quality…");
    EXPECT_TRUE(findEntry(quality, "Normal (Default)")->checked);
    click(quality, "Normal (Default)");
    // Unlike the anti-aliasing rows, a checked quality row does nothing, which avoids recreating
    // the renderer for no change.
    EXPECT_EQ(log.total(), 0u);
    click(quality, "Ultra");
    ASSERT_EQ(log.count<SetModelQualityEvent>(), 1u);
    EXPECT_EQ(log.of<SetModelQualityEvent>()[0].quality, 4);
    // A new quality takes two events: one carries the level, the other has the renderer built
    // again.
    EXPECT_EQ(log.count<RecreateRendererEvent>(), 1u);

    // Sets a known level first, so that both the check mark and the later change to "Off" are
    // meaningful.
    renderer.renderGraphSettings.setAmbientOcclusionQuality(2, renderer);
    std::vector<MenuEntry> ssao = childrenOf(optionsMenuEntries(context), "SSAO…");
    EXPECT_TRUE(findEntry(ssao, "Medium Quality (Default)")->checked);
    click(ssao, "Off");
    EXPECT_EQ(renderer.renderGraphSettings.parameters().ssaoQuality, 0);
    // The quality level and the renderer option move together: level 0 clears the option, and
    // choosing a level below sets it again.
    EXPECT_FALSE(renderer.hasOption(RendererOption::AmbientOcclusion));
    // Built again after the change, so that the rows reflect "Off" as the current level.
    ssao = childrenOf(optionsMenuEntries(context), "SSAO…");
    click(ssao, "High Quality");
    EXPECT_EQ(renderer.renderGraphSettings.parameters().ssaoQuality, 3);
    // The level also decides the sample count: level 3 uses 40 samples.
    EXPECT_EQ(renderer.renderGraphSettings.parameters().ssaoSampleCount, 40);
    EXPECT_TRUE(renderer.hasOption(RendererOption::AmbientOcclusion));
}

} // namespace
