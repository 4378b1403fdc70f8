#pragma once

#include <cstdint>
#include <vector>

// The modal popups of separate layers all open at ImGui's top popup level, where opening
// one closes whichever is open there: a question raised while "Loading…" shows would be
// closed by the busy popup's next frame, and two busy popups would close each other every
// frame. So they take turns. Each frame a layer that wants its popup shown asks for the
// turn; it keeps the turn as long as it asks, unless a layer of a higher rank asks (a
// question goes before a busy popup, which shows again once the question is answered).
// Equal ranks wait in the order they first asked. GUI thread only.
class ModalTurns {
public:
    enum Rank : int { Busy = 0, Question = 1 };

    // Once per frame by every layer that wants its popup shown; true while it holds the
    // turn. `frame` is the ImGui frame count: a layer that did not ask in the previous
    // frame has let its turn go.
    bool request(const void* layer, int rank, int frame);
    // The layer no longer wants its popup (closed or finished): the next in line may show.
    void release(const void* layer);

    const void* holder() const { return holder_; }

private:
    struct Claim {
        const void* layer;
        int rank;
        int frame;
        std::uint64_t order;
    };
    const Claim* best() const;

    std::vector<Claim> claims_;
    const void* holder_ = nullptr;
    std::uint64_t nextOrder_ = 0;
};
