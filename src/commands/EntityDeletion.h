#pragma once

#include "commands/JobFrame.h"

#include <cstdint>
#include <string>
#include <vector>

class Structure;

// The one way a user's delete is carried out and recorded, whichever command or window
// makes it. The entities are marked deleted with what goes with them (bonds at their
// atoms, children; a site atom takes its whole site). When that changes nothing but the
// marked entities, nothing else was marked before and `othersChanged` is false, they are
// removed at once, the entry records them alone (a Removal snapshot) and the views follow
// the removal. Else they stay marked for the next frame's purge, which restarts the views,
// and the entry is a WholeScene snapshot. Raised through `then`, in this order: the entry
// (at once: a staged removal must be taken by the next push), the message when there is
// one, and after a removal the views' refresh. Returns the entry's kind.
// Locks: the caller holds no structure lock and not the deletion queue's mutex.
std::uint16_t deleteEntities(Structure& structure, const std::vector<std::uint32_t>& entities,
                             const JobFollowUps& then, const std::string& message = {},
                             bool othersChanged = false);
