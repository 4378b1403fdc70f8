#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class Structure;

// One step of a --run script: an event name and its comma-separated numbers, as in
// "FillUnitCell:0,0,0,2,2,2". Parsing checks the name and the number of values.
struct ScriptStep {
    std::string text;
    std::string name;
    std::vector<double> values;
};

// False with the reason for an unknown event or a wrong count of values.
bool parseScriptStep(const std::string& text, ScriptStep& step, std::string& error);
// The events a script may raise, with their values, for the usage text.
std::string scriptEventList();

// Raises each step's event on the structure through the program's own bus and listeners,
// with a main window that has no window, after the base snapshot the first viewport
// would push; queued events are delivered after each step, as the next frame would. The
// result lists, per step, the viewport messages it raised.
nlohmann::json runScript(const std::shared_ptr<Structure>& structure, const std::vector<ScriptStep>& steps);
