#pragma once

#include "ui/viewport/InputManager.h"

#include <array>
#include <functional>
#include <memory>

class QKeyEvent;
class Structure;

// The application's keyboard shortcuts (priority 10, before ImGui): each raises an event
// on the main window's bus, most for the current structure; Alt and Ctrl with a digit
// set and recall ten structure bookmarks. Held keys never repeat a shortcut.
class ShortcutHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 10;
    static constexpr std::size_t kBookmarks = 10;

    explicit ShortcutHandler(InputManager* owner);
    bool handle(QEvent* event) override;

    // Whether the clipboard holds text, for the paste shortcuts; the application's
    // clipboard unless replaced (tests).
    std::function<bool()> clipboardHasText;

    // Indexed by the digit key; weak, so a closed structure's bookmark goes dead.
    std::array<std::weak_ptr<Structure>, kBookmarks> bookmarks;

private:
    bool press(const QKeyEvent& key);
    bool release(const QKeyEvent& key);
    bool viewportWindowActive() const;
    bool currentHasSelection() const;
    void toggleBookmark(std::size_t n);
    bool activateBookmark(std::size_t n);
};
