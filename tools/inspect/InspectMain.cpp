#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "AtomAnalysis.h"
#include "EventScript.h"
#include "PatternAnalysis.h"
#include "StructureSummary.h"
#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/SettingsStore.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "io/native/NativeDocument.h"
#include "io/native/PngContainer.h"
#include "platform/MemoryAdvice.h"
#include "platform/ProcessInfo.h"
#include "scene/reference/ReferenceData.h"

#include <QImage>
#include <nlohmann/json.hpp>

#if !VX_INSPECT_RUN && defined(VX_INSPECT_RUN_HELPER) && defined(__unix__)
#define VX_INSPECT_HANDS_OVER_RUN 1
#include <unistd.h>
#endif

namespace {

// The document form is chosen by the extension; a PNG gets a plain grey picture, since
// the tool renders nothing.
bool saveDocument(OpenStructures& structures, const std::string& path, std::string& error) {
    auto endsWith = [&path](std::string_view suffix) {
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".vxr")) return saveNativeDocument(structures, path, NativeEncoding::Ubjson, error);
    if (endsWith(".jvxr")) return saveNativeDocument(structures, path, NativeEncoding::Json, error);
    if (endsWith(".png")) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(qRgb(128, 128, 128));
        return savePngDocument(structures, image, path, error);
    }
    error = "the extension names no native document (.vxr, .jvxr, .png)";
    return false;
}

// Freeing a scene of 10^5 atoms walks every one of its components and takes a good part of
// what the report itself took; at the end of the run the system takes the memory back at
// once. So the structures of the last file are left in place for it. Builds that look for
// leaks or races free them as every other structure is freed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreeLastStructures = true;
#else
constexpr bool kFreeLastStructures = false;
#endif

#if VX_INSPECT_HANDS_OVER_RUN
// The build of the tool with the program's listeners lies beside this one and takes the
// whole command line: a --run prints, saves and fails as this build would have.
int handOverToRunBuild(char** argv) {
    const std::string self = Platform::executablePath();
    const std::filesystem::path helper =
        std::filesystem::path(self.empty() ? std::string(argv[0]) : self).parent_path() / VX_INSPECT_RUN_HELPER;
    std::fflush(nullptr);
    execv(helper.c_str(), argv);
    std::fprintf(stderr, "vexoral-inspect: --run needs %s: %s\n", helper.c_str(), std::strerror(errno));
    return 2;
}
#endif

// Held through a pointer that is never deleted, so no destructor at exit frees them.
void keepUntilExit(std::unique_ptr<OpenStructures> structures) {
    static auto* const kept = new std::unique_ptr<OpenStructures>();
    *kept = std::move(structures);
}

}  // namespace

