/*
 * Loads and saves the process-wide reference stores, in the same order both ways, and points a
 * structure's callbacks at lookups into them. Neither loading nor saving reports a result to the
 * caller.
 */
#include "scene/reference/ReferenceData.h"

#include "scene/reference/AtomicData.h"
#include "scene/reference/BondDesigns.h"
#include "scene/reference/BondSettings.h"
#include "scene/reference/BvsParameterTable.h"

void loadReferenceTables() {
    AtomicData::instance().load();
    BondDesigns::instance().load();
    BondSettings::defineCVars();
    BvsParameterTable::instance().load();
}

void saveReferenceTables() {
    AtomicData::instance().saveOverrides();
    BondDesigns::instance().save();
    BondSettings::save();
    BvsParameterTable::instance().save();
}

// Only function addresses are stored, so the callbacks own nothing, and setting them again simply
// writes the same values.
void setReferenceDataCallbacks(StructureCallbacks& callbacks) {
    callbacks.elementColor = &ElementLookups::color;
    callbacks.elementMass = &ElementLookups::mass;
    callbacks.covalentRadius = &ElementLookups::covalentRadius;
    callbacks.displayRadius = &ElementLookups::displayRadius;
    callbacks.normalizedRadius = &ElementLookups::normalizedRadius;
    callbacks.vdwRadius = &ElementLookups::vdwRadius;
    callbacks.bondDesign = &bondDesignStyle;
    callbacks.bondSettings = &bondDeterminationSettingsFromCVars;
}
