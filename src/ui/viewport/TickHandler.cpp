/*
 * Advances continuous rotation over the structure list at a timer tick and asks for a frame only
 * when something turned, so a still scene causes no redraw from here.
 */
#include "ui/viewport/TickHandler.h"

#include "appcore/StructureList.h"
#include "scene/camera/ContinuousRotation.h"

bool TickHandler::handle(QEvent*) {
    StructureList* structures = owner->structures();
    if (!structures || !structures->hasStructures()) return false;
    // Read once, so all structures step to the same instant.
    const double now = owner->secondsSinceStart();
    bool turned = false;
    structures->forEachStructure([now, &turned](std::weak_ptr<Structure> structure) {
        if (continuousRotationTick(structure, now)) turned = true;
    });
    // A turning view needs its frames although no input comes.
    if (turned) owner->requestFrameFromTick();
    return false;
}