// Loads each file as the program opens it and prints one JSON object per file and line.
int main(int argc, char** argv) {
    Platform::configureAllocator();
    // Options may stand anywhere among the files; "--" ends them.
    std::string savePath;
    bool brief = false;
    bool volumetric = false;
    bool powder = false, charges = false;
    std::string cshmAtom, vsaAtom;
    std::vector<ScriptStep> steps;
    bool usage = false;
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--save") {
            usage = usage || i + 1 >= argc || !savePath.empty();
            if (i + 1 < argc) savePath = argv[++i];
        } else if (options && arg == "--brief") {
            brief = true;
        } else if (options && arg == "--volumetric") {
            volumetric = true;
        } else if (options && arg == "--powder") {
            powder = true;
        } else if (options && arg == "--charges") {
            charges = true;
        } else if (options && arg == "--run") {
#if VX_INSPECT_RUN
            ScriptStep step;
            std::string error;
            if (i + 1 >= argc || !parseScriptStep(argv[++i], step, error)) {
                if (!error.empty()) std::fprintf(stderr, "vexoral-inspect: --run: %s\n", error.c_str());
                usage = true;
            } else {
                steps.push_back(std::move(step));
            }
#elif VX_INSPECT_HANDS_OVER_RUN
            return handOverToRunBuild(argv);
#else
            std::fputs("vexoral-inspect: --run needs the program's listeners, which this core-only build leaves out\n",
                       stderr);
            usage = true;
#endif
        } else if (options && (arg == "--cshm" || arg == "--vsa")) {
            std::string& target = arg == "--cshm" ? cshmAtom : vsaAtom;
            usage = usage || i + 1 >= argc || !target.empty();
            if (i + 1 < argc) target = argv[++i];
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            usage = true;
        } else {
            files.emplace_back(arg);
        }
    }
    if (usage || files.empty() || ((!savePath.empty() || !steps.empty()) && files.size() != 1)) {
        std::fputs("usage: vexoral-inspect [--brief] [--volumetric] [--save PATH] [--run EVENT[:VALUES]]... [--cshm ATOM] [--vsa ATOM] [--powder] [--charges] FILE...\n"
                   "Options may stand before, between or after the files; \"--\" ends them.\n"
                   "--save PATH writes the structures of the one FILE as a native document chosen by the\n"
                   "extension of PATH: .vxr, .jvxr or .png.\n"
                   "--brief leaves out the list of asymmetric-unit atoms.\n"
                   "--run EVENT[:VALUES] raises the event on the active structure of the one FILE through\n"
                   "the program's listeners, in the order given, before the report and the save; VALUES\n"
                   "are comma-separated numbers. The viewport messages of each step are printed. Events:\n"
                   "--volumetric reads the files with the readers of volumetric data, as an import does.\n"
                   "--cshm ATOM and --vsa ATOM add a line with the shape measures or the visible solid\n"
                   "angle of the atom named ATOM.\n"
                   "--powder adds the Cu K-alpha1 powder pattern to 90 degrees 2-theta, --charges the\n"
                   "QEq-H and QEq charges of the atoms.\n"
                   "Prints, per file, the load status and report and, per structure, its cell, space group,\n"
                   "atom and bond counts, the formula of the unit-cell contents (of the atoms for molecules),\n"
                   "the surfaces (grid size, step vectors, origin, value range and checksum),\n"
                   "the asymmetric-unit atoms and the views (active, position, lookAt, quaternion, Euler\n"
                   "angles), and the index of the active structure, as one JSON object per line.\n",
                   stderr);
        std::fputs(scriptEventList().c_str(), stderr);
        return 2;
    }
    // Radii, masses, colours, bond designs and thresholds as the program has them: without
    // them every atom would be a 1 Å sphere and the analyses would report other figures.
    // The background defaults the callbacks hand out come from the default-view settings.
    if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
    loadDefaultViewSettings();
    loadReferenceTables();
    setDefaultStructureCallbacks(applicationStructureCallbacks());
    int failures = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = files[index];
        auto owned = std::make_unique<OpenStructures>();
        OpenStructures& structures = *owned;
        FormatRegistry registry(false);
        LoadResult result;
        loadStructureFile(result, registry, structures, file, {}, 0, volumetric);
        failures += result.status == LoadStatus::Ok ? 0 : 1;
        std::uint64_t active = 0;
        {
            std::lock_guard lock(structures.listMutex);
            active = structures.activeIndex;
        }
        nlohmann::json run;
#if VX_INSPECT_RUN
        if (!steps.empty() && result.status == LoadStatus::Ok)
            if (const std::shared_ptr<Structure> target = structures.at(active)) run = runScript(target, steps);
#endif
        const std::string line = summariseLoad(file, result, active, brief);
        std::printf("%s\n", line.c_str());
        auto printAnalysis = [&file](const char* key, const nlohmann::json& value) {
            const nlohmann::json analysis{{"file", file}, {key, value}};
            std::printf("%s\n", analysis.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        };
        if (!run.is_null()) printAnalysis("run", run);
        if (!cshmAtom.empty()) printAnalysis("cshm", summariseShapeMeasures(result, cshmAtom));
        if (!vsaAtom.empty()) printAnalysis("vsa", summariseVisibleSolidAngle(result, vsaAtom));
        if (powder) printAnalysis("powder", summarisePowderPattern(result));
        if (charges) printAnalysis("charges", summariseCharges(result));
        if (!savePath.empty() && result.status == LoadStatus::Ok) {
            std::string error;
            if (!saveDocument(structures, savePath, error)) {
                std::fprintf(stderr, "vexoral-inspect: cannot save %s: %s\n", savePath.c_str(), error.c_str());
                ++failures;
            }
        }
        if (!kFreeLastStructures && index + 1 == files.size()) keepUntilExit(std::move(owned));
    }
    return failures == 0 ? 0 : 1;
}
