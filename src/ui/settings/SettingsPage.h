#pragma once

#include <string_view>

// One page of the Settings window. A page that edits settings keeps two copies of its
// data: `saved` (as last loaded or applied) and `edited` (what its widgets change); it
// is modified while they differ. load() reads the live settings only while the page is
// not modified, so edits survive switching pages; apply() writes only a modified page;
// revert() throws the edits away. The window knows pages only through these operations.
// GUI thread only.
class SettingsPage {
public:
    virtual ~SettingsPage() = default;

    virtual std::string_view name() const = 0;
    // Pages of one category stand next to each other in the window's list; may be empty.
    virtual std::string_view category() const = 0;
    // The page body, once per frame while the page is the current one.
    virtual void draw() = 0;
    // When the page becomes the current one.
    virtual void load() = 0;
    // When the page stops being the current one.
    virtual void unload() {}
    virtual void apply() = 0;
    virtual void revert() = 0;
    virtual bool isModified() const = 0;
};
