/*
 * Exports single pictures and numbered sequences through the bus, then checks the files, the
 * notifications and the state in which the structure, the camera and the renderer are left. Single
 * pictures and directly triggered frames are handled within the trigger call, while a run queues
 * its frames, and they are handled when the test flushes the bus. The cancel and failure tests use
 * that gap to stop a run at a chosen frame. The sequence tests share helpers that build settings
 * first and derive the frame count from them, so the count has to follow any change of duration.
 */
#include "listeners/gpu/ListenerViewFixture.h"

#include "listeners/ImageExportListeners.h"

#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "io/native/PngContainer.h"
#include "platform/SmallFileSystem.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/components/Tags.h"
#include "ui/export/ExportRules.h"
#include "ui/export/ImageCrop.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/export/ImageSequenceRun.h"
#include "ui/export/RenderImageWindow.h"
#include "ui/export/SequenceFrameWriter.h"
#include "vulkan/AlphaBuffer.h"
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <vector>

namespace {

constexpr std::int32_t kViewSizeForWindow = static_cast<std::int32_t>(renderertest::kViewSize);

// Three atoms in one view.
class ImageExportListenersTest : public listenertest::ListenerViewTest {
protected:
    // The fixture calls this before it takes the registry lock and before the first frame. With
    // the fixture's own atom it makes the three atoms that the embedding test counts.
    void addToStructure(Structure& s) override {
        s.atomManager.create(8, {1.5f, 0.0f, 0.0f}, "O2");
        s.atomManager.create(1, {0.0f, 1.2f, 0.0f}, "H1");
    }

    // Gives an empty string while there are no notifications, so a comparison with an expected
    // text fails instead of reading the back of an empty vector.
    std::string lastNotification() const {
        const std::vector<Notification> all = ui->notifications().notifications();
        return all.empty() ? std::string() : all.back().text;
    }

    WriteImageFileEvent writeRequest(const std::string& path, std::int32_t width, std::int32_t height) const {
        WriteImageFileEvent event;
        event.structure = structure;
        event.filePath = path;
        event.options.width = width;
        event.options.height = height;
        // Choice 1 writes the picture alone. Tests that want the document inside the PNG set 0
        // afterwards.
        event.options.embedChoice = 1;
        return event;
    }

    std::size_t atomCount(Structure& s) const {
        const auto* atoms = s.registry.find<Scene::AtomComponent>();
        // A registry without storage for atoms counts as zero atoms.
        return atoms ? atoms->size() : 0;
    }

    // Each test gets its own fixture object and so its own folder, which is removed with it. File
    // names may therefore repeat between tests.
    QTemporaryDir folder;
};

// A file that cannot be opened gives an empty vector, not an error. Two missing files compare
// equal, so a caller that compares contents has to check for emptiness as well.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ImageExportListenersTest, WritesImageFiles) {
    struct Case {
        const char* name;
        const char* file;
        std::int32_t colorDepth16;
        std::int32_t background;
        const char* notification;
        std::uint8_t pngBitDepth; // 0: no PNG expected
    };
    const Case cases[] = {
        {"8-bit PNG at the requested size", "eight.png", 0, 0, "Image was successfully written to file.", 8},
        {"16-bit PNG at colour depth 1", "sixteen.png", 1, 0, "Image was successfully written to file.", 16},
        {"transparent background", "clear.png", 1, 2, "Image was successfully written to file.", 16},
        {"an extension Qt cannot write", "picture.notanimage", 0, 0, "The image file could not be written.", 0},
    };
    for (const Case& c : cases) {
        const std::string path = folder.filePath(c.file).toStdString();
        // The sides differ so that swapped width and height would show in the size check.
        WriteImageFileEvent event = writeRequest(path, 96, 80);
        event.options.colorDepth16 = c.colorDepth16;
        event.options.background = c.background;
        services->bus.trigger(event);
        EXPECT_EQ(lastNotification(), c.notification) << c.name;
        // A case with bit depth 0 expects no file at all, so there is nothing to parse after this
        // check.
        if (!c.pngBitDepth) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
            continue;
        }
        const std::vector<std::uint8_t> bytes = fileBytes(path);
        // The bit depth follows the 8-byte signature, the 4-byte chunk length, the 4-byte chunk
        // type and two 4-byte sides: 8 + 4 + 4 + 4 + 4 = 24. Reading index 24 needs at least 25
        // bytes.
        ASSERT_GT(bytes.size(), 25u) << c.name;
        EXPECT_EQ(bytes[24], c.pngBitDepth) << c.name; // IHDR bit depth
        const QImage image(QString::fromStdString(path));
        EXPECT_EQ(image.size(), QSize(96, 80)) << c.name;
        const int cornerAlpha = image.pixelColor(0, 0).alpha();
        // Background 2 leaves the corner fully transparent; the other backgrounds have to come out
        // opaque there.
        EXPECT_EQ(cornerAlpha, c.background == 2 ? 0 : 255) << c.name;
    }
}

