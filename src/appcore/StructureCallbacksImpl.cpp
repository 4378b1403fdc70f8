/*
 * Connects open files with the process-wide settings and reference data.
 * loadReferenceDataAndCallbacks fills the reference tables, then registers the callback set that
 * each new OpenStructures copies, so it has to run before the first file is created.
 * writeDocumentInfo belongs to that set and adds the list's details to a document.
 */
#include "appcore/StructureCallbacksImpl.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/ProgramVersion.h"
#include "environment/RendererSettings.h"
#include "scene/reference/ReferenceData.h"

#include <nlohmann/json.hpp>

void writeDocumentInfo(OpenStructures& list, nlohmann::json& document) {
    const std::weak_ptr<Structure> active = list.active();
    const std::shared_ptr<Structure> activeLocked = active.lock();
    if (list.size() > 1 && activeLocked) {
        // Position 0 is never written: a reader leaves the active index at 0 then.
        for (std::size_t i = 1; i < list.size(); ++i) {
            // The third structure is written as 2. If the list shrinks meanwhile, at() returns
            // null, which never equals activeLocked.
            if (list.at(i) == activeLocked) {
                if (!document.is_object()) document = nlohmann::json::object();
                document["activeStructure"] = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    writeProgramHeader(document);
    std::string uuid, created, lastSaved;
    std::uint64_t revision = 0;
    {
        // The four values are copied under one lock so that they belong together; the JSON is
        // built after its release.
        std::lock_guard lock(list.listMutex);
        uuid = list.uuid;
        created = list.created;
        lastSaved = list.lastSaved;
        revision = list.revision;
    }
    document["file"] = nlohmann::json{{"uuid", uuid}, {"revision", revision}, {"created", created}, {"lastSaved", lastSaved}};
}

StructureCallbacks applicationStructureCallbacks() {
    StructureCallbacks callbacks;
    setReferenceDataCallbacks(callbacks);
    callbacks.backgroundDefaults = &getBackgroundDefaults;
    callbacks.writeDocumentInfo = &writeDocumentInfo;
    return callbacks;
}

void loadReferenceDataAndCallbacks() {
    loadReferenceTables();
    // Written back with every other settings group at each device tear-down.
    RendererSettings::instance().addSaveHook(&saveReferenceTables);
    setDefaultStructureCallbacks(applicationStructureCallbacks());
}
