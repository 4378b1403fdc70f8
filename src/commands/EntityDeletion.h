#pragma once

#include "commands/JobFrame.h"

#include <cstdint>
#include <vector>

class Structure;

// The one way a user's delete is carried out and recorded, whichever command or window
// makes it. The entities are marked deleted with what goes with them (bonds at their
// atoms, children; a site atom takes its whole site). When that changes nothing but the
// marked entities, nothing else was marked before and `othersChanged` is false, they are
// removed at once, the entry records them alone (a Removal snapshot) and the views follow
// the removal. Else they stay marked for the next frame's purge and the entry is a
// WholeScene snapshot. The entry is raised through `then` at once (a staged removal must
// be taken by the next push); the caller raises its own message. Returns the entry's kind.
// Locks: the caller holds no structure lock and not the deletion queue's mutex.
std::uint16_t deleteEntities(Structure& structure, const std::vector<std::uint32_t>& entities,
                             const JobFollowUps& then, bool othersChanged = false);