TEST_F(ImageExportListenersTest, EmbedsTheDocumentInPngOnly) {
    const std::string path = folder.filePath("with-document.png").toStdString();
    WriteImageFileEvent event = writeRequest(path, 80, 64);
    event.options.embedChoice = 0;
    services->bus.trigger(event);
    EXPECT_EQ(lastNotification(), "Image was successfully written to file.");

    StructureList reopened;
    // The shared pointer keeps the file object alive while the loader fills its list of open
    // structures.
    const std::shared_ptr<StructureFile> file = reopened.addFile().lock();
    FormatRegistry registry(false);
    LoadResult result;
    loadStructureFile(result, registry, *file->openStructures, path, {}, 0, false);
    ASSERT_EQ(result.status, LoadStatus::Ok) << result.errorText;
    ASSERT_EQ(result.structures.size(), 1u);
    EXPECT_EQ(atomCount(*result.structures.front().lock()), atomCount(*structure));
    // The comparison above would also hold for two empty structures, so the count itself is
    // pinned: the fixture's atom and the two added here.
    EXPECT_EQ(atomCount(*structure), 3u);

    // "No" writes the picture alone.
    const std::string plain = folder.filePath("without-document.png").toStdString();
    services->bus.trigger(writeRequest(plain, 80, 64));
    std::ifstream in(plain, std::ios::binary);
    EXPECT_FALSE(scanPngChunks(in).hasDocument);
}

// An export over a PNG document on a disk that filled up since: the error, the old
// document byte for byte (it still opens), no half-written file, and the structure's
// changes still unsaved.
TEST_F(ImageExportListenersTest, AnExportOntoAFullDiskKeepsThePngDocumentItWouldReplace) {
    // The disk holds 1 MiB, enough for the first export to succeed before the test fills the rest.
    testfs::SmallFileSystem disk(std::filesystem::path(folder.path().toStdString()) / "disk", 1024 * 1024);
    VX_REQUIRE_SMALL_FILE_SYSTEM(disk);
    const std::string path = (disk.path() / "document.png").string();
    WriteImageFileEvent event = writeRequest(path, 160, 120);
    event.options.embedChoice = 0;
    services->bus.trigger(event);
    ASSERT_EQ(lastNotification(), "Image was successfully written to file.");
    const std::vector<std::uint8_t> before = fileBytes(path);
    // The disk is filled only now because the document to be protected has to be written first.
    // Its bytes were read before this point as the reference.
    disk.fill();
    // Set after the successful export, so that the value read at the end can be changed only by
    // the two failing ones.
    structure->sceneContext()->modified = 1;
    for (const std::int32_t embed : {0, 1}) {
        SCOPED_TRACE(embed == 0 ? "with the document" : "the picture alone");
        event.options.embedChoice = embed;
        event.options.background = 3; // another picture than the one on disk
        services->bus.trigger(event);
        EXPECT_EQ(lastNotification(), "The image file could not be written.");
        EXPECT_EQ(fileBytes(path), before);
        // The document is the only entry expected. A leftover partial or temporary file would make
        // it two.
        EXPECT_EQ(disk.entries(), 1u);
    }
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    EXPECT_TRUE(anyFileUnsaved(structures)) << "leaving asks";
    disk.release();
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(scanPngChunks(in).hasDocument);
}

