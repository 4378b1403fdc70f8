/*
 * Runs the UI context without a real window or device, along with the pieces it relies on: the
 * layout file, the fonts, the cursor table, the draw data fingerprint and the render worker. Most
 * contexts here start from a throwaway program folder whose paths they are given. The tests share
 * process-wide state, namely the Vulkan CVars, so those that switch threaded recording off set it
 * to true again as their last step. Contexts that are initialized are shut down explicitly where
 * the test looks at what shutdown leaves behind.
 */
#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "platform/SafeFile.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/RenderWorker.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiFonts.h"

#include "ImGuiTestContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A program folder whose Fonts folder holds the named files copied from the built one.
struct ProgramFolder {
    // The folders must exist before the copies. fs::copy_file throws when a source font is
    // missing, so a wrong font name fails the test here and not later as an absent key. An empty
    // list gives a valid folder without fonts.
    explicit ProgramFolder(std::initializer_list<const char*> fonts) {
        fs::create_directories(fs::path(root.path().toStdString()) / "program" / "Fonts");
        fs::create_directories(fs::path(root.path().toStdString()) / "program" / "Config");
        fs::create_directories(fs::path(root.path().toStdString()) / "user");
        for (const char* font : fonts)
            fs::copy_file(fs::path(VX_PROGRAM_DIR) / "Fonts" / font, programDir() / "Fonts" / font);
        paths.initialize(programDir().string(), (fs::path(root.path().toStdString()) / "user").string());
    }
    fs::path programDir() const { return fs::path(root.path().toStdString()) / "program"; }

    // Removes the whole tree when it is destroyed, so the ProgramFolder has to outlive the
    // contexts that use its paths; the tests declare it before them.
    QTemporaryDir root;
    PathRegistry paths;
};

void defineVulkanCVars(bool threaded) {
    // Being a static local it is built on the first call only, and that has to come before setCVar
    // so that the name is already defined.
    static VulkanSettings settings; // defines the Vulkan CVars once
    SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(threaded));
}

} // namespace

TEST(UiContextTest, TheLayoutFileLivesInTheUsersConfigFolder) {
    ProgramFolder folder({});
    const std::string config = folder.paths.directory(DirectoryKind::Config, DirectoryLocation::User);
    // With an empty folder both sides of the next comparison would be plain "UI.ini", and it would
    // pass without proving anything.
    ASSERT_FALSE(config.empty());
    // The name is joined on without a separator, so the folder string has to end with its own.
    EXPECT_EQ(uiIniPath(folder.paths), config + "UI.ini");

    const PathRegistry empty;
    EXPECT_EQ(uiIniPath(empty), "UI.ini") << "an unknown folder leaves the working directory";
}

// The layout is read from the file at set-up and written back whole or not at all: a
// full disk leaves the file as it was.
TEST(UiContextTest, TheLayoutFileIsReadAndReplacedWhole) {
    defineVulkanCVars(false);
    ProgramFolder folder({});
    const std::string old = "[Window][Probe]\nPos=10,20\nSize=300,200\nCollapsed=0\n\n";
    const std::filesystem::path file = pathFromUtf8(uiIniPath(folder.paths));
    std::ofstream(file, std::ios::binary) << old;
    // Opens the file anew on each call, so it gives what is on disk at that moment; binary mode
    // keeps the newlines as written.
    const auto contents = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        UIContext ui(nullptr, nullptr, folder.paths);
        ASSERT_TRUE(ui.initialize());
        // No window called Probe is ever opened, so its settings can only have come from the file.
        // ImGui finds them by the hash of the name.
        ImGuiWindowSettings* probe = ImGui::FindWindowSettings(ImHashStr("Probe"));
        ASSERT_NE(probe, nullptr) << "read before the first frame";
        // Makes the layout in memory differ from the file. Without this, a successful write could
        // leave the same text and look like a failed one.
        probe->Size = ImVec2ih(400, 250);
        // Has to be in force before shutdown, which is expected to write the layout. It ends with
        // this block, so the second context below can write again.
        Platform::ScopedFileSpaceLimit full(0);
        ui.shutdown();
    }
    EXPECT_EQ(contents(), old);
    {
        // Starts from the untouched file, so it reads 300,200 again and makes the same change,
        // this time with room to write it.
        UIContext ui(nullptr, nullptr, folder.paths);
        ASSERT_TRUE(ui.initialize());
        ImGui::FindWindowSettings(ImHashStr("Probe"))->Size = ImVec2ih(400, 250);
        ui.shutdown();
    }
    // Looks for the section's start only, since ImGui may add further lines and sections of its
    // own.
    EXPECT_NE(contents().find("[Window][Probe]\nPos=10,20\nSize=400,250"), std::string::npos) << contents();
    defineVulkanCVars(true);
}

TEST(UiContextTest, WithoutThreadedRecordingNoWorkerRunsAndItCountsAsStopped) {
    defineVulkanCVars(false);
    ProgramFolder folder({});
    UIContext ui(nullptr, nullptr, folder.paths);
    // Holds straight after construction; initialize() is not called here.
    EXPECT_FALSE(ui.renderWorker().threaded());
    EXPECT_TRUE(ui.renderWorker().stopped());
    defineVulkanCVars(true);
}

