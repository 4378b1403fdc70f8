#pragma once

#include <memory>
#include <utility>

class Structure;

// The head of most events: the structure the command acts on. A weak reference, so
// an event still queued never keeps a closed structure alive.
struct StructureEvent {
    std::weak_ptr<Structure> structure;
};

// Runs job(Structure*) once when the event's structure is still alive; an empty or
// expired reference skips it silently. The lock's shared reference keeps the
// structure alive until the job returns.
template <class Job>
void runStructureJob(const StructureEvent& event, Job&& job) {
    const std::weak_ptr<Structure>& head = event.structure;
    if (!head.owner_before(std::weak_ptr<Structure>{}) && !std::weak_ptr<Structure>{}.owner_before(head))
        return; // no control block at all
    std::weak_ptr<Structure> copy = head;
    if (std::shared_ptr<Structure> alive = copy.lock(); alive && alive.get() != nullptr)
        std::forward<Job>(job)(alive.get());
}