TEST_F(ImageExportListenersTest, ClosesTheRenderWindowOnlyForItsPath) {
    auto window = std::make_unique<ImGuiLayerRenderImage>(&ui->layerStack(), structure, std::string(), false);
    // The push moves ownership to the layer stack, so the plain pointer is taken first. It stays
    // usable while the stack keeps the layer, and the test still reads it after the layer has been
    // marked closed.
    ImGuiLayerRenderImage* layer = window.get();
    ASSERT_TRUE(ui->layerStack().push(std::move(window)));
    layer->initializeSettings(*structure, kViewSizeForWindow, kViewSizeForWindow);
    EXPECT_EQ(layer->settings.width, kViewSizeForWindow);
    layer->settings.outputPath = folder.filePath("window.png").toStdString();
    layer->settings.fixedAspect = true;

    // This request is the window's own apart from the path, so the path alone decides whether the
    // window closes.
    WriteImageFileEvent elsewhere = layer->makeRequest();
    elsewhere.filePath = folder.filePath("other.png").toStdString();
    services->bus.trigger(elsewhere);
    EXPECT_FALSE(layer->closed);
    services->bus.trigger(layer->makeRequest());
    EXPECT_TRUE(layer->closed);
    // The renderer remembered the export; the aspect lock came from the request.
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(structure->sceneContext()->imageWidth, static_cast<std::uint32_t>(kViewSizeForWindow));
    EXPECT_EQ(structure->sceneContext()->imageAspect, 1u);
}

ExportRules::SequenceSettings fullTurn(const QString& folder) {
    ExportRules::SequenceSettings s;
    s.outputFolder = folder.toStdString();
    s.prefix = "Turn_";
    s.width = 64;
    s.height = 64;
    s.speedMode = 1; // 6 s at 60 fps
    // Computed last because it depends on the timing: 6 s at 60 frames per second give 360 steps.
    s.frameCount = ExportRules::sequenceFrameCount(s);
    return s;
}

TEST_F(ImageExportListenersTest, FullTurnWritesFramesZeroToN) {
    ExportRules::SequenceSettings s = fullTurn(folder.path());
    ASSERT_EQ(s.frameCount, 360);
    const std::size_t notificationsBefore = ui->notifications().notifications().size();
    // The bound is inclusive. The count is a number of steps, so 360 steps have 361 positions,
    // numbered 0 to 360, and as many files.
    for (std::int32_t i = 0; i <= s.frameCount; ++i) {
        RenderImageSequenceEvent event;
        event.structure = structure;
        event.settings = s;
        event.settings.frameIndex = i;
        event.exportImages = 1;
        services->bus.trigger(event);
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path().toStdString())) {
        EXPECT_EQ(entry.path().parent_path(), std::filesystem::path(folder.path().toStdString()));
        ++files;
    }
    EXPECT_EQ(files, 361u);
    // The file name puts its own underscore and a five-digit index after the prefix, so the prefix
    // "Turn_" leads to two underscores in a row.
    EXPECT_TRUE(std::filesystem::exists(folder.filePath("Turn__00000.png").toStdString()));
    EXPECT_TRUE(std::filesystem::exists(folder.filePath("Turn__00360.png").toStdString()));
    // A frame that is written adds no notification; otherwise this run would have added hundreds.
    EXPECT_EQ(ui->notifications().notifications().size(), notificationsBefore);
}

// A new dialog's files are "Sequence_…" whatever the structure and its view are called;
// a prefix the structure stored from its last run comes back.
TEST_F(ImageExportListenersTest, DialogPrefixIsSequenceOrTheStoredOne) {
    {
        std::unique_lock lock(structure->registryMutex);
        // The tag holds a slash and a space, so a prefix derived from it would differ visibly from
        // the fixed one. The lock is released before the dialog reads the structure.
        structure->sceneContext()->tag = "a/b c";
    }
    CameraHandle(structure.get(), binding->camera).setName("View 1");
    ImGuiLayerRenderImageSequence dialog(&ui->layerStack(), structure, {}, ImGuiLayerRenderImageSequence::kModeNormal);
    dialog.prepare();
    EXPECT_EQ(dialog.settings.prefix, "Sequence_");
    EXPECT_EQ(dialog.settings.width, static_cast<std::int32_t>(renderertest::kViewSize));
    EXPECT_TRUE(dialog.settings.savedAxesVisible);
    EXPECT_STREQ(ImGuiLayerRenderImageSequence::kLockTooltip,
                 "Lock the proportions to prevent the structure from being distorted.");

    ExportRules::SequenceSettings stored;
    stored.prefix = "Turn_";
    {
        std::unique_lock lock(structure->registryMutex);
        // The registry's context keeps one value per type, so putting settings there has the
        // effect of an earlier run that stored them.
        structure->registry.ctx().insertOrAssign<ExportRules::SequenceSettings>(ExportRules::SequenceSettings(stored));
    }
    ImGuiLayerRenderImageSequence again(&ui->layerStack(), structure, {}, ImGuiLayerRenderImageSequence::kModeNormal);
    again.prepare();
    EXPECT_EQ(again.settings.prefix, "Turn_");
}

