/*
 * Saves structure files in three steps that share one SavePlan: planSave settles path, encoding
 * and undo counts and stamps the document, writePlannedSave writes it, and finishSave applies the
 * result or rolls the stamp back. With a main window, saveFileLater posts startSave to the GUI
 * thread, which hands the write to a file task and gets the outcome posted back; without one,
 * saveHere runs the three steps in place. The file's `saving` flag makes startSave refuse a second
 * save while one is under way or its overwrite question is open.
 */
#include "ui/shell/FileSaving.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/RendererSettings.h"
#include "io/native/NativeDocument.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/Timestamp.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/OverwriteQuestion.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <QFileDialog>
#include <QString>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The native encoding a path's extension names; none for any other file.
std::optional<NativeEncoding> nativeEncodingOf(const std::filesystem::path& path) {
    // The comparison is exact, case included.
    const std::string extension = pathToUtf8(path.extension());
    if (extension == ".vxr") return NativeEncoding::Ubjson;
    if (extension == ".jvxr") return NativeEncoding::Json;
    return std::nullopt;
}

// Empty when the user cancelled. A name without one of the two extensions gets ".vxr".
std::string askForSavePath(const StructureFile& file) {
    // A file read from another format is proposed beside it as a .vxr of the same name.
    std::filesystem::path suggestion = file.pathText.empty() ? std::filesystem::path("Unnamed File.vxr") : file.path;
    if (!nativeEncodingOf(suggestion)) suggestion.replace_extension(".vxr");
    const QString proposed = QString::fromStdString(pathToUtf8(suggestion));
    QString selected;
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File As..."), proposed,
                                                        QStringLiteral("Vexoral Files (*.vxr);;Vexoral JSON Files (*.jvxr)"),
                                                        &selected);
    if (chosen.isEmpty()) return {};
    std::string path = chosen.toStdString();
    // A native extension typed by the user wins over the chosen filter. Otherwise the extension is
    // appended, not swapped: "a.b" under the JSON filter becomes "a.b.jvxr".
    if (!nativeEncodingOf(pathFromUtf8(path))) path += selected.contains(QStringLiteral("jvxr")) ? ".jvxr" : ".vxr";
    return path;
}

bool holds(const SavePlan& plan, const std::shared_ptr<Structure>& structure) {
    // Compares by identity. A planned structure that has since died locks to null and so cannot
    // match the live one passed in.
    return std::any_of(plan.pushes.begin(), plan.pushes.end(),
                       [&](const auto& entry) { return entry.first.lock() == structure; });
}

// Clears the flags of what the file now holds as written: structures with no push since
// the plan; the file's own flag only when it still holds exactly the planned structures.
void markSaved(StructureFile& file, const SavePlan& plan) {
    // Turns false when the file holds a structure the plan does not know, or when a planned one
    // was edited since. Either way the file keeps its own flag.
    bool sameStructures = true;
    file.openStructures->forEach([&](std::weak_ptr<Structure> weak) {
        if (const std::shared_ptr<Structure> structure = weak.lock(); structure && !holds(plan, structure))
            sameStructures = false;
    });
    for (const auto& [weak, pushes] : plan.pushes) {
        const std::shared_ptr<Structure> structure = weak.lock();
        if (!structure) continue;
        // If the plan noted 5 pushes and the history now counts 6, an edit came in during the
        // write: the structure and the file both stay modified.
        if (structure->undoHistory.pushesSoFar() != pushes) {
            sameStructures = false;
            continue;
        }
        {
            std::unique_lock lock(structure->registryMutex);
            structure->sceneContext()->modified = 0;
        }
        structure->undoHistory.markSaved();
    }
    if (sameStructures) file.modified = false;
}

void report(const SavePlan& plan, const std::string& error) {
    const std::string text = fmt::format("The file '{:s}' could not be saved: {:s}", plan.path, error);
    qCWarning(logCategoryApp, "%s", text.c_str());
    showWarningBox(text.c_str());
}

