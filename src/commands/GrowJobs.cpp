/*
 * Grows a periodic structure, completes its fragments or shrinks it again, and turns each
 * operation's outcome into messages and follow-ups. All three jobs first require a valid unit cell
 * and then hand the work to an operation object. When that operation succeeds, the render data is
 * refreshed before the undo snapshot is pushed; when it fails, neither happens and at most a
 * message goes out.
 */
#include "commands/DocumentJobs.h"

#include "scene/Structure.h"
#include "scene/operations/MoleculeOperations.h"
#include "scene/operations/StructureGrowth.h"

#include <fmt/format.h>

void runGrowStructureJob(Structure& structure, const GrowStructureEvent& event, bool adjustCameraOnGrow,
                         const JobFollowUps& then) {
    if (!hasValidUnitCell(structure)) {
        then.message(fmt::format("{:s}: no periodic structure", event.title));
        return;
    }
    GrowStructure grow;
    grow.atoms = event.atoms;
    // Modes 1 to 3 pass through and everything else becomes 0, so 7 runs as mode 0.
    grow.mode = event.mode >= 1 && event.mode <= 3 ? event.mode : 0;
    // Preset to a value that matches neither report below: a failure that leaves it alone, or sets
    // a status other than 1 or 2, ends without a message.
    grow.status = 255;
    if (grow.execute(structure)) {
        // The camera moves only when both the event and the caller's setting ask for it.
        if (event.adjustCamera == 1 && adjustCameraOnGrow) then.resetZoom(2);
        then.refreshRenderData();
        then.snapshot();
        then.message(std::string(event.title));
        return;
    }
    if (grow.status == 2)
        then.message(fmt::format("{}: all fragments completed", event.title));
    else if (grow.status == 1)
        then.message(fmt::format("{}: no atoms to grow from", event.title));
}

void runCompleteFragmentsJob(Structure& structure, const CompleteFragmentsEvent& event, const JobFollowUps& then) {
    // An empty atom list counts as plural, so it gets the "Fragments" wording.
    const bool singular = event.atoms.size() == 1;
    auto say = [&](const char* one, const char* many) { then.message(singular ? one : many); };
    if (!hasValidUnitCell(structure)) {
        say("Complete Fragment: structure is non-periodic.", "Complete Fragments: structure is non-periodic.");
        return;
    }
    CompleteFragments complete;
    complete.atoms = event.atoms;
    // No case below handles -1, so a failure that sets no status falls through to the general
    // "operation failed" message.
    complete.status = -1;
    complete.createdAtoms = 0;
    complete.selectCreated = 0;
    complete.fitView = event.flag;
    if (complete.execute(structure)) {
        then.refreshRenderData();
        then.snapshot();
        say("Fragment Completed", "Fragments Completed");
        return;
    }
    switch (complete.status) {
    case 1:
        say("Complete Fragment: please select an atom or bond first.",
            "Complete Fragments: please select an atom or bond first.");
        break;
    case 2:
        say("Complete Fragment: no molecule could be detected for the given atom.",
            "Complete Fragments: no molecules could be detected for the given atoms.");
        break;
    case 3:
        say("Complete Fragment: fragment is already complete.", "Complete Fragments: fragments are already complete.");
        break;
    case 4:
        say("Complete Fragment: periodic fragments cannot be completed.",
            "Complete Fragments: periodic fragments cannot be completed.");
        break;
    default:
        say("Complete Fragment: operation failed.", "Complete Fragments: operation failed.");
    }
}

void runReduceStructureJob(Structure& structure, bool adjustCameraOnGrow, const JobFollowUps& then) {
    if (!hasValidUnitCell(structure)) {
        then.message("Reduce Structure: no periodic structure");
        return;
    }
    if (!ReduceStructure{}.execute(structure)) {
        then.message("Reduce structure: no more atoms");
        return;
    }
    // Fit mode 3 lets the view only move closer, which suits a structure that has just become
    // smaller; growing uses 2, the opposite direction.
    if (adjustCameraOnGrow) then.resetZoom(3);
    then.refreshRenderData();
    then.snapshot();
    then.message("Reduce Structure");
}