TEST_F(ImageExportListenersTest, CancelRestoresCameraBackgroundAndAxes) {
    ExportRules::SequenceSettings s = fullTurn(folder.path());
    // These two options hide the axes and turn the background white. Both differ from how the view
    // starts, so the checks at the end can tell a restored scene from an untouched one.
    s.axes = 1;
    s.background = 3;
    {
        std::shared_lock lock(structure->registryMutex);
        const Scene::SceneContext& scene = *structure->sceneContext();
        // The saved fields carry the state that the cancel has to put back. They are copied before
        // any frame is handled, because the frames overwrite the scene's own values.
        s.savedBackgroundType = scene.backgroundType;
        s.savedBackgroundColors = {scene.backgroundColorA, scene.backgroundColorB};
        s.savedAxesVisible = (scene.visibility & Scene::ShowAxes) != 0;
    }
    CameraHandle camera(structure.get(), binding->camera);
    const Scene::Mat4f startRotation = camera.rotationMatrix();
    const Scene::Vec3f startPosition = camera.position();

    ImGuiLayerRenderImageSequence dialog(&ui->layerStack(), structure, s, ImGuiLayerRenderImageSequence::kModeNormal);
    dialog.startRun(true);
    // This layer stays pending to the end of the test and is one of the two counted after the
    // cancel; the other is the dialog that comes back.
    ASSERT_EQ(ui->layerStack().pendingCount(), 1u);
    // The test owns this run and does not push it, so it decides itself when frames are requested,
    // delivered and cancelled.
    auto run = std::make_unique<ImGuiLayerExportImageSequence>(&ui->layerStack(), structure, s, true);
    // Ninety of the 361 frames are only queued here. The flush below handles them together and
    // leaves the camera well away from its start.
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(run->requestNextFrame());
    services->bus.flush(); // the frames move the camera and write
    ASSERT_TRUE(run->requestNextFrame()); // queued, then cancelled before delivery
    // Without a camera that has really moved, the comparison after the cancel would prove nothing.
    EXPECT_NE(camera.rotationMatrix(), startRotation);
    {
        std::shared_lock lock(structure->registryMutex);
        EXPECT_EQ(structure->sceneContext()->visibility & Scene::ShowAxes, 0u);
        EXPECT_EQ(structure->sceneContext()->backgroundColorA[0], 1.0f);
    }

    run->abort(false);
    // The request queued after the flush has to be gone. Delivered later, it would move the camera
    // again after it had been put back.
    EXPECT_EQ(services->bus.queued<RenderImageSequenceEvent>(), 0u);
    EXPECT_TRUE(run->closed);
    EXPECT_EQ(lastNotification(), "The export of the image sequence was aborted by the user.");
    const Scene::Mat4f after = camera.rotationMatrix();
    // The restored values are compared with a tolerance because they are floats that may have gone
    // through conversions; the position gets the wider one.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(after[i], startRotation[i], 1e-5f) << i;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(camera.position()[i], startPosition[i], 1e-4f) << i;
    std::shared_lock lock(structure->registryMutex);
    EXPECT_NE(structure->sceneContext()->visibility & Scene::ShowAxes, 0u);
    EXPECT_FLOAT_EQ(structure->sceneContext()->backgroundColorA[0], 0.2f);
    EXPECT_EQ(renderer->offscreen().alphaBufferEnlarged(), false);
    // The dialog comes back, after the cancel, with these settings.
    EXPECT_EQ(ui->layerStack().pendingCount(), 2u);
}

