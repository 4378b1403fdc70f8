/*
 * Saves the modified files of a structure list as native documents in a folder, and later lists
 * such documents and words a notice about them. An empty path from recoveryFolder() runs through
 * the other functions as "nothing to do". A file that fails to save is logged, and the loop goes
 * on with the next one.
 */
#include "io/native/RecoveryCopies.h"

#include "appcore/StructureList.h"
#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "io/native/NativeDocument.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <system_error>

namespace {

// Local time as "2026-03-01 14-05-09": sorts by time and is a valid name everywhere.
std::string timeForName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // The text takes 19 characters and the terminator, so 32 bytes hold it.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// Two files named alike, from different folders, get the same stem within one run. The second one
// then becomes "rutile 2026-03-01 14-05-09 (2).vxr" instead of overwriting the first.
std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& stem) {
    std::filesystem::path candidate = folder / pathFromUtf8(stem + ".vxr");
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n)
        candidate = folder / pathFromUtf8(fmt::format("{:s} ({:d}).vxr", stem, n));
    return candidate;
}

} // namespace

std::filesystem::path recoveryFolder() {
    const std::optional<std::filesystem::path> user =
        PathRegistry::instance().directoryPath(DirectoryKind::Main, DirectoryLocation::User);
    return user ? *user / "Recovery" : std::filesystem::path();
}

std::vector<std::filesystem::path> writeRecoveryCopies(const StructureList& structures,
                                                        const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> written;
    const std::vector<StructureList::FileInfo> files = structures.fileInfos();
    // Tested before the folder is made, so that a run without modified files leaves no empty
    // folder behind.
    if (folder.empty() || std::none_of(files.begin(), files.end(), [](const auto& f) { return f.modified; }))
        return written;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Taken once, so the copies of one run carry the same time.
    const std::string when = timeForName();
    for (const StructureList::FileInfo& info : files) {
        if (!info.modified) continue;
        // The list holds weak references: a file closed since fileInfos() was called no longer
        // locks and is skipped.
        const std::shared_ptr<StructureFile> file = info.file.lock();
        if (!file || !file->openStructures) continue;
        // stem() drops the last extension: "rutile.cif" gives "rutile".
        const std::string name = info.fileName.empty() ? std::string("Unnamed File")
                                                        : pathToUtf8(pathFromUtf8(info.fileName).stem());
        const std::filesystem::path target = freeName(folder, name + " " + when);
        std::string error;
        if (saveNativeDocument(*file->openStructures, pathToUtf8(target), NativeEncoding::Ubjson, error)) {
            qCInfo(logCategoryApp(), "The unsaved changes of '%s' were written to the recovery copy '%s'.",
                   info.pathText.empty() ? name.c_str() : info.pathText.c_str(), pathToUtf8(target).c_str());
            written.push_back(target);
        } else {
            qCWarning(logCategoryApp(), "The recovery copy '%s' could not be written: %s", pathToUtf8(target).c_str(),
                      error.c_str());
        }
    }
    return written;
}

std::vector<std::filesystem::path> listRecoveryCopies(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> copies;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return copies;
    // The error-code forms end the loop on a failure and keep what was found so far. The separate
    // `typeError` lets one unreadable entry be passed over without ending the listing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && it->path().extension() == ".vxr") copies.push_back(it->path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string recoveryCopiesNotice(const std::vector<std::filesystem::path>& copies,
                                 const std::filesystem::path& folder) {
    if (copies.empty()) return {};
    std::string names;
    for (const std::filesystem::path& copy : copies) {
        if (!names.empty()) names += ", ";
        names += "'" + pathToUtf8(copy.filename()) + "'";
    }
    return fmt::format("Vexoral was ended with unsaved changes. They were kept in {:s} in the folder '{:s}': {:s}.",
                       copies.size() == 1 ? "a recovery copy" : "recovery copies", pathToUtf8(folder), names);
}
