#pragma once

#include "commands/StructureEvent.h"

#include <cstdint>
#include <string>
#include <vector>

class EventBus;
class MainWindowServices;
class Structure;

// What every document job raises after its change, with the head of the event it
// handles. Each call delivers at once on the main window's bus (the one exception,
// queueRefresh, is delivered with the next frame); without a main window nothing goes
// out, so jobs also run headless. The job must hold no structure lock while it calls
// these: the listeners take the registry lock themselves.
class JobFollowUps {
public:
    explicit JobFollowUps(const StructureEvent& head, MainWindowServices* mainWindow = nullptr);
    // For a job on a worker thread: each follow-up is posted to the GUI thread in the
    // order raised and delivered there under the bus mutex, so the listeners behind it
    // run where they always run.
    static JobFollowUps postedToGuiThread(const StructureEvent& head, MainWindowServices* mainWindow);

    void message(std::string text) const;           // 1.5 seconds
    void snapshot(std::uint16_t kind = 0) const;    // advance 1, storeAsBase 0; 0 WholeScene
    void inspect(std::uint32_t entity) const;       // the Inspector shows the new entity
    void refreshRenderData() const;
    // For a job whose change the document described (the selection manager's, the
    // entities' visibility): the view restarts only what that reaches, at its next frame.
    void refreshFollowingDocument() const;
    void queueRefreshRenderData() const;            // under the bus mutex, next frame
    void requestRedraw() const;                     // through SetSceneContextFlagEvent
    // The active view moves to frame the structure (fitMode 2 only away, 3 only closer).
    void resetZoom(std::uint8_t fitMode) const;

    const StructureEvent& head() const { return head_; }
    MainWindowServices* mainWindow() const { return mainWindow_; }

private:
    template <class E>
    void raise(E event) const;

    StructureEvent head_;
    MainWindowServices* mainWindow_;
    bool posted_ = false;
};

// The renderer reads the flag on its frame thread, so every write is atomic; the byte
// keeps its place in the scene snapshot. Locks: none.
void requestRedraw(Structure& structure);
void requestRedraw(Structure* structure);

// The structure's cached list, copied after any rebuild in progress has finished.
// Locks: takes updateMutex; the caller holds none.
std::vector<std::uint32_t> selectedAtomsOf(Structure& structure);
std::vector<std::uint32_t> allAtomsOf(Structure& structure);