TEST_F(ImageExportListenersTest, CropsToTheContentOnSingleColourBackgrounds) {
    struct Case {
        const char* name;
        std::int32_t background;
        std::uint8_t sceneStyle; // the structure's own background: 0 one colour, 1 a gradient
        bool cropped;
    };
    const Case cases[] = {
        {"the structure's one colour", 0, 0, true},
        {"black", 1, 0, true},
        {"transparent", 2, 0, true},
        {"white over a gradient", 3, 1, true},
        {"the structure's gradient stays whole", 0, 1, false},
    };
    for (const Case& c : cases) {
        {
            std::unique_lock lock(structure->registryMutex);
            Scene::SceneContext* scene = structure->sceneContext();
            scene->backgroundType = c.sceneStyle;
            // A gradient needs two different colours. For the one-colour style the second is set
            // back to the first, which also undoes what a gradient case left behind.
            scene->backgroundColorB = c.sceneStyle ? Scene::Color{0.9f, 0.1f, 0.1f, 1.0f} : scene->backgroundColorA;
        }
        // The view is drawn between exports, as in the program, with its lists committed.
        QThreadPool::globalInstance()->waitForDone();
        // The scene was changed directly, so a redraw is forced to make the view show the new
        // background before the export.
        binding->forceRedraw = 1;
        ASSERT_TRUE(frame()) << c.name;
        const std::string wholePath = folder.filePath(QStringLiteral("whole.png")).toStdString();
        const std::string cutPath = folder.filePath(QStringLiteral("cut.png")).toStdString();
        WriteImageFileEvent whole = writeRequest(wholePath, 160, 120);
        whole.options.background = c.background;
        services->bus.trigger(whole);
        // The second request is a copy of the first and differs only in its path and the crop
        // option, so any difference between the two pictures comes from cropping.
        WriteImageFileEvent cut = whole;
        cut.filePath = cutPath;
        cut.options.crop = 1;
        services->bus.trigger(cut);
        EXPECT_EQ(lastNotification(), "Image was successfully written to file.") << c.name;
        const QImage full(QString::fromStdString(wholePath));
        const QImage trimmed(QString::fromStdString(cutPath));
        ASSERT_EQ(full.size(), QSize(160, 120)) << c.name;
        if (!c.cropped) {
            // With a gradient behind the atoms the crop request changes nothing, so the two
            // pictures have to match pixel for pixel.
            EXPECT_EQ(trimmed, full) << c.name;
            continue;
        }
        // The atoms sit in the middle of the view: the cut is smaller on both sides and
        // shows exactly the rendered pixels under the content's rectangle.
        const QRect bounds = contentBounds(full, c.background == 2);
        // The rectangle comes from the uncropped export, so the cut is held against pixels that
        // were not cropped. An empty rectangle would make the size checks below meaningless.
        ASSERT_FALSE(bounds.isEmpty()) << c.name;
        EXPECT_LT(bounds.width(), 160) << c.name;
        EXPECT_LT(bounds.height(), 120) << c.name;
        EXPECT_EQ(trimmed.size(), bounds.size()) << c.name;
        EXPECT_EQ(trimmed, full.copy(bounds)) << c.name;
    }
}

ExportRules::SequenceSettings shortTurn(const QString& folder, std::int32_t format) {
    ExportRules::SequenceSettings s = fullTurn(folder);
    s.totalSeconds = 0.25f; // 15 steps, 16 files
    s.format = format;
    // The settings arrive with the count of the long turn, 360. It is derived again for the
    // shorter time: 0.25 s at 60 frames per second give 15.
    s.frameCount = ExportRules::sequenceFrameCount(s);
    return s;
}

// With writing off, the event still places the camera for its frame, which lets a test render that
// position itself. The index goes into the event's copy, so the caller's settings can be reused
// for the next frame.
RenderImageSequenceEvent frameEvent(const std::shared_ptr<Structure>& structure, const ExportRules::SequenceSettings& s,
                                    std::int32_t frame, bool write) {
    RenderImageSequenceEvent event;
    event.structure = structure;
    event.settings = s;
    event.settings.frameIndex = frame;
    event.exportImages = write ? 1 : 0;
    return event;
}