// Ask, write and finish at once on this thread: the form without a main window.
bool saveHere(StructureFile& file, bool askForPath, const SavePathQuestion& askPath) {
    // The plan's empty path covers both a cancelled question and a file without open structures;
    // neither counts as a failure to report. Once there is a path, finishSave runs before the
    // report, so a failed save has its old document information back when the warning box shows.
    const SavePlan plan = planSave(file, askForPath, askPath);
    if (plan.path.empty()) return false;
    std::string error;
    const bool written = writePlannedSave(file, plan, error);
    finishSave(file, plan, written);
    if (!written) report(plan, error);
    return written;
}

// Whether a save without the dialog writes the file where it was read or last written.
bool savesToItsOwnPath(const StructureFile& file, bool askForPath) {
    // This is the exact opposite of the test in planSave that leads to asking for a path. Keep the
    // two in step, or the overwrite question would come up for a path the user is about to choose,
    // or be left out for one that is written without asking.
    return !askForPath && !file.pathText.empty() && nativeEncodingOf(file.path).has_value();
}

void startSave(MainWindowServices* mainWindow, const std::shared_ptr<StructureFile>& file, bool askForPath,
               const SaveFinished& finished, const SavePathQuestion& askPath, bool overwriteAgreed = false) {
    auto done = [finished](bool written) {
        if (finished) finished(written);
    };
    if (!file || !file->openStructures) return done(false);
    // Tests and claims the flag in one step. The early return leaves it set, because it belongs to
    // the save already running.
    if (file->saving.exchange(true)) {
        qCInfo(logCategoryApp, "The file '%s' is being saved already.", file->pathText.c_str());
        return done(false);
    }
    // Another program's change to the file (or its deletion) is not overwritten unasked.
    if (!overwriteAgreed && savesToItsOwnPath(*file, askForPath)) {
        UIContext* ui = mainWindow->uiContext();
        if (std::string question = diskChangeQuestion(*file); !question.empty() && ui) {
            qCInfo(logCategoryApp, "%s", question.c_str());
            // Held weakly, so an open question does not keep a closed file alive; if the file is
            // gone by the answer, nothing is written and `finished` gets false.
            const std::weak_ptr<StructureFile> weak = file;
            ui->layerStack().pushDeferred(std::make_unique<ImGuiLayerOverwriteFile>(
                &ui->layerStack(), std::move(question),
                [mainWindow, weak, askForPath, finished, askPath](bool overwrite) {
                    const std::shared_ptr<StructureFile> target = weak.lock();
                    // The flag must be released before startSave is entered again, since that call
                    // claims it anew and would otherwise refuse its own save. Passing true for
                    // overwriteAgreed keeps the question from coming up twice.
                    if (target) target->saving = false;
                    if (overwrite && target) return startSave(mainWindow, target, askForPath, finished, askPath, true);
                    if (target) qCInfo(logCategoryApp, "The file '%s' was not saved over.", target->pathText.c_str());
                    if (finished) finished(false);
                }));
            return;
        }
    }
    // The path question can run an event loop inside this call. `saving` is already set, so
    // another save of this file requested meanwhile is turned away.
    auto plan = std::make_shared<const SavePlan>(planSave(*file, askForPath, askPath));
    if (plan->path.empty()) {
        file->saving = false;
        return done(false);
    }
    // Counted from here until the outcome is back on this thread.
    auto busy = std::make_shared<ProgressPopupCount>(mainWindow, LayerTypeId::SavingPopup);
    // Runs on a pool thread, or here when no task is taken. The captured shared pointers keep the
    // file and the plan alive until the outcome has been handled, and let copies of this closure
    // work on the same plan.
    auto write = [mainWindow, file, plan, busy, done]() mutable {
        auto error = std::make_shared<std::string>();
        const bool written = writePlannedSave(*file, *plan, *error);
        mainWindow->postToGuiThread([file, plan, busy, done, error, written]() mutable {
            // The order matters: this closure's share in the popup count goes before a warning box
            // can appear, the file is settled before `saving` is released so that the next save
            // plans from the new path and revision, and `done` comes last so that its callback may
            // start another save.
            busy.reset();
            finishSave(*file, *plan, written);
            file->saving = false;
            if (!written) report(*plan, *error);
            done(written);
        });
    };
    // A window that is closing takes no new task: the file is written here then.
    if (!mainWindow->eventBus().startFileTask(write)) write();
}

} // namespace

