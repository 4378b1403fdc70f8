/*
 * Builds the layer as one string, written strictly front to back. The helpers append to the
 * caller's string, so the order of calls is the order of the text, and the function that opens a
 * brace also closes it. Names pass through usdIdentifier before they are quoted, so no quote or
 * backslash from a scene name can end the string early. No state is kept between calls.
 */
#include "io/model/UsdaWriter.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "environment/ProgramVersion.h"
#include "io/model/GlbWriter.h"

namespace {

// Plain range tests rather than std::isalpha, which depends on the locale and is undefined for
// negative char values such as UTF-8 bytes.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

void appendVectors(std::string& out, const std::vector<Scene::Vec3f>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        fmt::format_to(std::back_inserter(out), "({}, {}, {})", values[i][0], values[i][1], values[i][2]);
    }
    out += ']';
}

// `mesh.positions` must not be empty, since the extent starts from its first point; writeUsda
// skips such meshes.
void appendMesh(std::string& out, const ModelMesh& mesh, std::size_t number) {
    const std::uint32_t c = mesh.material.color;
    const std::array<double, 4> factors = linearColorFactors(c);
    Scene::Vec3f lo = mesh.positions.front(), hi = mesh.positions.front();
    for (const Scene::Vec3f& p : mesh.positions)
        for (std::size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    // The name takes the colour's bytes from the lowest up: 0x80332211 as mesh 0 gives
    // "Colour_11223380_0". Doubled braces are fmt's escape for a literal one.
    fmt::format_to(std::back_inserter(out), "        def Mesh \"Colour_{:02X}{:02X}{:02X}{:02X}_{}\"\n        {{\n",
                   c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24, number);
    fmt::format_to(std::back_inserter(out), "            uniform bool doubleSided = {}\n",
                   mesh.material.doubleSided ? 1 : 0);
    fmt::format_to(std::back_inserter(out), "            float3[] extent = [({}, {}, {}), ({}, {}, {})]\n", lo[0],
                   lo[1], lo[2], hi[0], hi[1], hi[2]);
    out += "            int[] faceVertexCounts = [";
    for (std::size_t i = 0; i < mesh.triangleCount(); ++i) out += i == 0 ? "3" : ", 3";
    out += "]\n            int[] faceVertexIndices = [";
    for (std::size_t i = 0; i < mesh.indices.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}{}", i == 0 ? "" : ", ", mesh.indices[i]);
    out += "]\n            normal3f[] normals = ";
    appendVectors(out, mesh.normals);
    // "vertex" pairs normals with points by index, so both arrays need the same length.
    out += " (\n                interpolation = \"vertex\"\n            )\n            point3f[] points = ";
    appendVectors(out, mesh.positions);
    fmt::format_to(std::back_inserter(out),
                   "\n            color3f[] primvars:displayColor = [({}, {}, {})] (\n"
                   "                interpolation = \"constant\"\n            )\n"
                   "            float[] primvars:displayOpacity = [{}] (\n"
                   "                interpolation = \"constant\"\n            )\n",
                   factors[0], factors[1], factors[2], factors[3]);
    // Without this, USD falls back to Catmull-Clark subdivision, which would smooth the triangles
    // and ignore the normals.
    out += "            uniform token subdivisionScheme = \"none\"\n        }\n";
}

} // namespace

// Works byte by byte: "2-H" becomes "_2_H", and a two-byte UTF-8 letter becomes "__". `fallback`
// must not be empty, as the first character is read afterwards.
std::string usdIdentifier(std::string_view name, std::string_view fallback) {
    std::string id;
    for (const char c : name) id += isAsciiLetter(c) || isAsciiDigit(c) || c == '_' ? c : '_';
    if (id.empty()) id = std::string(fallback);
    if (isAsciiDigit(id.front())) id.insert(id.begin(), '_');
    return id;
}

std::string writeUsda(const ModelScene& scene) {
    const std::string root = usdIdentifier(scene.name, "Structure");
    std::string out;
    fmt::format_to(std::back_inserter(out),
                   "#usda 1.0\n(\n    defaultPrim = \"{}\"\n    doc = \"Vexoral Tesk {}\"\n"
                   "    metersPerUnit = 1e-10\n    upAxis = \"Y\"\n)\n\n",
                   root, ProgramVersion::text);
    fmt::format_to(std::back_inserter(out), "def Xform \"{}\"\n{{\n", root);
    for (const ModelNode& node : scene.nodes) {
        fmt::format_to(std::back_inserter(out), "    def Xform \"{}\"\n    {{\n", usdIdentifier(node.name, "Node"));
        std::size_t number = 0;
        for (const ModelMesh& mesh : node.meshes) {
            if (mesh.indices.empty() || mesh.positions.empty()) continue;
            // The number advances only for meshes written and restarts in each node, which keeps
            // meshes of the same colour apart within their Xform.
            appendMesh(out, mesh, number++);
        }
        out += "    }\n";
    }
    out += "}\n";
    return out;
}
