#pragma once

#include "commands/JobFrame.h"
#include "commands/events/DocumentEvents.h"

#include <cstdint>

class Structure;

// The jobs of the document commands that change a structure's content. Each runs on the
// GUI thread with no structure lock held, makes its change, and then raises its
// follow-ups through `then` in the fixed order: redraw request, InspectEntity for a new
// entity, RefreshRenderData, the undo snapshot, the viewport message. A job that finds
// nothing to do raises its failure text or nothing, and pushes no snapshot.

// Bonds and design rules.
void runAddBondJob(Structure& structure, const AddBondEvent& event, const JobFollowUps& then);
// A replace run that created nothing new has still deleted the old bonds: it is recorded
// and reported like any other determination.
void runDetermineBondsJob(Structure& structure, const DetermineBondsEvent& event, const JobFollowUps& then);
void runApplyAtomDesignRulesJob(Structure& structure, const JobFollowUps& then);
void runApplyBondDesignRulesJob(Structure& structure, const JobFollowUps& then);
// The bond's style as text through the clipboard; no snapshot, and every refusal is silent.
void runCopyBondStyleJob(Structure& structure, const CopyBondStyleEvent& event, const JobFollowUps& then);
void runPasteBondStyleJob(Structure& structure, const PasteBondStyleEvent& event, const JobFollowUps& then);

// Grow, complete, reduce. adjustCameraOnGrow is the renderer option of that name.
void runGrowStructureJob(Structure& structure, const GrowStructureEvent& event, bool adjustCameraOnGrow,
                         const JobFollowUps& then);
void runCompleteFragmentsJob(Structure& structure, const CompleteFragmentsEvent& event, const JobFollowUps& then);
void runReduceStructureJob(Structure& structure, bool adjustCameraOnGrow, const JobFollowUps& then);

// Filling. The spherical listener refuses a shell whose outer radius is not above 0 and
// above the inner one (sphericalShellIsEmpty) before the job is built.
void runFillUnitCellJob(Structure& structure, const FillUnitCellEvent& event, const JobFollowUps& then);
void runFillAsymmetricUnitJob(Structure& structure, const FillAsymmetricUnitEvent& event, const JobFollowUps& then);
bool sphericalShellIsEmpty(const FillSphericalRangeEvent& event);
void runFillSphericalRangeJob(Structure& structure, const FillSphericalRangeEvent& event, const JobFollowUps& then);

// The three calculations below also run on a worker thread (their listeners put them
// there when the window has a user interface); they take every lock they need and raise
// their follow-ups through `then` as given.
//
// Charges by charge equilibration, with the dipole vector when asked.
inline constexpr std::size_t kMaxChargeAtoms = 500;
void runCalculateChargesJob(Structure& structure, const CalculateChargesEvent& event, const JobFollowUps& then);

// The points of a grid over the structure's cell at this resolution (both faces kept),
// saturated just above maxCellGridPoints; 0 for a resolution that is not positive.
// Locks: takes registryMutex shared.
std::uint64_t cellGridPoints(Structure& structure, float resolution);
// A dialog can ask for a grid no memory holds (a 60 Å cell at 0.05 Å): it is refused with
// its own message before anything is allocated.
bool gridIsTooLarge(Structure& structure, float resolution);
void runCalculateElectronDensityJob(Structure& structure, const CalculateElectronDensityEvent& event,
                                    const JobFollowUps& then);
void runCalculateSurfaceJob(Structure& structure, const CalculateSurfaceEvent& event, const JobFollowUps& then);

// Polyhedra and Voronoi cells.
void runAddPolyhedronJob(Structure& structure, const AddPolyhedronEvent& event, const JobFollowUps& then);
void runAddPolyhedraJob(Structure& structure, const AddPolyhedraEvent& event, const JobFollowUps& then);
void runAddVoronoiCellJob(Structure& structure, const AddVoronoiCellEvent& event, const JobFollowUps& then);

// Removal: each deletes one cached list as every delete does (EntityDeletion.h), with its
// message, and raises the entry whether or not anything went (a remove-all is undoable
// even when it removed nothing). Returns the entry's kind.
enum class RemovedKind : std::uint8_t {
    Atoms, Bonds, Boxes, Labels, Lines, ReferenceAxes, Surfaces, Polyhedra, Vectors, WeakInteractions
};
const char* removedMessage(RemovedKind kind);
std::uint16_t runRemoveAllJob(Structure& structure, RemovedKind kind, const JobFollowUps& then);
void runRemoveLooseAtomsJob(Structure& structure, const JobFollowUps& then);
// The default 1 Å cube replaces the cell; symmetry templates and the cell's box and edge
// labels go, every atom's fractional coordinate becomes its Cartesian one.
void runRemovePeriodicityJob(Structure& structure, const JobFollowUps& then);

// Creation.
void runCreateBoxJob(Structure& structure, const CreateBoxEvent& event, const JobFollowUps& then);
void runCreateUnitCellBoxJob(Structure& structure, const JobFollowUps& then);
void runCreateLineThroughAtomsJob(Structure& structure, const JobFollowUps& then);
void runAddCentroidJob(Structure& structure, const AddCentroidEvent& event, const JobFollowUps& then);
void runAddReferenceAxesJob(Structure& structure, const JobFollowUps& then);
// A test surface: a d_z2-like orbital on a 40³ grid of 0.1 Å steps about the origin.
double gridSurfaceValue(double x, double y, double z);
void runCreateGridSurfaceJob(Structure& structure, const JobFollowUps& then);

// Annotations. The label job only creates and inspects; its listener pushes the snapshot
// and asks for the redraw. The vector job's refresh is delivered with the next frame.
void runAddLabelJob(Structure& structure, const AddLabelsToSelectionEvent& event, const JobFollowUps& then);
void runAddVectorJob(Structure& structure, const AddVectorEvent& event, const JobFollowUps& then);

// Styles and hybridization; their listeners push the snapshot and ask for the redraw.
void runSetAtomStyleJob(Structure& structure, const SetAtomStyleEvent& event);
void runResetStylesJob(Structure& structure);
void runDetermineHybridizationJob(Structure& structure, const JobFollowUps& then);
