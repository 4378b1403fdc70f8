/*
 * Writes a model scene as one binary glTF file held in memory. Each mesh passes its positions,
 * normals and indices to BinaryChunk, which appends the bytes and returns the accessor number that
 * the JSON refers to, while Materials returns a shared material number. Both helpers write into
 * the same JSON document, so they must be done before it is turned into text. The header, the JSON
 * chunk and the binary chunk are put together last, when their sizes are known.
 */
#include "io/model/GlbWriter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "environment/ProgramVersion.h"

namespace {

using nlohmann::json;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A; // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;  // "BIN\0"
// glTF takes these codes for component types, buffer targets and the drawing mode from OpenGL.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;

// Rounds up to the next multiple of four: 5 gives 8, and 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The binary chunk and the views and accessors into it.
class BinaryChunk {
public:
    // Keeps a reference, so the document must outlive this object. The arrays are made here
    // because the add methods take each new index from their size.
    explicit BinaryChunk(json& document) : document_(document) {
        document_["bufferViews"] = json::array();
        document_["accessors"] = json::array();
    }

    int positions(const std::vector<Scene::Vec3f>& values) {
        // The list must not be empty, since the first vertex starts the bounds. glTF demands a
        // minimum and maximum for positions, which is why normals go without.
        Scene::Vec3f lo = values.front(), hi = values.front();
        for (const Scene::Vec3f& v : values)
            for (std::size_t k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        const int view = addView(values.data(), values.size() * sizeof(Scene::Vec3f), kArrayBuffer);
        json accessor = {{"bufferView", view}, {"componentType", kFloat}, {"count", values.size()}, {"type", "VEC3"},
                         {"min", {lo[0], lo[1], lo[2]}}, {"max", {hi[0], hi[1], hi[2]}}};
        return addAccessor(std::move(accessor));
    }

    int normals(const std::vector<Scene::Vec3f>& values) {
        const int view = addView(values.data(), values.size() * sizeof(Scene::Vec3f), kArrayBuffer);
        return addAccessor({{"bufferView", view}, {"componentType", kFloat}, {"count", values.size()}, {"type", "VEC3"}});
    }

    // Sixteen-bit indices where every vertex number fits.
    int indices(const std::vector<std::uint32_t>& values, std::size_t vertexCount) {
        int view = 0;
        int type = kUnsignedInt;
        // With 65535 vertices the highest index is 65534, so the value 65535, which glTF reserves,
        // never turns up in the narrow form. One vertex more switches to 32 bits.
        if (vertexCount <= std::numeric_limits<std::uint16_t>::max()) {
            std::vector<std::uint16_t> narrow(values.begin(), values.end());
            view = addView(narrow.data(), narrow.size() * sizeof(std::uint16_t), kElementArrayBuffer);
            type = kUnsignedShort;
        } else {
            view = addView(values.data(), values.size() * sizeof(std::uint32_t), kElementArrayBuffer);
        }
        return addAccessor({{"bufferView", view}, {"componentType", type}, {"count", values.size()}, {"type", "SCALAR"}});
    }

    std::vector<char>& bytes() { return bytes_; }

private:
    int addView(const void* data, std::size_t size, int target) {
        const std::size_t offset = bytes_.size();
        // Padding after each block makes the next one start at a multiple of four, as its floats
        // and integers need. Three 16-bit indices take 6 bytes and are recorded with that length,
        // but the next view starts 8 bytes on.
        bytes_.resize(padded(offset + size), 0);
        std::memcpy(bytes_.data() + offset, data, size);
        document_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}, {"target", target}});
        return static_cast<int>(document_["bufferViews"].size() - 1);
    }
    int addAccessor(json accessor) {
        document_["accessors"].push_back(std::move(accessor));
        return static_cast<int>(document_["accessors"].size() - 1);
    }

    json& document_;
    std::vector<char> bytes_;
};

// One material per colour and facing, shared by every node that uses it.
class Materials {
public:
    explicit Materials(json& document) : document_(document) { document_["materials"] = json::array(); }

    int of(const ModelMaterial& material) {
        // The facing goes into bit 32, above the colour's 32 bits, so the two cannot mix.
        const std::uint64_t key = (std::uint64_t{material.doubleSided} << 32) | material.color;
        // The size is taken before the insertion and is therefore the place the new material gets
        // in the JSON array. This holds only while map and array grow together.
        const auto [it, added] = index_.try_emplace(key, static_cast<int>(index_.size()));
        if (added) document_["materials"].push_back(describe(material));
        return it->second;
    }

private:
    static json describe(const ModelMaterial& material) {
        const std::uint32_t c = material.color;
        // Red is in the lowest byte and alpha in the highest: 0x80332211 is named "Colour
        // #11223380".
        const std::string name = fmt::format("Colour #{:02X}{:02X}{:02X}{:02X}{}", c & 0xFF, (c >> 8) & 0xFF,
                                             (c >> 16) & 0xFF, c >> 24, material.doubleSided ? " (both sides)" : "");
        const std::array<double, 4> factors = linearColorFactors(c);
        json m = {{"name", name},
                  {"pbrMetallicRoughness",
                   {{"baseColorFactor", {factors[0], factors[1], factors[2], factors[3]}},
                    {"metallicFactor", 0.0},
                    {"roughnessFactor", 0.5}}}};
        // Without this entry glTF treats a material as opaque and ignores its alpha.
        if ((c >> 24) != 0xFF) m["alphaMode"] = "BLEND";
        if (material.doubleSided) m["doubleSided"] = true;
        return m;
    }

