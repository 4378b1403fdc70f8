/*
 * Serves the image export events: a handler finds the view that belongs to the event's structure,
 * fills an ExportRequest, has the scene renderer draw it offscreen and saves the resulting QImage.
 * A single image is saved at once through saveImage, while sequence frames go to the shared
 * SequenceFrameWriter, which may report a frame's failure only on a later call. The dialog
 * handlers write nothing themselves: they open a dialog on the GUI thread and, once it is
 * accepted, queue a write event or give the path to an open window. The listeners keep no state of
 * their own and look up the services on each call.
 */
#include "listeners/ImageExportListeners.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"
#include "environment/DefaultViewSettings.h"
#include "environment/Logging.h"
#include "io/native/ImageFile.h"
#include "io/native/PngContainer.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/dialogs/ImageFileDialogs.h"
#include "ui/export/ExportRules.h"
#include "ui/export/ImageCrop.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/export/ImageSequenceRun.h"
#include "ui/export/RenderImageWindow.h"
#include "ui/export/SequenceFrameWriter.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

constexpr const char* kWriteFailed = "The image file could not be written.";
constexpr const char* kSequenceTitle = "Export Image Sequence";

// Does nothing while there is no UI context, so callers can report without checking for one.
void notify(MainWindowServices& services, const char* title, const char* text, std::uint32_t kind,
            std::int32_t displayMs) {
    UIContext* ui = services.uiContext();
    if (!ui) return;
    Notification n;
    n.title = title;
    n.text = text;
    n.kind = kind;
    n.displayTimeMs = displayMs;
    ui->notifications().push(std::move(n));
}

void notifyError(MainWindowServices& services, const char* text) { notify(services, "", text, kNotificationError, 0); }

} // namespace

// Stands between the two unnamed namespaces because the header declares it; inside one of them it
// would be a different function, local to this file.
void showExportNotice(MainWindowServices& services, const ExportResult& result) {
    if (!result.notice.empty()) notify(services, "", result.notice.c_str(), kNotificationError, 0);
}

