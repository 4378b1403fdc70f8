#pragma once

#include "vulkan/renderer/OneViewRendererFixture.h"

#include "listeners/ListenerTestServices.h"

#include "scene/SceneContext.h"
#include "ui/shell/UiContext.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace listenertest {

// One view on the offscreen device of a structure on a (0.2, 0.4, 0.6) background, drawn
// twice, with the bus wired as the program wires it and a user interface for the
// notifications.
class ListenerViewTest : public renderertest::OneViewRendererTest {
protected:
    // What a test adds to the structure's one atom before the first frame.
    virtual void addToStructure(Structure&) {}

    void SetUp() override {
        OneViewRendererTest::SetUp();
        if (!context) return;
        openOneAtomView([this](Structure& s) {
            addToStructure(s);
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        for (int i = 0; i < 2; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
        services = std::make_unique<ListenerTestServices>(structures);
        ui = std::make_unique<UIContext>(services.get(), nullptr);
        services->ui = ui.get();
        services->viewports = views.get();
        services->vulkan = context;
        context->setRenderer(renderer.get());
    }
    void TearDown() override {
        if (context) context->setRenderer(nullptr);
        ui.reset();
        services.reset();
        OneViewRendererTest::TearDown();
    }

    std::unique_ptr<ListenerTestServices> services;
    std::unique_ptr<UIContext> ui;
};

} // namespace listenertest