TEST_F(ImageExportListenersTest, FramesEncodedOnThePoolMatchTheSerialPath) {
    struct Case {
        const char* name;
        std::int32_t format;
    };
    const Case cases[] = {{"PNG", 0}, {"JPEG", 1}, {"BMP", 2}};
    for (const Case& c : cases) {
        QTemporaryDir pooled, serial;
        const ExportRules::SequenceSettings s = shortTurn(pooled.path(), c.format);
        ASSERT_EQ(s.frameCount, 15) << c.name;
        // This first pass lets the listener render and write the files. The second pass below uses
        // the same settings except for the folder.
        for (std::int32_t i = 0; i <= s.frameCount; ++i) services->bus.trigger(frameEvent(structure, s, i, true));
        // The serial path: the same camera placed without writing, rendered, then encoded here.
        ExportRules::SequenceSettings t = s;
        t.outputFolder = serial.path().toStdString();
        for (std::int32_t i = 0; i <= t.frameCount; ++i) {
            services->bus.trigger(frameEvent(structure, t, i, false));
            ExportRequest request;
            request.width = request.height = 64;
            request.structure = structure;
            request.frameIndex = static_cast<std::uint32_t>(i);
            request.lastFrameIndex = static_cast<std::uint32_t>(t.frameCount);
            // Rendered directly after the frame was placed and before the next event moves the
            // camera, so that both passes see the same position.
            const ExportResult result = renderer->offscreen().renderToImage(request);
            ASSERT_EQ(result.status, ExportSucceeded) << c.name;
            const std::string path = ExportRules::sequenceFramePath(t, i).string();
            ASSERT_TRUE(encodeImageFile(result.image, QString::fromStdString(path))) << c.name << " " << i;
        }
        for (std::int32_t i = 0; i <= s.frameCount; ++i) {
            const std::vector<std::uint8_t> a = fileBytes(ExportRules::sequenceFramePath(s, i).string());
            const std::vector<std::uint8_t> b = fileBytes(ExportRules::sequenceFramePath(t, i).string());
            // Checked on its own because a file missing on both sides would read as two empty
            // vectors, and these compare equal.
            EXPECT_FALSE(a.empty()) << c.name << " frame " << i;
            EXPECT_EQ(a, b) << c.name << " frame " << i;
        }
    }
}

TEST_F(ImageExportListenersTest, FailedFrameWriteStopsTheRun) {
    struct Case {
        const char* name;
        // A folder with the frame's name makes writing that file fail while its neighbours can
        // still be written. With frame 3 blocked, frames 0, 1 and 2 remain, which makes 3 files.
        std::int32_t blocked;    // the frame whose file name is taken by a folder
        std::int32_t filesLeft;  // frames written before the run stopped
    };
    const Case cases[] = {
        {"the first frame", 0, 0},
        {"a middle frame", 3, 3},
        {"the last frame, waited for at the end", 15, 15},
    };
    for (const Case& c : cases) {
        QTemporaryDir out;
        const ExportRules::SequenceSettings s = shortTurn(out.path(), 0);
        std::filesystem::create_directory(ExportRules::sequenceFramePath(s, c.blocked));
        CameraHandle camera(structure.get(), binding->camera);
        const Scene::Mat4f startRotation = camera.rotationMatrix();
        auto owned = std::make_unique<ImGuiLayerExportImageSequence>(&ui->layerStack(), structure, s, true);
        // The stack owns the run after the push. This pointer is valid until the closed layers are
        // removed at the end of the case and must not be used after that.
        ImGuiLayerExportImageSequence* run = owned.get();
        ASSERT_TRUE(ui->layerStack().push(std::move(owned)));
        const std::size_t before = ui->notifications().notifications().size();
        // The bus delivers each request the run queues, until the run closes.
        while (!run->closed) {
            // False means that no frame is left to request. The run then has to be finished
            // explicitly, and that is where a failure of the last frame, number 15, can still come
            // to light.
            if (!run->requestNextFrame()) {
                run->finish();
                break;
            }
            // Flushing after each request handles one frame at a time, so a failure can close the
            // run before many more frames are queued.
            services->bus.flush();
        }
        EXPECT_TRUE(run->closed) << c.name;
        const std::vector<Notification> all = ui->notifications().notifications();
        // However many frames the run had, its failure is reported once.
        ASSERT_EQ(all.size(), before + 1) << c.name;
        EXPECT_EQ(all.back().text, "The image file could not be written.") << c.name;
        EXPECT_EQ(all.back().title, "Export Image Sequence") << c.name;
        std::int32_t files = 0;
        // Only regular files count, because the blocking folder sits in the same directory.
        for (const auto& entry : std::filesystem::directory_iterator(out.path().toStdString()))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.filesLeft) << c.name;
        const Scene::Mat4f after = camera.rotationMatrix();
        // A run that fails has to put the camera back just like one that is cancelled. The next
        // case also takes its start rotation from here.
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(after[i], startRotation[i], 1e-5f) << c.name << " " << i;
        // Destroys this case's run, so that the next case starts without it on the stack.
        ui->layerStack().removeClosed();
    }
}

