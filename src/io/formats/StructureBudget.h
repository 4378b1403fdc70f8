#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Structure;

// Every open structure costs memory far beyond its bytes in the file ("0" and an empty line
// make an XYZ frame): its registry, caches and entity lists, its first undo snapshot and its
// window. So a file gives only as many structures as fit in a budget, besides the readers'
// count cap; the first structure of a file always counts as fitting.
class StructureBudget {
public:
    // What an open structure holds besides its entities (about 320 KiB for a frame of a
    // trajectory, its window and view included), and what each entity adds (an atom with
    // its components, list entries and undo record), both rounded up.
    static constexpr std::uint64_t kStructureBytes = 384 * 1024;
    static constexpr std::uint64_t kEntityBytes = 1024;

    explicit StructureBudget(std::uint64_t bytes) : bytes_(bytes) {}

    // Counts one more structure of `entities` entities; false, counting nothing, when it
    // does not fit.
    bool admit(std::uint64_t entities);
    std::size_t admitted() const { return admitted_; }
    std::uint64_t usedBytes() const { return used_; }

private:
    std::uint64_t bytes_;
    std::uint64_t used_ = 0;
    std::size_t admitted_ = 0;
};

// The share of the memory the process may use that one file's structures may take: a
// quarter of it, at least 256 MiB.
std::uint64_t defaultStructureBudgetBytes();

// The entities of a structure. Locks: takes the registry lock shared.
std::uint64_t structureEntityCount(const Structure& structure);

// The warning of a file that held more structures than fit in memory.
std::string structureBudgetWarning(std::size_t kept);
