#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class LayerStack;
class MainWindowServices;

// A modal busy popup that shows while jobs of its kind run: file jobs on other threads
// count themselves in with +1 and out with -1.
class ImGuiLayerProgressPopup : public ImGuiLayer {
public:
    ImGuiLayerProgressPopup(LayerStack* stack, std::string title, std::string popupName, std::int32_t typeId);

    // Any thread; waits while the popup draws.
    void adjustCount(std::int32_t delta);
    std::int32_t activeCount();
    // GUI thread.
    bool popupOpen() const { return popupOpen_; }
    const std::string& title() const { return title_; }
    const std::string& popupName() const { return popupName_; }

    void onImGuiRender() override;
    // The bar moves while work of its kind is under way.
    double secondsUntilRedraw() const override;

private:
    // Guards activeCount_; held for the whole draw.
    mutable std::mutex mutex_;
    std::string popupName_;
    std::string title_;
    std::int32_t activeCount_ = 0;
    bool popupOpen_ = false;
};

struct ProgressPopupKind {
    std::int32_t typeId;
    std::uint32_t drawOrderKey;
    const char* title;
    const char* popupName;
};

inline constexpr std::array<ProgressPopupKind, 4> kProgressPopupKinds{{
    {5, 997, "Importing\u2026", "Importing\u2026###ImportingFiles"},
    {6, 998, "Loading\u2026", "Loading Files\u2026###LoadingFiles"},
    {8, 994, "Saving\u2026", "Saving\u2026###SavingFiles"},
    {7, 996, "Calculating\u2026", "Calculating\u2026###Calculating"},
}};

// Adds delta to the busy count of the popup of that type; false when the stack has no
// such popup. Off the GUI thread the search holds the stack's layer mutex (so it waits
// for a frame's drawing), which it releases before taking the popup's own.
bool adjustProgressCount(LayerStack& stack, std::int32_t popupTypeId, std::int32_t delta, bool onGuiThread);

// Counts one job in the busy popup of that type for as long as it lives, so that every
// path out of the job counts it out again. It holds the popup itself, not the window:
// a count handed to a posted call that the closing window drops ends safely. Nothing
// without a user interface.
class ProgressPopupCount {
public:
    ProgressPopupCount(MainWindowServices* mainWindow, std::int32_t popupTypeId);
    ~ProgressPopupCount();
    ProgressPopupCount(const ProgressPopupCount&) = delete;
    ProgressPopupCount& operator=(const ProgressPopupCount&) = delete;

private:
    std::weak_ptr<ImGuiLayer> popup_;
};
