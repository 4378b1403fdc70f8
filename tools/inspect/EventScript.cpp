#include "EventScript.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#if VX_INSPECT_RUN
#include "listeners/ListenerGroups.h"
#endif
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

using Values = std::vector<double>;
using Target = std::weak_ptr<Structure>;

// Values left off the end of a step take the fallback, which is how optional values work in the
// table below.
double valueAt(const Values& values, std::size_t i, double fallback) { return i < values.size() ? values[i] : fallback; }
float floatAt(const Values& values, std::size_t i, double fallback) { return static_cast<float>(valueAt(values, i, fallback)); }
// Every value other than zero counts as set, so 0.5 and -1 both give 1.
std::uint8_t flagAt(const Values& values, std::size_t i, double fallback) { return valueAt(values, i, fallback) != 0.0 ? 1 : 0; }
// The cast drops the fraction toward zero: 2.9 becomes 2.
std::int32_t intAt(const Values& values, std::size_t i, double fallback) {
    return static_cast<std::int32_t>(valueAt(values, i, fallback));
}

// One row of the table. Both limits are inclusive, and raise expects a value list whose length
// already lies between them.
struct ScriptEvent {
    const char* name;
    const char* values; // for the usage text
    std::size_t minValues, maxValues;
    std::function<void(EventBus&, const Target&, const Values&)> raise;
};

// Builds the row for an event that needs nothing but its target. With both limits at zero, the
// parser refuses any value given to it.
template <class E>
ScriptEvent plain(const char* name) {
    return {name, "", 0, 0, [](EventBus& bus, const Target& s, const Values&) { bus.trigger(E{{s}}); }};
}

