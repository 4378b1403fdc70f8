#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ecs/Registry.h"
#include "io/native/StructureJson.h"
#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "scene/SceneContext.h"
#include "scene/SceneMath.h"

class Structure;
class UnitCellSites;

// The block readers and writers behind StructureToJson, StructureFromJson and the
// selection objects, and the value helpers they share. Writers run while the caller
// holds registryMutex shared; readers hold no lock and lock each change themselves.
namespace nativejson {

using nlohmann::json;

// Differences below this count as equal when a value is compared with its default.
inline constexpr double kEps = 1e-8;

// ---- values
const json* member(const json& object, const char* key);
bool isInteger(const json& v);
std::int32_t toInt32(const json& v);
std::uint32_t toUint32(const json& v);
double toDouble(const json& v);
bool readNumber(const json& object, const char* key, double& out);
bool readInteger(const json& object, const char* key, std::int32_t& out);
bool readVec3(const json& value, std::array<double, 3>& out);
bool readVec3f(const json* v, Scene::Vec3f& out);
float clampedNumber(const json& record, const char* key, float fallback, float low, float high);
json vec3(const std::array<double, 3>& v);
json vec3f(const Scene::Vec3f& v);
unsigned channel(float value);
json colorRGBA(const Scene::Color& c);
json colorRGB(const Scene::ColorRGB& c);
bool readColorRGB(const json& v, Scene::ColorRGB& out);
std::uint32_t packColor(const Scene::Color& c);
Scene::Color unpackColor(std::uint32_t packed);

// A record list of a structure object: a JSON array, or the packed records of a document
// being read (decodeDocumentGuarded), one record decoded at a time.
class StoredRecords {
public:
    explicit StoredRecords(const json& list);
    // An array or packed records.
    [[nodiscard]] bool isList() const { return array_ != nullptr || packed_ != nullptr; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    // Record i (< size()): the array's element, or `scratch` holding the decoded record;
    // null when packed bytes do not decode.
    [[nodiscard]] const json* at(std::size_t i, json& scratch) const;

private:
    const json* array_ = nullptr;
    const json* packed_ = nullptr;
    std::size_t size_ = 0;
};

// ---- common entity members
void writeTagAndNote(json& record, const ecs::Registry& registry, ecs::Entity e);
// flatByDefault: the kind's new entities are flat-shaded (polyhedra), so that the flag is
// written when it is off.
void writeEntityFlags(json& record, const ecs::Registry& registry, ecs::Entity e, bool display,
                      bool flatByDefault = false);
void readTagAndNote(const json& record, EntityHandle handle);
void readEntityFlags(const json& record, EntityHandle handle, bool display);
// readEntityFlags without the tag and note.
void readDisplayFlags(const json& record, EntityHandle handle, bool display);
// The members readEntityFlags reads, taken from a record on any thread and given to the
// entity later: storeEntityFlags then giveEntityFlags does what readEntityFlags does.
struct StoredFlags {
    std::optional<std::string> tag;   // a string member only
    std::optional<std::string> note;  // a string member only
    // -1 where the record has no boolean member of that name, else its value.
    std::int8_t selected = -1;
    std::int8_t hidden = -1;
    std::int8_t lighting = -1;
    std::int8_t flatShading = -1;
};
void storeEntityFlags(const json& record, StoredFlags& out);
void giveEntityFlags(const StoredFlags& flags, EntityHandle handle, bool display);
// giveEntityFlags without the tag and note.
void giveDisplayFlags(const StoredFlags& flags, EntityHandle handle, bool display);

// ---- scene, metadata, cell, views and lights
void writeScene(json& out, const Scene::SceneContext& scene);
bool readScene(const json& in, Structure& structure);
void writeSceneGroups(json& block, const Scene::SceneContext& scene);
bool readSceneGroups(const json& block, Scene::SceneContext& scene);
void copyDisplayDefaults(const Scene::SceneContext& from, Scene::SceneContext& to);
void writeMetadata(json& out, Structure& structure);
bool readMetadata(const json& in, Structure& structure);
void writeUnitCell(json& out, const Structure& structure);
bool readUnitCell(const json& in, Structure& structure);
void writeViews(json& out, Structure& structure, const EntityList& list, std::uint32_t active);
bool readViews(const json& in, Structure& structure);
void writeLights(json& out, Structure& structure, const EntityList& list);
bool readLights(const json& in, Structure& structure);

// ---- atoms, bonds, thresholds and vectors
// The records of a list, made one at a time by position, so that a document can be
// written without holding every record at once; the write* functions collect them.
// make(i, record) fills the record of position i (0 <= i < count) and is false for a
// position that gives none. It may run on several threads at once for different
// positions, all while the caller holds registryMutex shared; the lists must outlive it.
struct RecordList {
    std::size_t count = 0;
    std::function<bool(std::size_t, json&)> make;
};
RecordList asymmetricUnitRecords(Structure& structure, const EntityList& list);
RecordList atomRecords(Structure& structure, const EntityList& list, bool cartesianOnly);
RecordList bondRecords(Structure& structure, const EntityList& atoms, const EntityList& bonds);
void writeAsymmetricUnitAtoms(json& out, Structure& structure, const EntityList& list);
bool readAsymmetricUnitAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids);
void writeAtoms(json& out, Structure& structure, const EntityList& list, bool cartesianOnly = false);
// A paste offset makes every record Cartesian and moves it. With the unit-cell atoms'
// sites, an atom of the symmetry form that one of them stands for is made as its copy
// (holding only the values that differ from it), so that linkToUnitCellAtoms finds it
// linked already.
bool readAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids,
               const double* pasteOffset = nullptr, const UnitCellSites* sites = nullptr);
void writeBonds(json& out, Structure& structure, const EntityList& atoms, const EntityList& bonds);
bool readBonds(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds);
void writeBondSettings(json& out, Structure& structure);
bool readBondSettings(const json& in, Structure& structure);
void writePolyhedra(json& out, Structure& structure, const EntityList& list, const EntityList& atoms);
// The offset moves the position and every corner before the hull is rebuilt.
bool readPolyhedra(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds,
                   const std::array<double, 3>& offset);
void writeVectors(json& out, Structure& structure, const EntityList& list, const EntityList& atoms);
bool readVectors(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds,
                 const std::array<double, 3>& offset);

// ---- axes, labels, lines, surfaces and boxes
void writeAxes(json& out, Structure& structure, const EntityList& list);
bool readAxes(const json& in, Structure& structure, const std::array<double, 2>& screen);
void writeLabels(json& out, Structure& structure, const EntityList& list);
bool readLabels(const json& in, Structure& structure, const std::array<double, 3>& offset,
                const std::array<double, 2>& screen);
void writeLines(json& out, Structure& structure, const EntityList& list);
bool readLines(const json& in, Structure& structure, const std::array<double, 3>& offset);
void writeSurfaces(json& out, Structure& structure, const EntityList& list);
bool readSurfaces(const json& in, Structure& structure, const std::array<double, 3>& offset);
void writeBoxes(json& out, Structure& structure, const EntityList& list);
bool readBoxes(const json& in, Structure& structure, const std::array<double, 3>& offset);

}  // namespace nativejson
