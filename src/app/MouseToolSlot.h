#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

class InputManager;

// A mouse tool of the viewport. The tools themselves belong to the viewport's
// interaction code; the slot only switches between them.
class ViewportTool {
public:
    explicit ViewportTool(std::uint32_t id) : id_(id) {}
    virtual ~ViewportTool() = default;
    std::uint32_t id() const { return id_; }
    virtual void activate() {}
    virtual void deactivate() {}

private:
    std::uint32_t id_;
};

// One per mouse button that drives a viewport tool; exactly one tool is active.
class MouseToolSlot {
public:
    MouseToolSlot(InputManager* input, int button);

    int button() const { return button_; }
    std::uint32_t activeTool() const;
    std::uint32_t waitingTool() const;

    // Takes the tool into the table (at id modulo 16), replacing one there.
    void setTool(std::unique_ptr<ViewportTool> tool);
    // While the slot is busy only the waiting id is recorded; otherwise the current
    // tool is deactivated and the new one activated.
    void activate(std::uint32_t id);
    // A drag ends: a tool whose activation waited becomes active now.
    void setBusy(bool busy);

private:
    mutable std::recursive_mutex mutex_;
    InputManager* input_;
    int button_;
    std::array<std::unique_ptr<ViewportTool>, 16> tools_;
    std::uint32_t active_ = 0;
    bool busy_ = false;
    std::uint32_t waiting_ = 0;
    bool hasWaiting_ = false;
};
