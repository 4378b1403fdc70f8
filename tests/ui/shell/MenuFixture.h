#pragma once

#include "EventLog.h"
#include "ui/RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "environment/RecentFiles.h"
#include "environment/RendererSettings.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuEntries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uitest {

inline const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, std::string_view label) {
    for (const MenuEntry& entry : entries)
        if (entry.label == label) return &entry;
    return nullptr;
}

inline std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& entry : entries) out.push_back(entry.kind == MenuEntry::Kind::Separator ? "---" : entry.label);
    return out;
}

// The rows of a sub-menu, as it builds them when opened.
inline std::vector<MenuEntry> childrenOf(const std::vector<MenuEntry>& entries, std::string_view label) {
    const MenuEntry* entry = findEntry(entries, label);
    return entry && entry->children ? entry->children() : std::vector<MenuEntry>{};
}

// A program without a window: a structure list, recent files and renderer settings of
// its own, every event recorded as the listeners would receive it.
class MenuFixture : public ::testing::Test {
protected:
    MenuFixture() {
        log.listenToAll(mainWindow.bus);
        context.mainWindow = &mainWindow;
        context.structures = &list;
        context.recentFiles = &recent;
        context.renderer = &renderer;
    }

    // A current structure in a new current file; element data as the tests know it.
    std::shared_ptr<Structure> openStructure(std::uint32_t flags = kNoDefaultView | kNoDefaultLights) {
        file = list.addFile().lock();
        file->openStructures->callbacksHolder.callbacks = &scenetest::elementCallbacks();
        std::shared_ptr<Structure> structure = file->openStructures->create(flags).lock();
        list.setActive(file, structure);
        return structure;
    }

    static void makePeriodic(Structure& structure) { scenetest::setCell(structure, 5, 6, 7, 90, 100, 90, 1401); }

    // Clicks the row (runs its action) and delivers what it queued.
    void click(const std::vector<MenuEntry>& entries, std::string_view label) {
        const MenuEntry* entry = findEntry(entries, label);
        ASSERT_NE(entry, nullptr) << label;
        ASSERT_TRUE(entry->action) << label;
        entry->action();
        mainWindow.flush();
    }

    TestMainWindow mainWindow;
    EventLog log;
    StructureList list;
    RecentFiles recent;
    RendererSettings renderer;
    MainMenuContext context;
    std::shared_ptr<StructureFile> file;
};

} // namespace uitest