SavePlan planSave(StructureFile& file, bool askForPath, const SavePathQuestion& askPath) {
    SavePlan plan;
    if (!file.openStructures) return plan;
    std::string path = file.pathText;
    std::optional<NativeEncoding> encoding = nativeEncodingOf(file.path);
    if (askForPath || path.empty() || !encoding) {
        path = askPath ? askPath(file) : askForSavePath(file);
        if (path.empty()) return plan;
        encoding = nativeEncodingOf(pathFromUtf8(path));
        // askForSavePath already returns a native extension, so this catches the answer of a
        // supplied askPath: "x.abc" becomes "x.abc.vxr".
        if (!encoding) {
            path += ".vxr";
            encoding = NativeEncoding::Ubjson;
        }
    }
    plan.path = path;
    plan.encoding = static_cast<std::uint16_t>(*encoding);
    // The counts are taken before anything is encoded. An edit that races with the write therefore
    // raises the count above the plan's, and the structure stays modified even if the edit made it
    // into the file.
    file.openStructures->forEach([&plan](std::weak_ptr<Structure> weak) {
        if (const std::shared_ptr<Structure> structure = weak.lock())
            plan.pushes.emplace_back(weak, structure->undoHistory.pushesSoFar());
    });
    OpenStructures& list = *file.openStructures;
    // Locked only after the path question, so the list is not held while a dialog is open.
    std::lock_guard lock(list.listMutex);
    plan.previousLastSaved = list.lastSaved;
    plan.previousRevision = list.revision;
    // The stamp goes into the live list because writePlannedSave encodes that list. A plan with a
    // path must therefore reach finishSave: after a failed write it takes revision 8 back to 7.
    currentIsoTimestamp(list.lastSaved);
    ++list.revision;
    return plan;
}

bool writePlannedSave(StructureFile& file, const SavePlan& plan, std::string& error) {
    // The open structures may have gone between planning and writing.
    if (!file.openStructures) {
        error = "the file is no longer open.";
        return false;
    }
    return saveNativeDocument(*file.openStructures, plan.path, static_cast<NativeEncoding>(plan.encoding), error);
}

void finishSave(StructureFile& file, const SavePlan& plan, bool written) {
    if (!file.openStructures) return;
    if (!written) {
        std::lock_guard lock(file.openStructures->listMutex);
        file.openStructures->lastSaved = plan.previousLastSaved;
        file.openStructures->revision = plan.previousRevision;
        return;
    }
    const std::filesystem::path saved = pathFromUtf8(plan.path);
    file.path = saved;
    file.pathText = plan.path;
    file.fileName = pathToUtf8(saved.filename());
    file.formatId = plan.encoding;
    markSaved(file, plan);
    // Read after the write, so the stamp describes the file as this save left it.
    file.diskStamp = Platform::fileStamp(saved);
    RendererSettings::instance().recentFiles.add(plan.path);
    qCInfo(logCategoryApp, "Saved the file '%s'.", plan.path.c_str());
}

void saveFileLater(MainWindowServices* mainWindow, const std::weak_ptr<StructureFile>& file, bool askForPath,
                   SaveFinished finished, SavePathQuestion askPath) {
    if (!mainWindow) {
        // A file that has already gone counts as not written, and `finished` is still told.
        const std::shared_ptr<StructureFile> target = file.lock();
        const bool written = target && saveHere(*target, askForPath, askPath);
        if (finished) finished(written);
        return;
    }
    mainWindow->postToGuiThread([mainWindow, file, askForPath, finished = std::move(finished),
                                 askPath = std::move(askPath)] {
        // The file is locked only when the posted call runs. If it was closed in the meantime,
        // startSave receives null and ends with false.
        startSave(mainWindow, file.lock(), askForPath, finished, askPath);
    });
}
