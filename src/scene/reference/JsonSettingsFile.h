#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading and writing the program's JSON settings files ("BondDesigns.json", "BVS.json").
enum class JsonFileStatus {
    Missing,      // no such file
    Unreadable,   // exists but cannot be opened or read, or is too large
    SyntaxError,  // not one strict JSON text
    Parsed,
};

// Strict parse (nothing but white space after the value, no comments) without
// exceptions; values nested deeper than our files ever are are dropped.
JsonFileStatus readJsonFile(const std::string& path, nlohmann::json& out);

// One strict JSON text (nothing but white space after the value, no comments) into out,
// in time linear in its length and without exceptions. Values nested inside more than
// deepestLevel containers are dropped, with their keys; the rest is kept. A set `stop`
// ends the parse early as a failure. False, with out null, for text that is not JSON.
bool parseJsonDroppingDeepValues(std::string_view text, int deepestLevel, nlohmann::json& out,
                                 const std::atomic<bool>* stop = nullptr);

// Writes through the safe writer, which replaces the target only when every byte was
// written and synced, so a failed save leaves the previous file as it was. Creates the
// parent folders. False on any failure.
bool writeFileReplacing(const std::string& path, std::string_view bytes);

// The program header of the settings files: {"format": "1.0", "program": "Vexoral",
// "version": the program's version text}.
nlohmann::json settingsFileHeader();

// An array of at least four (three) numbers, every element a number, as RGBA (RGB):
// 0..1 values when any element is a floating-point number, else integers 0-255; each
// channel clamped to 0..1, NaN to 0. False, with color unchanged, for any other value.
bool readJsonColorRGBA(const nlohmann::json& value, std::array<float, 4>& color);
bool readJsonColorRGB(const nlohmann::json& value, std::array<float, 3>& color);