const std::vector<ScriptEvent>& scriptEvents() {
    // Built once on the first call and never changed, so the row pointers that findEvent returns
    // stay valid until the program ends.
    static const std::vector<ScriptEvent> events = {
        {"FillUnitCell", "aMin,bMin,cMin,aMax,bMax,cMax[,determineBonds]", 6, 7,
         [](EventBus& bus, const Target& s, const Values& v) {
             FillUnitCellEvent e{{s}};
             // The first three values are the lower corner and the next three the upper:
             // "0,0,0,2,2,2" fills from (0,0,0) to (2,2,2). Six values are required, so these
             // fallbacks do not come into play for a parsed step.
             for (std::size_t k = 0; k < 3; ++k) e.min[k] = floatAt(v, k, 0.0), e.max[k] = floatAt(v, k + 3, 1.0);
             e.addBonds = flagAt(v, 6, 0);
             bus.trigger(e);
         }},
        {"FillAsymmetricUnit", "[determineBonds]", 0, 1,
         [](EventBus& bus, const Target& s, const Values& v) { bus.trigger(FillAsymmetricUnitEvent{{s}, flagAt(v, 0, 0), 0}); }},
        {"FillSphericalRange", "x,y,z,inner,outer[,determineBonds]", 5, 6,
         [](EventBus& bus, const Target& s, const Values& v) {
             bus.trigger(FillSphericalRangeEvent{{s}, {floatAt(v, 0, 0), floatAt(v, 1, 0), floatAt(v, 2, 0)}, floatAt(v, 3, 0),
                                                 floatAt(v, 4, 0), flagAt(v, 5, 0), 0});
         }},
        {"DetermineBonds", "[replaceExisting[,updateMolecules]]", 0, 2,
         [](EventBus& bus, const Target& s, const Values& v) {
             DetermineBondsEvent e{{s}};
             // The structure's own bond settings are copied into the event; if the structure is
             // gone, the event keeps its defaults. The lock ends with this block, before the
             // trigger, because a shared_mutex is not recursive and a listener taking it for
             // writing on this thread would deadlock.
             if (const std::shared_ptr<Structure> structure = s.lock()) {
                 std::shared_lock lock(structure->registryMutex);
                 e.settings = *structure->bondDeterminationSettings();
             }
             e.replaceExisting = flagAt(v, 0, 0);
             e.updateMolecules = flagAt(v, 1, 0);
             bus.trigger(e);
         }},
        {"AddPolyhedra", "[mode]", 0, 1,
         [](EventBus& bus, const Target& s, const Values& v) {
             bus.trigger(AddPolyhedraEvent{{s}, static_cast<std::uint32_t>(intAt(v, 0, 0)), 0xFFFFFFFFu});
         }},
        {"GrowStructure", "", 0, 0,
         [](EventBus& bus, const Target& s, const Values&) { bus.trigger(GrowStructureEvent{{s}, {}, "Grow Structure", 0, 0}); }},
        {"CompleteFragments", "", 0, 0,
         [](EventBus& bus, const Target& s, const Values&) { bus.trigger(CompleteFragmentsEvent{{s}, {}, 0}); }},
        plain<ReduceStructureEvent>("ReduceStructure"),
        {"ResetZoom", "[fitMode]", 0, 1,
         [](EventBus& bus, const Target& s, const Values& v) {
             ResetZoomEvent e{{{s}}};
             e.fitMode = static_cast<std::uint8_t>(intAt(v, 0, 0));
             bus.trigger(e);
         }},
        {"ZoomViewOut", "amount", 1, 1,
         [](EventBus& bus, const Target& s, const Values& v) {
             ZoomViewOutEvent e{{{s}}};
             e.amount = floatAt(v, 0, 1);
             bus.trigger(e);
         }},
        {"RotateView", "angle,x,y,z", 4, 4,
         [](EventBus& bus, const Target& s, const Values& v) {
             RotateViewEvent e{{{s}}};
             e.angle = floatAt(v, 0, 0);
             e.axis = {floatAt(v, 1, 0), floatAt(v, 2, 0), floatAt(v, 3, 1)};
             bus.trigger(e);
         }},
        {"CalculateCharges", "[method[,totalCharge[,dipoleMoment]]]", 0, 3,
         [](EventBus& bus, const Target& s, const Values& v) {
             bus.trigger(CalculateChargesEvent{{s}, intAt(v, 0, 0), floatAt(v, 1, 0), 0, flagAt(v, 2, 0), 1});
         }},
        {"CalculateElectronDensity", "resolution[,cutoff]", 1, 2,
         [](EventBus& bus, const Target& s, const Values& v) {
             // Given a resolution alone, as in "CalculateElectronDensity:0.5", the cutoff becomes
             // 5.0.
             bus.trigger(CalculateElectronDensityEvent{{s}, 0, floatAt(v, 0, 0.25), floatAt(v, 1, 5.0), {}});
         }},
        {"CalculateSurface", "type,resolution[,probeRadius]", 2, 3,
         [](EventBus& bus, const Target& s, const Values& v) {
             // The third value is optional and falls back to 1.2; type and resolution must be
             // given.
             bus.trigger(CalculateSurfaceEvent{{s}, intAt(v, 0, 0), floatAt(v, 1, 0.25), floatAt(v, 2, 1.2), {}, 0});
         }},
        {"SetAtomStyle", "style", 1, 1,
         [](EventBus& bus, const Target& s, const Values& v) { bus.trigger(SetAtomStyleEvent{{s}, intAt(v, 0, 0)}); }},
        plain<ResetStylesEvent>("ResetStyles"),
        plain<DetermineHybridizationEvent>("DetermineHybridization"),
        plain<ApplyAtomDesignRulesEvent>("ApplyAtomDesignRules"),
        plain<ApplyBondDesignRulesEvent>("ApplyBondDesignRules"),
        plain<AddReferenceAxesEvent>("AddReferenceAxes"),
        plain<CreateUnitCellBoxEvent>("CreateUnitCellBox"),
        plain<CreateGridSurfaceEvent>("CreateGridSurface"),
        plain<RemoveAllAtomsEvent>("RemoveAllAtoms"),
        plain<RemoveAllBondsEvent>("RemoveAllBonds"),
        plain<RemoveAllPolyhedraEvent>("RemoveAllPolyhedra"),
        plain<RemoveAllLabelsEvent>("RemoveAllLabels"),
        plain<RemoveAllSurfacesEvent>("RemoveAllSurfaces"),
        plain<RemoveAllWeakInteractionsEvent>("RemoveAllWeakInteractions"),
        plain<RemoveLooseAtomsEvent>("RemoveLooseAtoms"),
        plain<RemovePeriodicityEvent>("RemovePeriodicity"),
        plain<UndoEvent>("Undo"),
        plain<RedoEvent>("Redo"),
        plain<ResetStructureEvent>("ResetStructure"),
    };
    return events;
}

// The match is exact and case-sensitive. Null means the name is unknown, which the parser reports
// as an error.
const ScriptEvent* findEvent(const std::string& name) {
    for (const ScriptEvent& event : scriptEvents())
        if (name == event.name) return &event;
    return nullptr;
}