namespace {

// The cast gives null for a missing renderer and for one of another type, so a single null check
// by the caller covers these cases and a missing Vulkan context.
SceneRenderer* sceneRendererOf(MainWindowServices& services) {
    VulkanContext* vulkan = services.vulkanContext();
    return vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr;
}

// Null when no layer has that type id or when the one found is not a Layer. The shared pointer
// keeps the layer alive while the caller works with it, even if the stack drops it.
template <class Layer>
std::shared_ptr<Layer> firstLayer(MainWindowServices& services, std::int32_t typeId) {
    UIContext* ui = services.uiContext();
    return ui ? std::dynamic_pointer_cast<Layer>(ui->layerStack().findByType(typeId)) : nullptr;
}

// The render-image window with that sequence number, else the first one.
std::shared_ptr<ImGuiLayerRenderImage> renderImageWindow(MainWindowServices& services, std::int32_t sequence) {
    UIContext* ui = services.uiContext();
    if (!ui) return nullptr;
    // The window that asked may have been closed while its dialog was up; the search then finds no
    // match and falls through to the first window of the type.
    for (const std::shared_ptr<ImGuiLayer>& layer : ui->layerStack().layers())
        if (layer->typeId == LayerTypeId::RenderImage && layer->sequence == sequence)
            return std::dynamic_pointer_cast<ImGuiLayerRenderImage>(layer);
    return firstLayer<ImGuiLayerRenderImage>(services, LayerTypeId::RenderImage);
}

// Looks only at what follows the last dot, ignoring case: "a.b.PNG" counts as PNG, a file named
// just "png" does not.
bool isPngPath(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

// What came of writing the file: not written, written, or written without the document.
enum class Saved { Failed, Written, WrittenWithoutDocument };

// Through the safe writer only: a failed write leaves whatever file was there, a PNG
// document included. An image whose document cannot be encoded is written without it.
Saved saveImage(const QImage& image, const std::string& path, OpenStructures* document) {
    std::string error;
    std::vector<std::uint8_t> bytes;
    // A null document skips the encoding. The bytes are used only when encoding succeeded;
    // otherwise the plain image is saved below.
    const bool withDocument = document && encodePngDocument(*document, image, bytes);
    // Which writer ran does not change the failure path: both fill the same error text.
    // WrittenWithoutDocument is returned only when a document was asked for, so a plain export
    // never leads to a warning about missing data.
    if (withDocument ? writeFileAtomically(path, bytes, error) : saveImageFile(image, path, error))
        return document && !withDocument ? Saved::WrittenWithoutDocument : Saved::Written;
    // The detailed reason goes to the log only; the user sees the fixed texts of the callers.
    qCWarning(logCategoryApp(), "The image file '%s' could not be written: %s", path.c_str(), error.c_str());
    return Saved::Failed;
}

// Expects a status other than ExportSucceeded: whatever is neither the alpha nor the GPU failure
// gets the general text.
void reportStatus(MainWindowServices& services, std::int32_t status) {
    if (status == ExportAlphaFailed) notifyError(services, "The image file could not be written: alpha buffer error.");
    else if (status == ExportGpuFailed) notifyError(services, "The image file could not be written: Vulkan error.");
    else notifyError(services, kWriteFailed);
}

// The sequence's failure: the run ends with the camera and scene put back.
void failSequence(MainWindowServices& services) {
    // The sequence window may already be closed; the error is still shown then.
    if (auto run = firstLayer<ImGuiLayerExportImageSequence>(services, LayerTypeId::ExportImageSequence))
        run->abort(true);
    notify(services, kSequenceTitle, kWriteFailed, kNotificationError, 0);
}

// Reads three consecutive numbers per cell vector: column 1 takes elements 3, 4 and 5. The column
// must be 0 to 2, and the structure must have a unit cell context.
Scene::Vec3f cellVector(const Structure& structure, std::size_t column) {
    const auto& o = structure.unitCellContext()->orthogonalisation;
    return {static_cast<float>(o[column * 3]), static_cast<float>(o[column * 3 + 1]),
            static_cast<float>(o[column * 3 + 2])};
}

Scene::Vec3f scaled(const Scene::Vec3f& v, float k) { return {v[0] * k, v[1] * k, v[2] * k}; }
Scene::Vec3f added(const Scene::Vec3f& a, const Scene::Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Scene::Vec3f subtracted(const Scene::Vec3f& a, const Scene::Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Scene::Vec3f& a, const Scene::Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Scene::Vec3f& v) { return std::sqrt(dot(v, v)); }

// Choices 0 to 2 are the fixed x, y and z axes, 3 to 5 are taken from the start transform, and 6
// to 8 are the cell vectors turned into the start frame. Other values fall back to y.
Scene::Vec3f rotationAxis(const Structure& structure, const ExportRules::SequenceSettings& s) {
    switch (s.rotationAxis) {
    case 0: return {1, 0, 0};
    case 1: return {0, 1, 0};
    case 2: return {0, 0, 1};
    case 3:
    case 4:
    case 5: {
        // The transform is stored in groups of four numbers, of which the first three are used:
        // choice 4 gives c = 1 and so elements 4, 5 and 6.
        const std::size_t c = static_cast<std::size_t>(s.rotationAxis - 3);
        return {s.startTransform[c * 4], s.startTransform[c * 4 + 1], s.startTransform[c * 4 + 2]};
    }
    case 6:
    case 7:
    case 8:
        return ExportRules::startFrameDirection(s.startTransform,
                                                cellVector(structure, static_cast<std::size_t>(s.rotationAxis - 6)));
    default: return {0, 1, 0};
    }
}

// One step of a translation; the camera keeps at least 0.5 Å from its look-at point.
void translateCamera(Structure& structure, CameraHandle& camera, const ExportRules::SequenceSettings& s) {
    // The step is added to where the camera is now, not to a start position, so the whole distance
    // is covered only when each frame is handled once. A distance of 10 over 20 frames moves the
    // camera by 0.5 per call.
    const std::int32_t n = s.frameCount;
    // Without frames the step becomes zero instead of a division by zero.
    const float h = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    const Scene::Vec3f p = camera.position();
    const Scene::Vec3f l = camera.lookAt();
    if (s.animation == 4) {
        static constexpr Scene::Vec3f kDirections[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                                       {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // An index outside the table would read past its end, so it is replaced by 0, the +x
        // direction.
        const std::int32_t axis = s.translateAxis >= 0 && s.translateAxis <= 5 ? s.translateAxis : 0;
        const Scene::Vec3f step = scaled(kDirections[axis], h * s.distance);
        // Along z a perspective camera moves by its position alone. The look-at point stays, so
        // the distance between the two changes, which is what makes the view come nearer or
        // recede.
        if (camera.isPerspective() && (axis == 4 || axis == 5)) {
            // Only the -z direction is held back, and the step is dropped whole rather than
            // shortened: with a gap of 0.8 and a step of 0.4 the camera stays put, while a gap of
            // 1.0 and a step of 0.5 leave exactly 0.5 and pass.
            if (axis == 5 && length(subtracted(p, l)) - length(step) < 0.5f) return;
            camera.setPosition(added(p, step));
            camera.update();
        } else {
            camera.translate(step);
        }
        return;
    }
    // Two indices share one cell vector, the odd one reversed: 3 gives 3 / 2 = 1, the second
    // vector, and 3 % 2 = 1 negates it.
    const std::int32_t axis = s.translateAxis >= 0 && s.translateAxis <= 5 ? s.translateAxis : 0;
    Scene::Vec3f v = cellVector(structure, static_cast<std::size_t>(axis / 2));
    if (axis % 2 == 1) v = scaled(v, -1.0f);
    const Scene::Vec3f step = scaled(ExportRules::startFrameDirection(s.startTransform, v), h * s.distance);
    if (!camera.isPerspective()) {
        camera.translate(step);
        return;
    }
    // The step is split into a part along the view direction and a lateral rest. The arithmetic
    // takes w as a unit vector pointing from the look-at point to the camera, so a negative
    // "along" brings the camera nearer.
    const Scene::Vec3f w = camera.viewDirection();
    const float along = dot(step, w);
    const Scene::Vec3f lateral = subtracted(step, scaled(w, along));
    const float gap = length(subtracted(p, l));
    // The look-at point follows the lateral part only; sideways motion therefore does not turn the
    // view.
    const Scene::Vec3f newLookAt = added(l, lateral);
    camera.setLookAt(newLookAt);
    // The new gap is along + gap. With a gap of 2, an "along" of -1.2 leaves 0.8 and the full step
    // is taken; -1.8 would leave 0.2, so the camera is placed 0.5 from the new look-at point
    // instead.
    camera.setPosition(along + gap >= 0.5f ? added(p, step) : added(newLookAt, scaled(w, 0.5f)));
    camera.update();
}

} // namespace

void writeImageFile(WriteImageFileEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    ViewportManager* views = services->viewportManager();
    // The binding holds weak pointers. Locking them here keeps viewport, structure and file alive
    // until the image is written, even if the file is closed meanwhile.
    const std::shared_ptr<ViewBinding> binding = views ? views->findByStructure(event.structure).lock() : nullptr;
    const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    const std::shared_ptr<Structure> structure = binding ? binding->structure.lock() : nullptr;
    const std::shared_ptr<StructureFile> file = binding ? binding->file.lock() : nullptr;
    SceneRenderer* renderer = sceneRendererOf(*services);
    if (!viewport || !structure || !file || !renderer) {
        notifyError(*services, kWriteFailed);
        return;
    }
    const ImageWriteOptions& o = event.options;
    ExportRequest request;
    // Each zero side is filled from the viewport separately, without regard to the aspect ratio: a
    // width of 3000 with height 0 on a 1920 x 1080 viewport gives 3000 x 1080.
    request.width = static_cast<std::uint32_t>(o.width != 0 ? o.width : static_cast<std::int32_t>(viewport->extent.width));
    request.height =
        static_cast<std::uint32_t>(o.height != 0 ? o.height : static_cast<std::int32_t>(viewport->extent.height));
    request.format = static_cast<std::uint32_t>(o.colorDepth16);
    request.backgroundMode = static_cast<std::uint32_t>(o.background);
    request.axesMode = static_cast<std::uint32_t>(o.hideReferenceAxes);
    request.structure = structure;
    request.frameIndex = 0;
    request.lastFrameIndex = 0;
    request.rememberSettings = 1;
    const ExportResult result = renderer->offscreen().renderToImage(request);
    // Shown before the status is looked at, since a notice can come with a finished image as well
    // as with a failure.
    showExportNotice(*services, result);
    if (result.status != ExportSucceeded) {
        reportStatus(*services, result.status);
        return;
    }
    // Values 1 to 3 choose a background for this export; with others the scene's own background
    // type decides below whether there is a single colour.
    const bool chosenColour = o.background >= 1 && o.background <= 3;
    bool singleColour = chosenColour;
    {
        // Exclusive because imageAspect is written. The block ends before cropping and saving, so
        // the registry is not locked during that slower work.
        std::unique_lock lock(structure->registryMutex);
        Scene::SceneContext* scene = structure->sceneContext();
        scene->imageAspect = o.keepAspectRatio ? 1u : 0u;
        if (!chosenColour) singleColour = scene->backgroundType == static_cast<std::uint8_t>(BackgroundStyle::SingleColor);
    }
    // A gradient has no one colour to cut away: the image stays whole.
    const QImage image = o.crop && singleColour ? cropToContent(result.image, o.background == 2) : result.image;
    // The document is embedded only for choice 0, a PNG path and a file that has open structures;
    // otherwise saveImage gets null and writes the image alone.
    const bool embed = o.embedChoice == 0 && isPngPath(event.filePath) && file->openStructures;
    const Saved saved = saveImage(image, event.filePath, embed ? file->openStructures.get() : nullptr);
    if (saved == Saved::Failed) {
        notifyError(*services, kWriteFailed);
        return;
    }
    if (saved == Saved::WrittenWithoutDocument)
        notifyError(*services, "The image file was written, but the structural data could not be embedded.");
    else
        notify(*services, "", "Image was successfully written to file.", kNotificationSuccess, 2000);
    // Each open render-image window closes when the file is the one it was to write.
    if (o.notifyRenderWindow)
        if (UIContext* ui = services->uiContext())
            for (const std::shared_ptr<ImGuiLayer>& layer : ui->layerStack().layers())
                if (auto* window = dynamic_cast<ImGuiLayerRenderImage*>(layer.get())) window->onImageWritten(event.filePath);
    // Reached only after a successful write: every failure has returned above, leaving the file
    // open.
    if (o.closeFileAfterWrite) triggerEvent(*services, CloseFileEvent{file, 1});
}

void renderImageSequenceFrame(RenderImageSequenceEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    const std::shared_ptr<Structure> structure = event.structure.lock();
    ViewportManager* views = services->viewportManager();
    // A null structure also leaves the binding null, so the test of the binding below returns
    // before the structure is dereferenced.
    const std::shared_ptr<ViewBinding> binding = structure && views ? views->findByStructure(structure).lock() : nullptr;
    const std::uint32_t cameraEntity = structure ? structure->cameraManager.activeCamera() : 0;
    if (!binding || !structure->viewManager.isView(cameraEntity)) {
        failSequence(*services);
        return;
    }
    const ExportRules::SequenceSettings& s = event.settings;
    CameraHandle camera(structure.get(), cameraEntity);
    if (ExportRules::rotates(s.animation)) {
        // No angle for this frame means the run cannot go on, so it ends like a failed write.
        const std::optional<double> angle = ExportRules::sequenceAngle(s, s.frameIndex);
        if (!angle) {
            failSequence(*services);
            return;
        }
        // The rotation is applied to the start transform, not to the previous frame's, so rounding
        // errors do not add up over a long run and a frame gives the same orientation whenever it
        // is handled.
        const Scene::Mat4f r = ExportRules::rotationAbout(*angle, rotationAxis(*structure, s));
        camera.setRotationFromTransform(Scene::multiply(r, s.startTransform));
    } else {
        // Puts the orientation back to the start before any shift; an animation that neither
        // rotates nor translates keeps the camera there.
        camera.setRotationFromTransform(s.startTransform);
        if (ExportRules::translates(s.animation)) translateCamera(*structure, camera, s);
    }
    camera.update();
    // Without export only the camera moves, so no renderer is needed up to this point.
    if (!event.exportImages) return;
    SceneRenderer* renderer = sceneRendererOf(*services);
    if (!renderer) {
        failSequence(*services);
        return;
    }
    ExportRequest request;
    // Negative numbers are raised to 0 before the conversion; -1 would otherwise turn into
    // 4294967295.
    request.width = static_cast<std::uint32_t>(std::max(s.width, 0));
    request.height = static_cast<std::uint32_t>(std::max(s.height, 0));
    request.format = 0;
    request.backgroundMode = s.background >= 1 && s.background <= 3 ? static_cast<std::uint32_t>(s.background) : 0u;
    request.axesMode = s.axes == 1 ? 1u : 0u;
    request.structure = structure;
    request.frameIndex = static_cast<std::uint32_t>(std::max(s.frameIndex, 0));
    request.lastFrameIndex = static_cast<std::uint32_t>(std::max(s.frameCount, 0));
    request.rememberSettings = 1;
    const ExportResult result = renderer->offscreen().renderToImage(request);
    showExportNotice(*services, result);
    const std::filesystem::path path = ExportRules::sequenceFramePath(s, s.frameIndex);
    // Goes through UTF-8 explicitly, so that names with non-ASCII characters survive whatever
    // encoding the platform uses for paths.
    const std::u8string utf8 = path.u8string();
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
    SequenceFrameWriter& writer = sequenceFrameWriter();
    // The frame before was encoded while this one rendered; its failure ends the run here.
    if (result.status != ExportSucceeded) {
        // The result is not needed, as the run fails either way.
        writer.finish();
        failSequence(*services);
        return;
    }
    // Frame numbers run up to and including frameCount: with 10, frames 0 to 9 return once handed
    // over and frame 10 also calls finish. No later write could report the last frame's failure,
    // so finish has to.
    if (!writer.write(result.image, name) || (s.frameIndex >= s.frameCount && !writer.finish()))
        failSequence(*services);
}

void showExportImageDialog(ShowExportImageDialogEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    // The event is captured by copy because the handler may have returned, and its event gone,
    // before the dialog is built.
    services->postToGuiThread([event] {
        // Background 2 sets the same flag that the rendered-image dialog takes from pngOnly.
        auto* dialog = new SaveImageDialog(nullptr, QStringLiteral("Save Image..."), event.options.background == 2);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (!event.proposedFileName.empty()) dialog->selectFile(QString::fromStdString(event.proposedFileName));
        // The dialog is also the connection's context object, so the handler cannot run after the
        // dialog is deleted.
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, event] {
            // Fetched again because the main window may have gone while the dialog was up.
            MainWindowServices* running = currentMainWindowServices();
            const QStringList files = dialog->selectedFiles();
            if (!running || files.isEmpty()) return;
            WriteImageFileEvent write;
            write.structure = event.structure;
            write.filePath = files.front().toStdString();
            write.options = event.options;
            enqueueEvent(*running, std::move(write));
        });
        dialog->open();
    });
}

// Only chooses a path for the render-image window; no image is written here.
void showSaveRenderedImageDialog(ShowSaveRenderedImageDialogEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    services->postToGuiThread([event] {
        auto* dialog = new SaveImageDialog(nullptr, QStringLiteral("Save Image..."), event.pngOnly != 0);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (!event.proposedPath.empty()) dialog->selectFile(QString::fromStdString(event.proposedPath));
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, requester = event.requester] {
            MainWindowServices* running = currentMainWindowServices();
            const QStringList files = dialog->selectedFiles();
            if (!running || files.isEmpty()) return;
            if (auto window = renderImageWindow(*running, requester)) window->setOutputPath(files.front().toStdString());
        });
        dialog->open();
    });
}

