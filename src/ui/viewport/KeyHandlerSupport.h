#pragma once

#include "appcore/StructureList.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/viewport/InputManager.h"

#include <QKeyEvent>

#include <memory>
#include <utility>

class Structure;

// What the key handlers share: the modifier tests of their tables, the current
// structure and the raising of events under the event mutex.
namespace keyinput {

inline constexpr Qt::KeyboardModifiers kNone{};

// The event's modifier set equals `wanted`.
inline bool exactly(const QKeyEvent& event, Qt::KeyboardModifiers wanted) { return event.modifiers() == wanted; }
// The same with the keypad flag left out of the comparison.
inline bool exactlyIgnoringKeypad(const QKeyEvent& event, Qt::KeyboardModifiers wanted) {
    return (event.modifiers() & ~Qt::KeypadModifier) == (wanted & ~Qt::KeypadModifier);
}
// Every flag of `wanted` is present; others may be too.
inline bool held(const QKeyEvent& event, Qt::KeyboardModifiers wanted) {
    return (event.modifiers() & wanted) == wanted;
}

// The current file's active structure at the moment of the key; empty without a list.
inline std::weak_ptr<Structure> currentStructure(const InputManager& input) {
    StructureList* structures = input.structures();
    return structures ? structures->currentStructure() : std::weak_ptr<Structure>{};
}

inline bool anyStructureOpen(const InputManager& input) {
    StructureList* structures = input.structures();
    return structures && structures->hasStructures();
}

template <class E> void trigger(const InputManager& input, E event) {
    if (MainWindowServices* services = input.services()) triggerEvent(*services, std::move(event));
}
template <class E> void enqueue(const InputManager& input, E event) {
    if (MainWindowServices* services = input.services()) enqueueEvent(*services, std::move(event));
}

// The event with only the current structure set.
template <class E> E about(const InputManager& input) {
    E event{};
    event.structure = currentStructure(input);
    return event;
}

} // namespace keyinput
