#include "ui/viewport/TickHandler.h"

#include "appcore/StructureList.h"
#include "scene/camera/ContinuousRotation.h"

bool TickHandler::handle(QEvent*) {
    StructureList* structures = owner->structures();
    if (!structures || !structures->hasStructures()) return false;
    const double now = owner->secondsSinceStart();
    structures->forEachStructure([now](std::weak_ptr<Structure> structure) { continuousRotationTick(structure, now); });
    return false;
}
