/*
 * Opens the tool dialogs one at a time in a test ImGui context, works them through fields, keys
 * and buttons, and checks the events that reach the main window's bus. The fixture sorts events
 * into one list per type and holds the current dialog by its base class, so the same helpers serve
 * whichever dialog is open. Checks follow a frame, because the flush after drawing is what
 * delivers the events. The large table test runs its rows on one shared structure; smaller tests
 * cover a missing structure, the layer factory, and the rules for fill estimates and grids, which
 * need no window.
 */
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/operations/CellGridSupport.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/dialogs/AddVectorDialog.h"
#include "ui/dialogs/CalculateChargesDialog.h"
#include "ui/dialogs/CalculateElectronDensityDialog.h"
#include "ui/dialogs/CalculateSurfaceDialog.h"
#include "ui/dialogs/CenterOfRotationDialog.h"
#include "ui/dialogs/CreateBoxDialog.h"
#include "ui/dialogs/DetermineBondsDialog.h"
#include "ui/dialogs/FillCellRangeDialog.h"
#include "ui/dialogs/PasteObjectsDialog.h"
#include "ui/dialogs/PasteViewDialog.h"
#include "ui/dialogs/SelectBySofDialog.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;
using FillState = ToolDialogRules::FillEstimate::State;

namespace {

// Every event a tool dialog can raise, as delivered.
struct Sent {
    std::vector<AddVectorEvent> addVector;
    std::vector<CalculateChargesEvent> charges;
    std::vector<CalculateElectronDensityEvent> density;
    std::vector<CalculateSurfaceEvent> surface;
    std::vector<PushUndoSnapshotEvent> snapshots;
    std::vector<PasteViewSpecialEvent> pasteView;
    std::vector<CreateBoxEvent> box;
    std::vector<DetermineBondsEvent> bonds;
    std::vector<FillUnitCellEvent> fill;
    std::vector<PasteSelectionSpecialEvent> paste;
    std::vector<SelectBySofEvent> sof;

    // Sums over the lists of all types, so a row can show that its dialog sent one event and
    // nothing of another kind. A new list has to be added here too, or its events would go
    // uncounted.
    std::size_t total() const {
        return addVector.size() + charges.size() + density.size() + surface.size() + snapshots.size() +
               pasteView.size() + box.size() + bonds.size() + fill.size() + paste.size() + sof.size();
    }
    template <class E>
    static void record(std::vector<E>& into, E& event) {
        into.push_back(event);
    }
};

class ToolDialogs : public ::testing::Test {
protected:
    ToolDialogs() {
        connect<AddVectorEvent, &Sent::addVector>();
        connect<CalculateChargesEvent, &Sent::charges>();
        connect<CalculateElectronDensityEvent, &Sent::density>();
        connect<CalculateSurfaceEvent, &Sent::surface>();
        connect<PushUndoSnapshotEvent, &Sent::snapshots>();
        connect<PasteViewSpecialEvent, &Sent::pasteView>();
        connect<CreateBoxEvent, &Sent::box>();
        connect<DetermineBondsEvent, &Sent::bonds>();
        connect<FillUnitCellEvent, &Sent::fill>();
        connect<PasteSelectionSpecialEvent, &Sent::paste>();
        connect<SelectBySofEvent, &Sent::sof>();
        file = list.addFile().lock();
        // The default view is left on, unlike the lights, as the center of rotation rows turn and
        // read the structure's active camera.
        structure = file->openStructures->create(kNoDefaultLights).lock();
        list.setActive(file, structure);
    }
    // The bus holds references to this fixture. A destructor body runs before the members are
    // destroyed, so no event can be delivered to a fixture that is already partly gone.
    ~ToolDialogs() override { mainWindow.bus.disconnectAll(); }

    // The target list is a template argument whose type depends on E, so pairing an event with a
    // list of another event type does not compile.
    template <class E, std::vector<E> Sent::*Into>
    void connect() {
        mainWindow.bus.sink<E>().template connect<&ToolDialogs::onEvent<E, Into>>(*this);
    }
    // Each pair of event and list gets its own handler, so nothing has to be decided at run time.
    // The event is copied because it is read long after delivery.
    template <class E, std::vector<E> Sent::*Into>
    void onEvent(E& event) {
        (sent.*Into).push_back(event);
    }

