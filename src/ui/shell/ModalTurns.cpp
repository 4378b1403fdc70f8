/*
 * Decides which layer may show its modal popup by keeping one claim per layer and choosing the
 * holder again on each request.
 */
#include "ui/shell/ModalTurns.h"

#include <algorithm>

const ModalTurns::Claim* ModalTurns::best() const {
    const Claim* chosen = nullptr;
    for (const Claim& claim : claims_)
        if (!chosen || claim.rank > chosen->rank || (claim.rank == chosen->rank && claim.order < chosen->order))
            chosen = &claim;
    return chosen;
}

bool ModalTurns::request(const void* layer, int rank, int frame) {
    // At frame 10 a claim last renewed in frame 9 stays and one from frame 8 goes; a layer that
    // asks again after that queues behind its equals.
    std::erase_if(claims_, [frame](const Claim& claim) { return claim.frame < frame - 1; });
    auto own = std::find_if(claims_.begin(), claims_.end(), [layer](const Claim& claim) { return claim.layer == layer; });
    if (own == claims_.end()) claims_.push_back({layer, rank, frame, nextOrder_++});
    else {
        own->rank = rank;
        own->frame = frame;
    }
    const auto held = std::find_if(claims_.begin(), claims_.end(),
                                   [this](const Claim& claim) { return claim.layer == holder_; });
    // Not null here: the asking layer's claim was added or renewed just above.
    const Claim* next = best();
    // The holder keeps its turn against equal ranks; a higher rank takes it over.
    if (held == claims_.end() || next->rank > held->rank) holder_ = next->layer;
    return holder_ == layer;
}

void ModalTurns::release(const void* layer) {
    std::erase_if(claims_, [layer](const Claim& claim) { return claim.layer == layer; });
    if (holder_ == layer) holder_ = nullptr;
}
