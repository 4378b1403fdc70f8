#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class Structure;

// The target's part of a volumetric import, once the grid file has been read into
// structures of a file of its own: the target's selection is cleared, every surface of
// the loaded structures is copied into it, built and selected, and the count is returned.
// `noSurfaces` runs for each loaded structure that holds none. It edits the target, so
// it runs on the GUI thread like every other edit (the load itself runs on a pool
// thread). Locks: the caller holds none of either structure's.
std::size_t copyImportedSurfaces(Structure& target, const std::vector<std::weak_ptr<Structure>>& loaded,
                                 const std::function<void()>& noSurfaces);