void showSelectOutputFolderDialog(ShowSelectOutputFolderDialogEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    services->postToGuiThread([event] {
        const QString start = event.outputFolder.empty() ? QDir::currentPath() : QString::fromStdString(event.outputFolder);
        auto* dialog = new SelectFolderDialog(nullptr, start, QStringLiteral("Open Output Folder..."));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog] {
            MainWindowServices* running = currentMainWindowServices();
            const QStringList folders = dialog->selectedFiles();
            if (!running || folders.isEmpty()) return;
            // If the sequence window was closed meanwhile, the chosen folder is dropped.
            if (auto window = firstLayer<ImGuiLayerRenderImageSequence>(*running, LayerTypeId::RenderImageSequence))
                window->setOutputFolder(folders.front().toStdString());
        });
        dialog->open();
    });
}

void connectImageExportListeners(EventBus& bus) {
    bus.sink<WriteImageFileEvent>().connect<&writeImageFile>();
    bus.sink<RenderImageSequenceEvent>().connect<&renderImageSequenceFrame>();
    bus.sink<ShowExportImageDialogEvent>().connect<&showExportImageDialog>();
    bus.sink<ShowSaveRenderedImageDialogEvent>().connect<&showSaveRenderedImageDialog>();
    bus.sink<ShowSelectOutputFolderDialogEvent>().connect<&showSelectOutputFolderDialog>();
}