// The renderer reports that the GPU's memory limit cut the transparency buffer short; the
// export still writes its file, and the interface shows the report as an error notification.
TEST_F(ImageExportListenersTest, TransparencyBufferCutShortByTheGpuIsNotified) {
    AlphaBuffer& alpha = renderer->alphaBuffer();
    alpha.destroy();
    // The buffer is made anew at 32 MiB so that the test does not depend on the size it had
    // before.
    ASSERT_TRUE(alpha.create(32));
    ASSERT_TRUE(renderer->ensureAlphaCounter());
    const std::uint32_t savedMax = alpha.maxSizeMiB;
    // The cap lies between the 32 MiB the buffer has and the roughly 70 MiB the export needs, so
    // growing cannot satisfy the request.
    alpha.maxSizeMiB = 48;
    {
        // 64 x 64 view pixels with 4000 transparent nodes: 1024 x 1024 needs about 70 MiB.
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->frameInfo = {64, 64, 1, 4000};
    }
    const std::string path = folder.filePath("limit.png").toStdString();
    services->bus.trigger(writeRequest(path, 1024, 1024));
    // The cap is put back before the next ASSERT, which would leave the function on failure and
    // skip this step.
    alpha.maxSizeMiB = savedMax;
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::vector<Notification> all = ui->notifications().notifications();
    // The whole list is searched because the report is not the last entry: the export goes on and
    // adds its success message after it.
    const auto limit = std::find_if(all.begin(), all.end(), [](const Notification& n) {
        return n.text == "Transparency buffer: GPU memory limit reached. This may cause rendering artifacts on "
                         "transparent objects.";
    });
    ASSERT_NE(limit, all.end());
    EXPECT_EQ(limit->kind, kNotificationError);
    EXPECT_TRUE(limit->title.empty());
    EXPECT_EQ(lastNotification(), "Image was successfully written to file.");
}

TEST_F(ImageExportListenersTest, CancelRestoresAnEnlargedTransparencyBuffer) {
    // A small buffer, so that the export can grow it within the device's limit.
    AlphaBuffer& alpha = renderer->alphaBuffer();
    alpha.destroy();
    ASSERT_TRUE(alpha.create(32));
    ASSERT_TRUE(renderer->ensureAlphaCounter());
    const std::uint32_t sizeBefore = alpha.sizeMiB;
    // Remembered because an enlarged buffer has this setting switched off, and the cancel has to
    // bring back the old value together with the old size.
    const std::uint8_t adaptiveBefore = alpha.adaptive;
    ASSERT_EQ(sizeBefore, 32u);
    {
        // A 64 x 64 view whose transparent layers need 64 MiB more than the buffer holds
        // (24-byte nodes, three times the nodes used when they outnumber the pixels).
        const std::uint32_t used = (sizeBefore + 64u) * (1048576u / 24u) / 3u;
        std::unique_lock lock(structure->registryMutex);
        // For 32 MiB this gives 96 * 43690 / 3 = 1398080 nodes, far more than the 4096 pixels.
        // Three times that many at 24 bytes come to just under 96 MiB, which is 64 MiB above the
        // present size.
        structure->sceneContext()->frameInfo = {64, 64, 1, used};
    }
    // The frames are 64 x 64 like the recorded view, so the need is not scaled by a different
    // picture size.
    ExportRules::SequenceSettings s = shortTurn(folder.path(), 0);
    auto run = std::make_unique<ImGuiLayerExportImageSequence>(&ui->layerStack(), structure, s, true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run->requestNextFrame());
    services->bus.flush();
    // The buffer stays enlarged between the frames of a run, and giving the memory back is left to
    // the end of the run. Without growth at this point, the checks after the cancel would pass
    // trivially.
    ASSERT_TRUE(renderer->offscreen().alphaBufferEnlarged());
    EXPECT_GT(alpha.sizeMiB, sizeBefore);
    EXPECT_EQ(alpha.adaptive, 0u);

    run->abort(false);
    EXPECT_FALSE(renderer->offscreen().alphaBufferEnlarged());
    EXPECT_EQ(alpha.sizeMiB, sizeBefore);
    EXPECT_EQ(alpha.adaptive, adaptiveBefore);
    EXPECT_EQ(lastNotification(), "The export of the image sequence was aborted by the user.");
    // The files of the frames rendered before the cancel are complete.
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(QImage(QString::fromStdString(ExportRules::sequenceFramePath(s, i).string())).size(), QSize(64, 64));
}

} // namespace
