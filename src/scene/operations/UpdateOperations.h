#pragma once

#include "scene/operations/StructureOperation.h"

// Small operations run after edits. Deletions only mark and then purge through the
// deletion queue. Locks: the caller holds none; each takes the list accessor's
// updateMutex, the deletion queue's mutex around one marking, and registryMutex
// exclusive around its component writes.

// Deletes the unit-cell atoms (with their bonds and children) and empties the neighbour
// pairs, which name them.
class DeleteUnitCellAtoms : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

class DeleteAsymmetricUnitAtoms : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

// Deletes every visible atom without any bond entity.
class RemoveLooseAtoms : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

class UpdateAtomTransforms : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

// Sets every label's update request to 1.
class RequestLabelUpdates : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

// Atoms drawn as ellipsoids (styles 1 and 2) whose mean diagonal displacement exceeds
// `limit` (Å²) become spheres; the selected atoms when any are selected, else all.
class ApplyEllipsoidStyle : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    double limit = 0.5;
};
