/*
 * Checks how atom selections reach the analysis windows held by a layer stack, with no main window
 * and no frame drawn. One test sends an atom to a single window type through
 * inspectInAnalysisWindow, the other sends it to several at once through pointAnalysisWindows.
 * Both then look the windows up by type and read their fields directly, so they see the state
 * before any frame has run.
 */
#include "ui/analysis/AnalysisWindows.h"
#include "ui/analysis/BvsWindow.h"
#include "ui/analysis/CShMWindow.h"
#include "ui/analysis/VsaWindow.h"

#include "scene/Structure.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

namespace {

// Start-up makes the analysis windows; an inspect event points the open one, and opens
// one from the next frame when the user closed it.
TEST(AnalysisWindowsTest, InspectPointsTheOpenWindowOrOpensOne) {
    LayerStack stack(nullptr);
    for (std::int32_t type : {LayerTypeId::Atoms, LayerTypeId::Bonds, LayerTypeId::BondAngles, LayerTypeId::BVS,
                              LayerTypeId::CShM, LayerTypeId::CHN, LayerTypeId::VSA})
        EXPECT_NE(stack.findByType(type), nullptr) << type;
    auto structure = std::make_shared<Structure>(nullptr, 0);
    // Holds no ownership: `structure` has to stay in scope for the lock() comparison below to find
    // it.
    const std::weak_ptr<Structure> weak = structure;

    ASSERT_TRUE(inspectInAnalysisWindow(stack, LayerTypeId::BVS, weak, 42));
    auto* bvs = dynamic_cast<ImGuiLayerBVS*>(stack.findByType(LayerTypeId::BVS).get());
    ASSERT_NE(bvs, nullptr);
    EXPECT_EQ(bvs->atom, 42u);
    EXPECT_EQ(bvs->structure.lock(), structure);
    EXPECT_TRUE(bvs->focusRequested);
    // The all-ones id is accepted like any other and replaces 42 in the same window.
    ASSERT_TRUE(inspectInAnalysisWindow(stack, LayerTypeId::BVS, weak, 0xFFFFFFFFu));
    EXPECT_EQ(bvs->atom, 0xFFFFFFFFu);

    // Only the flag is set, so the replacement has to be looked up among the pending layers.
    stack.findByType(LayerTypeId::CShM)->closed = true;
    ASSERT_TRUE(inspectInAnalysisWindow(stack, LayerTypeId::CShM, weak, 7));
    auto* pending = dynamic_cast<ImGuiLayerCShM*>(stack.findPendingByType(LayerTypeId::CShM).get());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->atom, 7u);
    // The id is already 7 while the label still reads as unselected, so the two are not set
    // together.
    EXPECT_EQ(pending->atomLabel, "(No atom selected)");

    ASSERT_TRUE(inspectInAnalysisWindow(stack, LayerTypeId::VSA, weak, 9));
    EXPECT_EQ(dynamic_cast<ImGuiLayerVSA*>(stack.findByType(LayerTypeId::VSA).get())->selectedAtom, 9u);
    EXPECT_FALSE(inspectInAnalysisWindow(stack, LayerTypeId::CHN, weak, 9));  // not pointed at atoms
    EXPECT_FALSE(inspectInAnalysisWindow(stack, LayerTypeId::Navigator, weak, 9));
}

// A click on an atom points every open atom window at it without taking the focus, and
// leaves a closed one closed.
TEST(AnalysisWindowsTest, PointingReachesTheOpenWindowsOnly) {
    LayerStack stack(nullptr);
    auto structure = std::make_shared<Structure>(nullptr, 0);
    // Has to come before the pointing call, which is expected to skip closed windows.
    stack.findByType(LayerTypeId::VSA)->closed = true;
    pointAnalysisWindows(stack, structure, 5);
    auto* bvs = dynamic_cast<ImGuiLayerBVS*>(stack.findByType(LayerTypeId::BVS).get());
    auto* cshm = dynamic_cast<ImGuiLayerCShM*>(stack.findByType(LayerTypeId::CShM).get());
    ASSERT_TRUE(bvs && cshm);
    EXPECT_EQ(bvs->atom, 5u);
    EXPECT_EQ(bvs->structure.lock(), structure);
    EXPECT_EQ(cshm->atom, 5u);
    EXPECT_FALSE(bvs->focusRequested);
    EXPECT_FALSE(cshm->focusRequested);
    // Had the closed window been reached, this would read 5.
    EXPECT_EQ(dynamic_cast<ImGuiLayerVSA*>(stack.findByType(LayerTypeId::VSA).get())->selectedAtom, 0xFFFFFFFFu);
    EXPECT_EQ(stack.findPendingByType(LayerTypeId::VSA), nullptr);
}

}  // namespace
