/*
 * Base fixture for tests that need a Structure and a Vulkan device together, with helpers that
 * change components under the registry lock. Derived fixtures call its SetUp first and its
 * TearDown last, so that validation errors from their own cleanup are still seen.
 */
#pragma once

#include "vulkan/VulkanTestEnvironment.h"

#include "vulkan/renderdata/GpuRenderDataTestSupport.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace viewobjecttest {

// A structure beside the offscreen device; every test ends with no validation message.
class ViewObjectTest : public testing::Test {
protected:
    void SetUp() override {
        device = makeOffscreenDevice();
        VX_REQUIRE_DEVICE(device);
        // Without default view and lights, a test starts with only what it adds.
        structure = std::make_shared<Structure>(&scenetest::elementCallbacks(), kNoDefaultView | kNoDefaultLights);
        resetValidationMessages();
    }
    void TearDown() override {
        if (device.context) {
            EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
        }
    }
    VulkanContext& context() { return *device.context; }
    void rebuildLists() {
        {
            std::lock_guard lock(structure->entityLists.updateMutex);
            // Level 3 is raised under the update mutex, which is released again before the rebuild
            // starts.
            structure->entityLists.pendingUpdateLevel = 3;
        }
        structure->entityLists.rebuildEntityLists();
    }
    // Adds the component or replaces the one present. It takes the registry lock itself, so the
    // caller must not already hold it.
    template <class T, class... Args>
    void put(std::uint32_t id, Args&&... args) {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<T>(toEntity(id), T{std::forward<Args>(args)...});
    }
    template <class T>
    void drop(std::uint32_t id) {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.remove<T>(toEntity(id));
    }
    template <class T>
    bool has(std::uint32_t id) {
        // A shared lock is enough, as nothing is written.
        std::shared_lock lock(structure->registryMutex);
        return structure->registry.contains<T>(toEntity(id));
    }

    TestDevice device;
    std::shared_ptr<Structure> structure;
};

}  // namespace viewobjecttest