TEST(UiContextTest, TheDrawDataFingerprintChangesWithThePictureOnly) {
    uitest::ImGuiTestContext ui;
    std::string text = "Quartz";
    const auto draw = [&] {
        uitest::ImGuiTestContext::inWindow("Window", ImVec2(10, 10), ImVec2(300, 200),
                                           [&] { ImGui::TextUnformatted(text.c_str()); });
    };
    // The first frame creates the window. Taking the value after the second keeps start-up
    // differences out of the comparison.
    ui.frame(draw);
    ui.frame(draw);
    const std::size_t first = drawDataFingerprint(*ImGui::GetDrawData());
    // ImGui builds its draw lists anew in each frame, so an equal value here means that rebuilding
    // alone does not count as a change.
    ui.frame(draw);
    EXPECT_EQ(drawDataFingerprint(*ImGui::GetDrawData()), first) << "the same picture";
    // Six letters like "Quartz", so the number of glyphs stays the same and the fingerprint has to
    // notice the glyphs themselves.
    text = "Rutile";
    ui.frame(draw);
    EXPECT_NE(drawDataFingerprint(*ImGui::GetDrawData()), first) << "another text";
}

TEST(RenderWorkerTest, RunsEachHandedStepAndStopsOnRequest) {
    // Atomic because the step counts on the worker's thread while the test reads on its own.
    std::atomic<int> steps{0};
    RenderWorker worker(true, [&steps] { ++steps; });
    EXPECT_FALSE(worker.stopped());
    for (int i = 0; i < 3; ++i) {
        worker.start();
        // Each start is paired with a wait before the next one, so three rounds have to give
        // exactly three steps.
        worker.wait();
    }
    EXPECT_EQ(steps.load(), 3);
    worker.stop();
    EXPECT_TRUE(worker.stopped());
    worker.wait(); // returns at once once stopped
}

TEST(RenderWorkerTest, WithoutAThreadTheStepRunsOnTheCaller) {
    // A plain int is enough, as the step runs on the calling thread. By the time wait() returns it
    // has run once, and the worker counts as stopped without a call to stop().
    int steps = 0;
    RenderWorker worker(false, [&steps] { ++steps; });
    worker.start();
    worker.wait();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(worker.stopped());
}

TEST(UiContextTest, CursorShapesAreMappedByName) {
    struct Case {
        const char* name;
        int imguiCursor;
        Qt::CursorShape shape;
    };
    // ImGui's None is -1, so the mapping has to cope with a negative index as well as with one
    // beyond its table. Unknown numbers fall back to the arrow, while 12 and 13 are extra shapes
    // that ImGui has no names for.
    const Case cases[] = {
        {"none", ImGuiMouseCursor_None, Qt::BlankCursor},
        {"arrow", ImGuiMouseCursor_Arrow, Qt::ArrowCursor},
        {"text input", ImGuiMouseCursor_TextInput, Qt::IBeamCursor},
        {"resize all", ImGuiMouseCursor_ResizeAll, Qt::SizeAllCursor},
        {"resize NS", ImGuiMouseCursor_ResizeNS, Qt::SizeVerCursor},
        {"resize EW", ImGuiMouseCursor_ResizeEW, Qt::SizeHorCursor},
        {"resize NESW", ImGuiMouseCursor_ResizeNESW, Qt::SizeBDiagCursor},
        {"resize NWSE", ImGuiMouseCursor_ResizeNWSE, Qt::SizeFDiagCursor},
        {"hand", ImGuiMouseCursor_Hand, Qt::PointingHandCursor},
        {"not allowed is 8 in this ImGui", ImGuiMouseCursor_NotAllowed, Qt::ForbiddenCursor},
        {"9 is no cursor here", 9, Qt::ArrowCursor},
        {"11", 11, Qt::ArrowCursor},
        {"our open hand", 12, Qt::OpenHandCursor},
        {"our closed hand", 13, Qt::ClosedHandCursor},
        {"beyond the table", 99, Qt::ArrowCursor},
    };
    for (const Case& c : cases) EXPECT_EQ(cursorShapeForImGuiCursor(c.imguiCursor, false), c.shape) << c.name;
    // The second argument overrides the shape: when ImGui draws the pointer itself, Qt's is
    // hidden, or two would show.
    EXPECT_EQ(cursorShapeForImGuiCursor(ImGuiMouseCursor_Hand, true), Qt::BlankCursor) << "ImGui draws it";
}

