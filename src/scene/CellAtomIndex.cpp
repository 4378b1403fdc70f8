#include "scene/CellAtomIndex.h"

void CellAtomIndex::clear() {
    std::lock_guard lock(mutex);
    cells_.clear();
}

bool CellAtomIndex::contains(const Cell& cell) {
    std::lock_guard lock(mutex);
    return cells_.find(cell) != cells_.end();
}

CellAtomIndex::CellEntry& CellAtomIndex::getOrInsert(const Cell& cell) {
    std::lock_guard lock(mutex);
    auto [it, inserted] = cells_.try_emplace(cell);
    if (inserted) {
        it->second.owner = owner_;
        it->second.atoms.max_load_factor(1.0f);
    }
    return it->second;
}

bool CellAtomIndex::find(const Cell& cell, std::uint32_t atomId, std::uint32_t& entity) {
    std::lock_guard lock(mutex);
    const auto it = cells_.find(cell);
    if (it == cells_.end()) return false;
    const auto atom = it->second.atoms.find(atomId);
    if (atom == it->second.atoms.end()) return false;
    entity = atom->second;
    return true;
}