    // A 2 × 3 × 4 Å cell, or an oblique one whose matrices mix the axes.
    void makeCell(double a, double b, double c, double alpha = 90, double beta = 90, double gamma = 90) {
        *structure->unitCellContext() = Scene::UnitCellContext(101, a, b, c, alpha, beta, gamma);
        // Stops numbers that form no real cell from passing as a crystal. The assertion leaves
        // only this helper, not the calling row.
        ASSERT_TRUE(hasValidUnitCell(*structure));
    }
    // The fill estimate depends on the number of entries alone, so they can all be 0.
    void setUnitCellAtoms(std::size_t n) { structure->entityLists.unitCellAtoms.assign(n, 0u); }

    // Replaces the current dialog, which makes references from an earlier open() dangle. The stack
    // goes in as the first constructor argument and the rest is passed on. Two frames are drawn so
    // that the window exists before a helper looks it up by name.
    template <class D, class... A>
    D& open(A&&... args) {
        dialog = std::make_unique<D>(&stack, std::forward<A>(args)...);
        frame();
        frame();
        return static_cast<D&>(*dialog);
    }
    void frame() {
        ui.frame([this] {
            // The dialog is null before the first open(), and one that has closed is not drawn
            // again, so later frames cannot make it send a second time.
            if (dialog && !dialog->closed) dialog->onImGuiRender();
        });
        mainWindow.flush();
    }
    // Takes the field of that id into editing as a click would, replaces its text and
    // presses Enter (which ends the editing; it does not accept the dialog).
    void type(const char* id, const char* text) {
        ImGuiWindow* window = ImGuiTestContext::window(dialog->windowName().c_str());
        ASSERT_NE(window, nullptr);
        // GetID() hashes the id with the window's own seed, so this reaches fields at the top
        // level of the window, not ones under a pushed id. The activation is only queued here and
        // takes effect when the field is next drawn.
        ImGui::ActivateItem(window->GetID(id));
        // A text field takes a remote activation for editing only as from the keyboard.
        ui.frame([this] {
            // Set inside the frame and before the dialog is drawn, because the field reads it
            // while it is being drawn.
            GImGui->NavInputSource = ImGuiInputSource_Keyboard;
            dialogFrame();
        });
        frame();
        // With the modifier held, A selects the whole text. Without that the typed characters
        // would be inserted into the old value.
        ui.modifiers(true);
        ui.pressKey(ImGuiKey_A, [this] { dialogFrame(); });
        ui.modifiers(false);
        ui.typeText(text, [this] { dialogFrame(); });
        ui.pressKey(ImGuiKey_Enter, [this] { dialogFrame(); });
        // One more pass with the committed number, so limits and estimates that depend on it are
        // current when the test reads them.
        frame();
        mainWindow.flush();
    }
    // Presses the checkbox or button of that id.
    void press(const char* id) {
        ImGuiWindow* window = ImGuiTestContext::window(dialog->windowName().c_str());
        ASSERT_NE(window, nullptr);
        ImGui::ActivateItem(window->GetID(id));
        // The first frame carries out the queued activation; the second draws the dialog with the
        // changed state.
        frame();
        frame();
    }
    // Here no field is being edited, so Enter goes to the dialog as its accept key. The blocked
    // rows use it to show that a disabled button stops the key as well.
    void enter() {
        ui.pressKey(ImGuiKey_Enter, [this] { dialogFrame(); });
        frame();
    }
    // Raises the request directly instead of finding the button; the dialog acts on it in the next
    // frame.
    void accept() {
        dialog->acceptRequested = true;
        frame();
    }
    // Draws without starting a frame or flushing, for use inside helpers that run the ImGui frame
    // themselves. Calling frame() there would nest one frame in another.
    void dialogFrame() {
        if (dialog && !dialog->closed) dialog->onImGuiRender();
    }