TEST(UiContextTest, AHeadlessContextLoadsItsFontsAndDrawsTheLayers) {
    defineVulkanCVars(false);
    ProgramFolder folder({"Roboto-Regular.ttf", "ForkAwesome.ttf", "RobotoMono-Regular.ttf", "Roboto-Bold.ttf",
                          "MaterialIcons-Regular.ttf"});
    UIContext ui(nullptr, nullptr, folder.paths);
    ASSERT_TRUE(ui.initialize());
    // Five font files give four keys, because the ForkAwesome glyphs are merged into another font
    // and get no key of their own.
    for (std::uint8_t key = 0; key < 4; ++key) {
        ImFont* font = ui.fonts().font(static_cast<UiFontKey>(key));
        ASSERT_NE(font, nullptr) << int(key);
        EXPECT_FLOAT_EQ(font->FontSize, 16.0f);
    }
    EXPECT_NE(ui.fonts().font(UiFontKey::Regular)->FindGlyphNoFallback(0xF005), nullptr) << "icons merged";
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);

    // ImGui needs a display size before a frame can begin, and there is no window here to supply
    // one.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    // A null name stops ImGui from reading or saving a layout file by itself during the frames.
    ImGui::GetIO().IniFilename = nullptr;
    for (int i = 0; i < 2; ++i) {
        ui.beginFrame();
        ui.renderOnThisThread();
    }
    // ImGui takes the window's ID from the part that starts at "###", so the visible title before
    // it does not affect the lookup.
    EXPECT_TRUE(ImGui::FindWindowByName("Inspector###Inspector"));
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    ui.shutdown();
    // The context is gone after shutdown, so the checks on windows and draw data have to come
    // before it.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    defineVulkanCVars(true);
}

TEST(UiContextTest, AMissingFontLeavesOnlyItsKeyAbsent) {
    defineVulkanCVars(false);
    ProgramFolder folder({"Roboto-Regular.ttf", "ForkAwesome.ttf", "RobotoMono-Regular.ttf", "Roboto-Bold.ttf"});
    UIContext ui(nullptr, nullptr, folder.paths);
    ASSERT_TRUE(ui.initialize());
    // One absent file does not make initialize() fail; its key gives null and the callers have to
    // allow for that.
    EXPECT_EQ(ui.fonts().font(UiFontKey::Icons), nullptr);
    for (UiFontKey key : {UiFontKey::Regular, UiFontKey::Monospace, UiFontKey::Bold})
        EXPECT_NE(ui.fonts().font(key), nullptr);
    ASSERT_NE(ui.fonts().font(UiFontKey::Bold), nullptr);
    EXPECT_NE(ui.fonts().font(UiFontKey::Bold)->FindGlyphNoFallback(0x03B1), nullptr)
        << "the bold row labels draw Greek letters such as the cell's angles";

    // Pushing the missing key keeps the current font; a size draws the text that high.
    ImGui::GetIO().DisplaySize = ImVec2(640, 480);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::NewFrame();
    ImGui::Begin("fonts");
    ImFont* before = ImGui::GetFont();
    // Pushing an absent key still counts as a push. That is why three pops follow the three pushes
    // below; leaving one out would unbalance the font stack.
    pushUiFont(UiFontKey::Icons);
    EXPECT_EQ(ImGui::GetFont(), before);
    pushUiFont(UiFontKey::Bold, 24.0f);
    EXPECT_EQ(ImGui::GetFont(), ui.fonts().font(UiFontKey::Bold));
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 24.0f);
    // A push without a size goes back to the font's own 16 and does not inherit the 24 of the push
    // around it.
    pushUiFont(UiFontKey::Monospace);
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 16.0f);
    popUiFont();
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 24.0f) << "the outer push's size comes back";
    popUiFont();
    popUiFont();
    EXPECT_EQ(ImGui::GetFont(), before);
    ImGui::End();
    ImGui::Render();
    defineVulkanCVars(true);
}

TEST(UiContextTest, FontPixelSizesRoundHalvesAwayFromZero) {
    EXPECT_EQ(uiFontPixelSize(1.0f, 16.0f), 16);
    EXPECT_EQ(uiFontPixelSize(1.5f, 16.0f), 24);
    // This case tells the rounding rules apart: 1.25 * 18 is exactly 22.5, which gives 23 here but
    // 22 when halves go to the even number. The 7.5 below gives 8 under both rules.
    EXPECT_EQ(uiFontPixelSize(1.25f, 18.0f), 23); // 22.5
    EXPECT_EQ(uiFontPixelSize(0.75f, 10.0f), 8);  // 7.5
}

TEST(UiContextTest, BuiltInImagesAreCompiledIn) {
    // Qt keeps referring to argc and argv for as long as the application object lives, which is
    // longer than this test, so they are static.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Must be set before the application is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A process can have only one application object, so one made by an earlier test is used
    // again.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    for (const char* path : {":/app/applogo.png", ":/app/appicon.png"}) {
        const QImage image(QString::fromUtf8(path));
        EXPECT_FALSE(image.isNull()) << path;
    }
    defineVulkanCVars(false);
    ProgramFolder folder({});
    UIContext ui(nullptr, nullptr, folder.paths);
    // The files decode through Qt above, yet this context was never initialized and has no
    // textures: the ratio falls back to 1 and the ID is null.
    EXPECT_EQ(ui.imageAspectRatio(BuiltInImageId::Logo), 1.0f) << "not loaded without a device";
    EXPECT_EQ(ui.imageTextureId(BuiltInImageId::Icon), nullptr);
    defineVulkanCVars(true);
}
