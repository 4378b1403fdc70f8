#pragma once

class Structure;

// One change or analysis of a whole structure: built on the caller's stack with its
// parameters, executed once, its result fields read, then dropped. No operation holds a
// lock across its run; each takes the locks of the services it calls.
class StructureOperation {
public:
    StructureOperation() = default;
    StructureOperation(const StructureOperation&) = default;
    StructureOperation& operator=(const StructureOperation&) = default;
    virtual ~StructureOperation() = default;
    virtual bool execute(Structure& structure) = 0;
};