#if VX_INSPECT_RUN
// A main window without a window: the program's bus and wiring; posted calls run at once.
class HeadlessServices final : public MainWindowServices {
public:
    // Listeners are connected before the object is published as the current services, so whoever
    // finds it there finds a wired bus.
    HeadlessServices() {
        EventWiring::connectAll(bus, &structures);
        setCurrentMainWindowServices(this);
    }
    // Takes the object out of global reach first, then closes the file tasks while the listeners
    // are still connected, and disconnects them last.
    ~HeadlessServices() override {
        setCurrentMainWindowServices(nullptr);
        bus.closeFileTasks();
        EventWiring::disconnectAll(bus);
    }
    // The bus and the global services pointer both hold this object's address, so a copy would
    // leave them pointing at the wrong one.
    HeadlessServices(const HeadlessServices&) = delete;
    HeadlessServices& operator=(const HeadlessServices&) = delete;

    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override {}
    void requestRestart() override {}
    ViewportManager* viewportManager() override { return nullptr; }
    // The call runs on the calling thread before this returns, whichever thread that is; nothing
    // is queued.
    void postToGuiThread(std::function<void()> call) override { call(); }
    bool onGuiThread() const override { return std::this_thread::get_id() == guiThread; }

    // There is no viewport to show the messages: they are kept for the report.
    void message(ShowViewportMessageEvent& event) { messages.push_back(event.message); }

    // The thread that constructs the object counts as the GUI thread for onGuiThread.
    std::thread::id guiThread = std::this_thread::get_id();
    StructureList structures;
    std::recursive_mutex mutex;
    // Must stay below the mutex: members are constructed in order of declaration and destroyed in
    // reverse, so the mutex outlives the bus that refers to it.
    EventBus bus{this, mutex};
    std::vector<std::string> messages;
};

#endif

} // namespace

bool parseScriptStep(const std::string& text, ScriptStep& step, std::string& error) {
    // Without a colon, find returns npos and substr takes the whole text as the name. The step is
    // overwritten even when parsing fails later, so callers should use it only after a true
    // result.
    step = ScriptStep{text, text.substr(0, text.find(':')), {}};
    const ScriptEvent* event = findEvent(step.name);
    if (!event) {
        error = "no event named '" + step.name + "'";
        return false;
    }
    // A colon promises at least one value, so "Undo:" is refused for its empty item while "Undo"
    // passes.
    if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        const std::string list = text.substr(colon + 1);
        std::size_t begin = 0;
        for (;;) {
            // With no further comma, end becomes the list's length, which marks the last item. For
            // "1,2" the first pass reads "1" and moves begin to 2; the second reads "2" with end
            // at 3 and stops. A trailing comma leaves one more, empty item, which is refused.
            const std::size_t end = std::min(list.find(',', begin), list.size());
            const std::string item = list.substr(begin, end - begin);
            char* stop = nullptr;
            const double value = std::strtod(item.c_str(), &stop);
            // strtod stops at the first character it cannot use, so "2x" is caught by comparing
            // the stop position with the item's end. It also accepts "inf" and "nan", which the
            // finite check turns away.
            if (item.empty() || stop != item.c_str() + item.size() || !std::isfinite(value)) {
                error = "'" + item + "' is no number in '" + text + "'";
                return false;
            }
            step.values.push_back(value);
            if (end == list.size()) break;
            begin = end + 1;
        }
    }
    // The count is checked after all the items, so a malformed number is reported before a wrong
    // count.
    if (step.values.size() < event->minValues || step.values.size() > event->maxValues) {
        error = "'" + step.name + "' takes " + (event->values[0] ? event->values : std::string("no values"));
        return false;
    }
    return true;
}

std::string scriptEventList() {
    std::string out;
    for (const ScriptEvent& event : scriptEvents()) {
        out += "  ";
        out += event.name;
        if (event.values[0]) out += std::string(":") + event.values;
        out += "\n";
    }
    return out;
}

#if VX_INSPECT_RUN
// The structure must not be null, as it is dereferenced after each step. All steps share one set
// of services, so later steps act on what earlier ones left behind.
nlohmann::json runScript(const std::shared_ptr<Structure>& structure, const std::vector<ScriptStep>& steps) {
    HeadlessServices services;
    services.bus.sink<ShowViewportMessageEvent>().connect<&HeadlessServices::message>(services);
    const Target target = structure;
    services.bus.trigger(PushUndoSnapshotEvent{{target}, 0, 0, 1});
    nlohmann::json out = nlohmann::json::array();
    for (const ScriptStep& step : steps) {
        // Cleared per step so that each entry lists its own messages; whatever the opening
        // snapshot raised is dropped here too.
        services.messages.clear();
        // The lookup result is used unchecked, relying on parseScriptStep having accepted the
        // name.
        findEvent(step.name)->raise(services.bus, target, step.values);
        // The order matters: queued events are delivered first, then the structure is brought up
        // to date with their changes, and only then are the messages copied, so those raised by
        // either call are included.
        services.bus.flush();
        updateStructureFrame(*structure);
        out.push_back({{"event", step.text}, {"messages", services.messages}});
    }
    // The message list is declared after the bus and so destroyed before it; disconnecting here
    // makes sure the bus no longer calls into it.
    services.bus.sink<ShowViewportMessageEvent>().disconnect(services);
    return out;
}
#endif