    ImGuiTestContext ui;
    uitest::TestMainWindow mainWindow;
    Sent sent;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    LayerStack stack{&mainWindow};
    // Declared last and so destroyed first, while the stack and the list it was given still exist.
    std::unique_ptr<ImGuiLayerDialog> dialog;
};

// Each row opens its dialog on the fixture, does what a user does, and checks the one
// event the dialog sends (or that a blocked request sends none).
TEST_F(ToolDialogs, EachDialogSendsExactlyOneEventWithItsValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Written by one row's act and read by its check. It lives out here because the two are
    // separate lambdas.
    Scene::Mat4f pictureBefore{};
    // Acting and checking are split so that the loop can draw a further frame and count the events
    // in between. The lambdas capture locals by reference and are valid only within this test.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::size_t events;  // 0: the request is blocked
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Add Vector: a length of -2.5 is sent as 2.5",
         [&] {
             auto& d = open<ImGuiLayerAddVector>(structure, 7u);
             type("###length", "-2.5");
             // The sign is dropped when the edit is committed, so the dialog already shows the
             // value it will send.
             EXPECT_EQ(d.length, 2.5);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.addVector.size(), 1u);
             const AddVectorEvent& e = sent.addVector[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.atom, 7u);
             EXPECT_EQ(e.direction, (std::array<double, 3>{0, 0, 1}));
             EXPECT_EQ(e.length, 2.5);
             EXPECT_EQ(e.style, structure->sceneContext()->vectorStyle);
             EXPECT_EQ(e.color, structure->sceneContext()->vectorColor);
             EXPECT_FLOAT_EQ(e.width, 0.07f);
             EXPECT_EQ(e.coordinateType, 0) << "a molecule has only Cartesian directions";
             // Style, color and width are filled in even so; with the controls untouched their
             // three flags stay 0.
             EXPECT_EQ(e.hasStyle + e.hasColor + e.hasWidth, 0);
         }},
        {"Add Vector: a zero direction keeps Create and Enter from sending",
         [&] {
             auto& d = open<ImGuiLayerAddVector>(structure, 7u);
             d.direction = {0, 0, 0};
             // A field set from code has no effect until the dialog is drawn again and works out
             // acceptEnabled anew.
             frame();
             EXPECT_FALSE(d.acceptEnabled);
             enter();
         },
         0, [] {}},
        {"Fill Cell Range: 100000 atoms are allowed, with the warning",
         [&] {
             makeCell(5, 5, 5);
             setUnitCellAtoms(1000);
             auto& d = open<ImGuiLayerFillCellRange>(&list);
             // 10 x 10 x 1 = 100 cells of 1000 atoms make 100000, the largest count that can still
             // be sent.
             d.rangeMax = {10.0f, 10.0f, 1.0f};
             frame();
             EXPECT_EQ(d.estimate.atoms, 100000u);
             EXPECT_EQ(d.estimate.state, FillState::Warning);
             enter();
         },
         1,
         [&] {
             ASSERT_EQ(sent.fill.size(), 1u);
             const FillUnitCellEvent& e = sent.fill[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.min, (std::array<float, 3>{0, 0, 0}));
             EXPECT_EQ(e.max, (std::array<float, 3>{10, 10, 1}));
             EXPECT_EQ(e.addBonds, 1);
             EXPECT_EQ(e.resetView, 1);
         }},
        {"Fill Cell Range: 100001 atoms are blocked",
         [&] {
             makeCell(5, 5, 5);
             // One atom more than the row above allows, with the dialog's starting range left
             // alone.
             setUnitCellAtoms(100001);
             auto& d = open<ImGuiLayerFillCellRange>(&list);
             EXPECT_EQ(d.estimate.state, FillState::TooLarge);
             EXPECT_FALSE(d.acceptEnabled);
             enter();
         },
         0, [] {}},
        {"Fill Cell Range: min = max is an invalid range",
         [&] {
             makeCell(5, 5, 5);
             setUnitCellAtoms(60);
             auto& d = open<ImGuiLayerFillCellRange>(&list);
             // The minimum on this axis starts at 0, so a maximum of 0 leaves no extent and the
             // estimate reads 0 atoms.
             type("###ybmmax", "0");
             EXPECT_EQ(d.rangeMax[1], 0.0f);
             EXPECT_EQ(d.estimate.state, FillState::InvalidRange);
             EXPECT_EQ(d.estimate.atoms, 0u);
             enter();
         },
         0, [] {}},
        {"Fill Cell Range: a NaN bound is an invalid range, not a count",
         [&] {
             makeCell(5, 5, 5);
             setUnitCellAtoms(60);
             auto& d = open<ImGuiLayerFillCellRange>(&list);
             // Comparisons with NaN are false, so a test for min >= max alone would let this bound
             // through.
             d.rangeMax[2] = nan;
             frame();
             EXPECT_EQ(d.estimate.state, FillState::InvalidRange);
             EXPECT_FALSE(d.acceptEnabled);
             enter();
         },
         0, [] {}},
        {"Determine Bonds: an angle of 200 is sent as 180 and stored in the structure",
         [&] {
             auto& d = open<ImGuiLayerDetermineBonds>(&list);
             type("###Input_Min. H-Bond Angle", "200");
             EXPECT_EQ(d.settings.thrHBondAngle, 180.0f);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.bonds.size(), 1u);
             const DetermineBondsEvent& e = sent.bonds[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.settings.thrHBondAngle, 180.0f);
             // Compared with freshly built settings, to show that editing the angle left this
             // value at its default.
             EXPECT_EQ(e.settings.maxDist, Scene::BondDeterminationSettings{}.maxDist);
             EXPECT_EQ(e.replaceExisting, 1);
             EXPECT_EQ(e.updateMolecules, 1);
             EXPECT_EQ(structure->bondDeterminationSettings()->thrHBondAngle, 180.0f);
         }},
        {"Paste Objects: unchecking Atoms also unchecks Bonds",
         [&] {
             auto& d = open<ImGuiLayerPaste>(structure);
             press("###item1");
             // Only the Atoms box was pressed; the bonds entry, paste[1], has to follow it.
             EXPECT_EQ(d.paste[0], 0);
             EXPECT_EQ(d.paste[1], 0);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.paste.size(), 1u);
             const PasteSelectionSpecialEvent& e = sent.paste[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.includeAtoms, 0);
             EXPECT_EQ(e.includeBonds, 0);
             // One sum covers the seven remaining flags: with values of 0 or 1 it reaches 7 only
             // if each is set.
             EXPECT_EQ(e.includeBoxes + e.includeLabels + e.includeLines + e.includePolyhedra +
                           e.includeReferenceAxes + e.includeSurfaces + e.includeVectors,
                       7);
             EXPECT_EQ(e.fixedShift, 0) << "Automatic";
             EXPECT_EQ(e.special, 1);
         }},
        {"Paste Objects: a custom shift of (1, 0, 0) lattice fractions is sent as the cell vector a",
         [&] {
             makeCell(4, 5, 6, 80, 95, 110);
             auto& d = open<ImGuiLayerPaste>(structure);
             d.shiftMode = ImGuiLayerPaste::CustomShift;
             d.coordinateType = 1;
             d.shift = {1.0, 0.0, 0.0};
             frame();
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.paste.size(), 1u);
             // Multiplying the matrix by (1, 0, 0) picks out its first column, held in elements 0
             // to 2. In an oblique cell the first row differs from that column, so a transposed
             // matrix would be noticed.
             const std::array<double, 9>& o = structure->unitCellContext()->orthogonalisation;
             for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(sent.paste[0].shift[i], o[i], 1e-12);
             EXPECT_EQ(sent.paste[0].fixedShift, 1);
         }},
        {"Select By SOF: 1.5 is sent as 1.000",
         [&] {
             auto& d = open<ImGuiLayerSelectBySOF>(&list);
             type("###sofValue", "1.5");
             // The limit is applied when the edit is committed. 1 is exact in a float, so no
             // tolerance is needed.
             EXPECT_EQ(d.sofValue, 1.0f);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.sof.size(), 1u);
             EXPECT_EQ(sent.sof[0].structure.lock(), structure);
             EXPECT_EQ(sent.sof[0].sof, 1.0f);
             EXPECT_EQ(sent.sof[0].comparison, 0);
             EXPECT_EQ(sent.sof[0].replaceSelection, 0);
         }},
        {"Center of Rotation: Cartesian to fractional and back, then one camera snapshot",
         [&] {
             makeCell(4, 5, 6, 80, 95, 110);
             auto& d = open<ImGuiLayerCenterOfRotation>(&list);
             d.choose(ImGuiLayerCenterOfRotation::Cartesian);
             // Set after choose(), which converts whatever coordinates are there; in the other
             // order these numbers would be read in the previous system.
             d.coordinates = {1.25f, -0.5f, 2.0f};
             d.choose(ImGuiLayerCenterOfRotation::Fractional);
             // The round trip alone would also succeed if choose() converted nothing, so this
             // checks that the numbers changed in between.
             EXPECT_GT(std::fabs(d.coordinates[0] - 1.25f), 0.01f) << "converted, not kept";
             d.choose(ImGuiLayerCenterOfRotation::Cartesian);
             EXPECT_NEAR(d.coordinates[0], 1.25f, 1e-5f);
             EXPECT_NEAR(d.coordinates[1], -0.5f, 1e-5f);
             EXPECT_NEAR(d.coordinates[2], 2.0f, 1e-5f);
             d.snapView = false;
             accept();
         },
         1,
         [&] {
             // The centre is written to the camera itself, which is why the undo snapshot is the
             // only event.
             ASSERT_EQ(sent.snapshots.size(), 1u);
             EXPECT_EQ(sent.snapshots[0].kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
             EXPECT_EQ(sent.snapshots[0].advance, 1);
             CameraHandle camera(structure.get(), structure->cameraManager.activeCamera());
             const Scene::Vec3f centre = camera.rotationCenter();
             EXPECT_NEAR(centre[0], 1.25f, 1e-5f);
             EXPECT_NEAR(centre[1], -0.5f, 1e-5f);
             EXPECT_NEAR(centre[2], 2.0f, 1e-5f);
         }},
        {"Center of Rotation: without snapping a turned view keeps its picture",
         [&] {
             CameraHandle camera(structure.get(), structure->cameraManager.activeCamera());
             // The view has to be turned for this check to mean something: without a rotation the
             // picture is the same about whatever centre, and a missing correction would not show.
             camera.rotate(40.0f, {0.0f, 1.0f, 0.0f});
             camera.rotate(25.0f, {1.0f, 0.0f, 0.0f});
             camera.update();
             // Kept as a copy, because accept() changes the camera this is read from.
             pictureBefore = camera.read<Scene::Mat4f>([](const Scene::CameraData& d) { return d.modelViewProjection; });
             auto& d = open<ImGuiLayerCenterOfRotation>(&list);
             d.choose(ImGuiLayerCenterOfRotation::Cartesian);
             d.coordinates = {3.0f, -2.0f, 1.5f};
             d.snapView = false;
             accept();
         },
         1,
         [&] {
             CameraHandle camera(structure.get(), structure->cameraManager.activeCamera());
             const Scene::Vec3f centre = camera.rotationCenter();
             EXPECT_NEAR(centre[0], 3.0f, 1e-5f);
             EXPECT_NEAR(centre[2], 1.5f, 1e-5f);
             const Scene::Mat4f after =
                 camera.read<Scene::Mat4f>([](const Scene::CameraData& d) { return d.modelViewProjection; });
             // The three points do not lie on one line, and the new centre is among them.
             // Comparing where they are projected tests the picture itself, even though the
             // camera's own numbers have changed.
             for (const Scene::Vec3f p : {Scene::Vec3f{0, 0, 0}, Scene::Vec3f{2, 1, -1}, centre}) {
                 const Scene::Vec3f was = Scene::transformPoint(pictureBefore, p), is = Scene::transformPoint(after, p);
                 for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(is[i], was[i], 1e-4f) << "the picture did not move";
             }
         }},
        {"Center of Rotation: snapping moves the camera to keep its distance and direction to the new centre",
         [&] {
             auto& d = open<ImGuiLayerCenterOfRotation>(&list);
             d.choose(ImGuiLayerCenterOfRotation::Cartesian);
             d.coordinates = {4.0f, nan, 1.0f};
             // snapView is not touched, so this row relies on a new dialog having it switched on.
             accept();
         },
         1,
         [&] {
             CameraHandle camera(structure.get(), structure->cameraManager.activeCamera());
             const Scene::Vec3f expected{4.0f, 0.0f, 1.0f};  // the NaN became 0
             const Scene::Vec3f centre = camera.rotationCenter(), lookAt = camera.lookAt(),
                                position = camera.position(), direction = camera.viewDirection();
             const float distance = camera.data()->distance;
             for (std::size_t i = 0; i < 3; ++i) {
                 EXPECT_NEAR(centre[i], expected[i], 1e-5f);
                 EXPECT_NEAR(lookAt[i], expected[i], 1e-5f);
                 // The view direction points from the centre towards the camera, hence the plus
                 // sign. The tolerance is wider because the distance multiplies rounding errors in
                 // the direction.
                 EXPECT_NEAR(position[i], expected[i] + distance * direction[i], 1e-3f);
             }
         }},
        {"Calculate Electron Density: a 2 x 3 x 4 cell at 0.5 reads 5 x 7 x 9 = 315",
         [&] {
             makeCell(2, 3, 4);
             auto& d = open<ImGuiLayerCalculateElectronDensity>(&list);
             // Points per axis are edge / resolution + 1, which counts both ends: 2 / 0.5 + 1 = 5,
             // then 7 and 9, with a product of 315.
             type("###gridRes", "0.5");
             EXPECT_EQ(d.gridPoints, "5 x 7 x 9 = 315");
             EXPECT_TRUE(d.acceptEnabled);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.density.size(), 1u);
             const CalculateElectronDensityEvent& e = sent.density[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.gridResolution, 0.5f);
             EXPECT_EQ(e.cutoffRadius, 5.0f);
             EXPECT_EQ(e.filter, 0);
             EXPECT_EQ(e.origin, (std::array<float, 3>{0, 0, 0}));
         }},
        {"Calculate Electron Density: a grid above what the calculation takes keeps Calculate disabled",
         [&] {
             makeCell(60, 60, 60);
             auto& d = open<ImGuiLayerCalculateElectronDensity>(&list);
             // 60 / 0.05 + 1 = 1201 points per axis. The text still shows the full product,
             // although the grid is refused.
             type("###gridRes", "0.05");
             EXPECT_EQ(d.gridPoints, "1201 x 1201 x 1201 = 1732323601");
             EXPECT_FALSE(d.acceptEnabled);
             EXPECT_FALSE(d.acceptTooltip.empty()) << "the button says why";
             enter();
         },
         0, [] {}},
        {"Calculate Surface: the defaults on a cell",
         [&] {
             makeCell(2, 3, 4);
             open<ImGuiLayerCalculateSurface>(&list);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.surface.size(), 1u);
             const CalculateSurfaceEvent& e = sent.surface[0];
             // These numbers fix the dialog's starting values; a changed default has to be changed
             // here as well.
             EXPECT_EQ(e.surfaceType, 2);
             EXPECT_EQ(e.gridResolution, 0.25f);
             EXPECT_FLOAT_EQ(e.probeRadius, 1.2f);
             EXPECT_EQ(e.mode, 0);
         }},
        {"Calculate Charges: the defaults",
         [&] {
             open<ImGuiLayerCalculateCharges>(&list);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.charges.size(), 1u);
             const CalculateChargesEvent& e = sent.charges[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.method, 1);
             EXPECT_EQ(e.totalCharge, 0.0f);
             EXPECT_EQ(e.selectionOnly + e.dipoleMoment, 0);
             EXPECT_EQ(e.chemistryConvention, 1);
         }},
        {"Create Box: a molecule's box is Cartesian",
         [&] {
             auto& d = open<ImGuiLayerCreateBox>(false, &list);
             // The loop has cleared the cell before this row, so the structure counts as a
             // molecule whatever earlier rows did.
             EXPECT_EQ(d.coordinateSystem, ImGuiLayerCreateBox::kCartesian);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.box.size(), 1u);
             EXPECT_EQ(sent.box[0].structure.lock(), structure);
             EXPECT_EQ(sent.box[0].origin, (std::array<double, 3>{0, 0, 0}));
             EXPECT_EQ(sent.box[0].length, (std::array<double, 3>{1, 1, 1}));
             EXPECT_EQ(sent.box[0].style, 1);
         }},
        {"Paste View: every part by default, for the listener's view",
         [&] {
             open<ImGuiLayerPasteView>(&list);
             accept();
         },
         1,
         [&] {
             ASSERT_EQ(sent.pasteView.size(), 1u);
             const PasteViewSpecialEvent& e = sent.pasteView[0];
             EXPECT_EQ(e.structure.lock(), structure);
             EXPECT_EQ(e.camera, 0xFFFFFFFFu);
             EXPECT_EQ(e.pastePos + e.pasteLookAt + e.pasteRotation + e.pasteRotationCenter + e.pastePerspective +
                           e.pasteZoom,
                       6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one structure, so events, cell and atom count are reset here. Camera changes
        // and stored bond settings do carry over: a new row must not expect an untouched camera.
        sent = {};
        *structure->unitCellContext() = Scene::UnitCellContext();
        setUnitCellAtoms(0);
        c.act();
        // Gives a dialog that failed to close the chance to send again, which the count below
        // would reveal.
        frame();
        EXPECT_EQ(sent.total(), c.events);
        c.check();
        // Blocked rows are exempt, since their dialog has accepted nothing and may stay open.
        EXPECT_TRUE(c.events == 0 || dialog->closed) << "accepting closes the dialog";
    }
}

TEST_F(ToolDialogs, DialogsWithoutAStructureCloseOrStayAsTheirKindDoes) {
    // The fixture's own pointers have to go too, or the list's weak pointer would not expire and
    // the dialogs would still find a structure.
    structure.reset();
    file.reset();
    list.releaseAll();
    ASSERT_TRUE(list.currentStructure().expired());
    open<ImGuiLayerFillCellRange>(&list);
    EXPECT_TRUE(dialog->closed);
    open<ImGuiLayerCreateBox>(false, &list);
    EXPECT_TRUE(dialog->closed);
    open<ImGuiLayerPasteView>(&list);
    EXPECT_TRUE(dialog->closed);
    auto& sof = open<ImGuiLayerSelectBySOF>(&list);
    EXPECT_FALSE(sof.closed) << "Select By SOF does not watch the structure";
    accept();
    ASSERT_EQ(sent.sof.size(), 1u);
    // The event is sent with an expired pointer, so a listener has to lock it and cope with an
    // empty result.
    EXPECT_TRUE(sent.sof[0].structure.expired());
}

TEST_F(ToolDialogs, EveryMenuDialogHasAFactoryEntryThatMakesItOnce) {
    struct Case {
        std::int32_t typeId;
        const char* windowName;
    };
    const Case cases[] = {
        {LayerTypeId::CalculateCharges, "Calculate Charges###CalculateCharges"},
        {LayerTypeId::CalculateElectronDensity, "Calculate Electron Density###CalculateElectronDensity"},
        {LayerTypeId::CalculateSurface, "Calculate Surface###CalculateSurface"},
        {LayerTypeId::CenterOfRotation, "Center of Rotation###CenterOfRotation"},
        {LayerTypeId::PasteView, "Paste View###PasteView"},
        {LayerTypeId::CreateBox, "Create Box###CreateBox"},
        {LayerTypeId::DetermineBonds, "Determine Bonds###DetermineBonds"},
        {LayerTypeId::FillCellRange, "Fill Cell Range###FillCellRange"},
        {LayerTypeId::SelectBySOF, "Select By SOF###SelectBySOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowName);
        EXPECT_TRUE(canCreateLayer(c.typeId));
        ui.frame([&] { EXPECT_TRUE(showOrCreateLayer(stack, c.typeId)); });
        // A requested layer waits in the stack until it is merged; counting before this would miss
        // it.
        stack.mergePending();
        std::size_t found = 0;
        // Dialogs of earlier rows stay in the stack, so layers are counted by type and not by the
        // size of the stack.
        for (const std::shared_ptr<ImGuiLayer>& layer : stack.layers())
            if (layer->typeId == c.typeId) {
                ++found;
                auto* made = dynamic_cast<ImGuiLayerDialog*>(layer.get());
                ASSERT_NE(made, nullptr);
                EXPECT_EQ(made->windowName(), c.windowName);
            }
        EXPECT_EQ(found, 1u);
        ui.frame([&] { EXPECT_TRUE(showOrCreateLayer(stack, c.typeId)) << "an open one is brought forward"; });
        stack.mergePending();
        found = 0;
        for (const std::shared_ptr<ImGuiLayer>& layer : stack.layers()) found += layer->typeId == c.typeId;
        EXPECT_EQ(found, 1u);
    }
    // One window per dialog id: a second request, before or after the first frame, goes to
    // the open dialog, which takes the new object.
    openAddVectorDialog(stack, structure, 3u);
    // Comes while the first request is still waiting to be merged, so the search for an open
    // dialog has to include pending layers.
    openAddVectorDialog(stack, structure, 4u);
    openPasteObjectsDialog(stack, structure);
    stack.mergePending();
    ui.frame([&] {
        openPasteObjectsDialog(stack, structure);
        // By now the dialog is merged, so this covers the other way of finding it.
        openAddVectorDialog(stack, structure, 5u);
    });
    stack.mergePending();
    std::size_t vectors = 0, pastes = 0;
    for (const std::shared_ptr<ImGuiLayer>& layer : stack.layers()) {
        vectors += layer->typeId == LayerTypeId::AddVector;
        pastes += layer->typeId == LayerTypeId::Paste;
    }
    EXPECT_EQ(vectors, 1u);
    EXPECT_EQ(pastes, 1u);
    auto* vector = dynamic_cast<ImGuiLayerAddVector*>(stack.findByType(LayerTypeId::AddVector).get());
    ASSERT_NE(vector, nullptr);
    // Atoms 3, 4 and 5 were asked for in turn; the single dialog has to hold the last one.
    EXPECT_EQ(vector->anchorEntity, 5u);
}

TEST(ToolDialogRulesTest, TheFillEstimateAndTheGridRow) {
    using ToolDialogRules::cellGrid;
    using ToolDialogRules::estimateFill;
    const float inf = std::numeric_limits<float>::infinity();
    struct FillCase {
        const char* name;
        std::array<float, 3> min, max;
        std::uint64_t atoms;
        // The rows here and in the dialog test mark the limits: up to 20000 atoms is Allowed,
        // 20001 to 100000 is Warning, and above that is TooLarge.
        FillState state;
        // Atoms times cells in the range, 0 for an invalid range, and the largest 64-bit value
        // when the count does not fit.
        std::uint64_t estimate;
    };
    // Negative minima: 3 x 3 x 3 = 27 cells of 2 atoms make 54. The overflow row has 6e18 x 6e18
    // cells, far above the 64-bit maximum of about 1.8e19, and has to be TooLarge even with 0
    // atoms, where a plain product would give 0. The last row, 200000 x 200000 x 6 = 240000000000,
    // needs more than 32 bits and must not be rounded.
    const FillCase fills[] = {
        {"the unit cell of 60 atoms", {0, 0, 0}, {1, 1, 1}, 60, FillState::Allowed, 60},
        {"exactly 20000 has no warning", {0, 0, 0}, {10, 10, 1}, 200, FillState::Allowed, 20000},
        {"20001 warns", {0, 0, 0}, {1, 1, 1}, 20001, FillState::Warning, 20001},
        {"negative minima are a range", {-1, -1, -1}, {2, 2, 2}, 2, FillState::Allowed, 54},
        {"min above max", {0, 2, 0}, {1, 1, 1}, 60, FillState::InvalidRange, 0},
        {"no unit-cell atoms", {0, 0, 0}, {3, 3, 3}, 0, FillState::Allowed, 0},
        {"an infinite bound", {0, 0, 0}, {inf, 1, 1}, 60, FillState::InvalidRange, 0},
        {"extents whose product no count holds", {-3e18f, -3e18f, 0}, {3e18f, 3e18f, 1}, 0, FillState::TooLarge,
         std::numeric_limits<std::uint64_t>::max()},
        {"a huge but valid maximum", {0, 0, 0}, {1e30f, 1, 1}, 60, FillState::TooLarge,
         std::numeric_limits<std::uint64_t>::max()},
        {"a finite count above the maximum", {0, 0, 0}, {1000, 1000, 1}, 60, FillState::TooLarge, 60000000},
        {"a large count is exact", {0, 0, 0}, {200000, 200000, 1}, 6, FillState::TooLarge, 240000000000},
    };
    for (const FillCase& c : fills) {
        SCOPED_TRACE(c.name);
        const auto e = estimateFill(c.min, c.max, c.atoms);
        EXPECT_EQ(e.state, c.state);
        EXPECT_EQ(e.atoms, c.estimate);
    }
    EXPECT_EQ(ToolDialogRules::tooManyAtomsText(), "Exceeds maximum of 100000.");

    struct GridCase {
        const char* name;
        std::array<double, 3> edges;
        float resolution;
        const char* text;
        bool acceptable;
    };
    // An edge of 1.4 at 1 Å rounds to one interval and so two points, which is refused; three
    // points, as for the edge of 2 in the row above it, are enough.
    const GridCase grids[] = {
        {"the example cell", {2, 3, 4}, 0.5f, "5 x 7 x 9 = 315", true},
        {"at 1 Å", {2, 3, 4}, 1.0f, "3 x 4 x 5 = 60", true},
        {"an edge below 1.5 Å at 1 Å has two points", {1.4, 3, 4}, 1.0f, "2 x 4 x 5 = 40", false},
        {"a 60 Å cell at 0.05 Å is above the cap", {60, 60, 60}, 0.05f, "1201 x 1201 x 1201 = 1732323601", false},
    };
    for (const GridCase& c : grids) {
        SCOPED_TRACE(c.name);
        const auto grid = cellGrid(c.edges, c.resolution, maxCellGridPoints);
        EXPECT_EQ(grid.text, c.text);
        EXPECT_EQ(grid.acceptable, c.acceptable);
        // The reason is empty exactly when the grid is acceptable, so a refusal always comes with
        // a text to show.
        EXPECT_EQ(grid.reason.empty(), c.acceptable);
    }
    // At 0.25 a 60 Å edge would take 241 points, so the start value is coarsened to 149 intervals,
    // about 0.403. A 10 Å edge needs only 41 points and keeps the 0.25 unchanged.
    EXPECT_NEAR(ToolDialogRules::initialGridResolution(0.25f, {60, 10, 10}), 60.0 / 149.0, 1e-6);
    EXPECT_EQ(ToolDialogRules::initialGridResolution(0.25f, {10, 10, 10}), 0.25f);
    // Zero is shown without a sign; other charges use the plus flag, so that a positive one reads
    // +2.0 next to -2.0.
    EXPECT_STREQ(ToolDialogRules::totalChargeFormat(0.0f), "%.1f");
    EXPECT_STREQ(ToolDialogRules::totalChargeFormat(-2.0f), "%+.1f");
}

} // namespace