    json& document_;
    std::map<std::uint64_t, int> index_;
};

void appendWord(std::vector<char>& out, std::uint32_t word) {
    char bytes[4];
    // Copies the word in the machine's own byte order, which on a little-endian machine is the
    // order GLB uses.
    std::memcpy(bytes, &word, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

// The sRGB curve is a straight line near black and a power above it; 0.5 becomes about 0.214. glTF
// expects its base colour factors in linear light.
float linearFromSrgb(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::array<double, 4> linearColorFactors(std::uint32_t rgba) {
    std::array<double, 4> f{};
    for (std::size_t k = 0; k < 4; ++k) {
        const float c = static_cast<float>((rgba >> (8 * k)) & 0xFF) / 255.0f;
        // Alpha is a plain share and skips the curve: a byte of 128 gives 0.502 as alpha but about
        // 0.216 as a colour.
        f[k] = k < 3 ? linearFromSrgb(c) : c;
    }
    return f;
}

std::optional<std::vector<char>> writeGlb(const ModelScene& scene) {
    json document;
    document["asset"] = {{"version", "2.0"},
                         {"generator", fmt::format("Vexoral Tesk {}", ProgramVersion::text)},
                         {"extras", {{"lengthUnit", "angstrom"}}}};
    BinaryChunk binary(document);
    Materials materials(document);
    json nodes = json::array();
    json meshes = json::array();
    for (const ModelNode& node : scene.nodes) {
        json primitives = json::array();
        for (const ModelMesh& mesh : node.meshes) {
            // This check also protects positions(), which reads the first vertex without testing
            // for one.
            if (mesh.indices.empty() || mesh.positions.empty()) continue;
            json primitive;
            primitive["attributes"]["POSITION"] = binary.positions(mesh.positions);
            // glTF requires as many normals as positions in a primitive, so the mesh has to bring
            // both lists in equal length.
            primitive["attributes"]["NORMAL"] = binary.normals(mesh.normals);
            primitive["indices"] = binary.indices(mesh.indices, mesh.positions.size());
            primitive["material"] = materials.of(mesh.material);
            primitive["mode"] = kTriangles;
            primitives.push_back(std::move(primitive));
        }
        // A mesh without primitives is not valid glTF, so such a node is left out altogether.
        // Nodes and meshes are added in pairs, which makes the last mesh the one the node refers
        // to.
        if (primitives.empty()) continue;
        meshes.push_back({{"name", node.name}, {"primitives", std::move(primitives)}});
        nodes.push_back({{"name", node.name}, {"mesh", meshes.size() - 1}});
    }
    json sceneNodes = json::array();
    // There is no hierarchy, so the scene lists each node as a root. The list has to be built
    // before the nodes are moved into the document.
    for (std::size_t i = 0; i < nodes.size(); ++i) sceneNodes.push_back(i);
    document["scene"] = 0;
    document["scenes"] = json::array({{{"name", scene.name.empty() ? std::string("Structure") : scene.name},
                                       {"nodes", std::move(sceneNodes)}}});
    if (!nodes.empty()) {
        document["nodes"] = std::move(nodes);
        document["meshes"] = std::move(meshes);
    }
    std::vector<char>& bin = binary.bytes();
    // glTF does not allow these top-level arrays to be empty, so unused ones are removed.
    if (document["materials"].empty()) document.erase("materials");
    if (bin.empty()) {
        document.erase("bufferViews");
        document.erase("accessors");
    } else {
        // A buffer without a URI stands for the file's binary chunk.
        document["buffers"] = json::array({{{"byteLength", bin.size()}}});
    }

    // Names come from documents: invalid UTF-8 is replaced rather than refused.
    std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
    // Chunks must end on a multiple of four. Spaces are harmless after JSON, and the stored chunk
    // length includes them; the binary data has been padded block by block.
    text.resize(padded(text.size()), ' ');
    // The file header takes 12 bytes and each chunk header 8: with 500 bytes of JSON and 100 of
    // binary data the total is 628.
    const std::uint64_t total = 12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size());
    // The format stores lengths in 32 bits, so a larger model gives no result instead of a cut-off
    // length. The check covers the casts of both chunk sizes below as well.
    if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

    std::vector<char> out;
    out.reserve(total);
    appendWord(out, kGlbMagic);
    appendWord(out, 2);
    appendWord(out, static_cast<std::uint32_t>(total));
    appendWord(out, static_cast<std::uint32_t>(text.size()));
    appendWord(out, kJsonChunk);
    out.insert(out.end(), text.begin(), text.end());
    if (!bin.empty()) {
        appendWord(out, static_cast<std::uint32_t>(bin.size()));
        appendWord(out, kBinChunk);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}
