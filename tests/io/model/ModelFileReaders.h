/*
 * Turns GLB bytes and USDA text back into plain structs and has an outside validator judge glTF
 * files, so that checks can compare contents instead of raw bytes. For GLB, readGlb splits the
 * container once, and primitivesOfNode then follows node, mesh, accessor and buffer view through
 * the JSON into the binary chunk. The validator runs through shell commands, and its report counts
 * only when the ran flag is set. UsdaReader is a recursive descent parser whose methods share one
 * cursor into the text. Malformed containers and syntax come back as empty results, while the GLB
 * lookups rely on the expected keys being present.
 */
#pragma once

// The tests' own readers of the model files: a GLB reader for what the checks compare,
// the Khronos validator run through Node.js, and a reader of the USD text grammar.

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace modeltest {

// ---- GLB -------------------------------------------------------------------------------

struct Glb {
    // Buffer view offsets in this JSON count from the start of bin, not from the start of the
    // file.
    nlohmann::json document;
    // Stays empty when the container ends after its JSON chunk.
    std::vector<char> bin;
};

// Copies the four bytes because the offset need not be aligned for a direct read. The bytes are
// taken in host order, which matches GLB on little-endian machines. The caller makes sure that at
// + 4 lies within the buffer.
inline std::uint32_t wordAt(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

// The two chunks of a GLB, or nothing when the container is not one.
inline std::optional<Glb> readGlb(const std::vector<char>& bytes) {
    // The size test comes first, since the words at 0 to 16 are read without further checks. The
    // third word must equal the whole buffer size, so a truncated file and one with trailing bytes
    // are both refused.
    if (bytes.size() < 20 || wordAt(bytes, 0) != 0x46546C67 || wordAt(bytes, 4) != 2 || wordAt(bytes, 8) != bytes.size())
        return std::nullopt;
    const std::uint32_t jsonLength = wordAt(bytes, 12);
    // The length is widened to size_t before the addition, so a huge value cannot wrap around and
    // pass the bounds test.
    if (wordAt(bytes, 16) != 0x4E4F534A || 20 + std::size_t{jsonLength} > bytes.size() || jsonLength % 4 != 0)
        return std::nullopt;
    Glb glb;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into an empty result.
    glb.document = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength, nullptr, false);
    if (glb.document.is_discarded()) return std::nullopt;
    // Example: a JSON length of 100 puts the second chunk's header at byte 120 and its data at
    // byte 128.
    std::size_t at = 20 + jsonLength;
    if (at < bytes.size()) {
        // The bounds test must stay on the left, as it guards the read of the chunk type at at +
        // 4.
        if (at + 8 > bytes.size() || wordAt(bytes, at + 4) != 0x004E4942) return std::nullopt;
        const std::uint32_t binLength = wordAt(bytes, at);
        // The second chunk has to end exactly where the buffer ends, so a third chunk makes the
        // read fail.
        if (at + 8 + binLength != bytes.size()) return std::nullopt;
        glb.bin.assign(bytes.begin() + at + 8, bytes.end());
    }
    return glb;
}

// The float triples of a VEC3 float accessor.
inline std::vector<std::array<float, 3>> vec3Accessor(const Glb& glb, int index) {
    const nlohmann::json& accessor = glb.document["accessors"][index];
    const nlohmann::json& view = glb.document["bufferViews"][accessor["bufferView"].get<int>()];
    // The view must state its byteOffset, while a missing one on the accessor counts as 0. The two
    // add up: a view at 96 and an accessor at 24 start at byte 120 of bin.
    const std::size_t offset = view["byteOffset"].get<std::size_t>() + accessor.value("byteOffset", std::size_t{0});
    std::vector<std::array<float, 3>> out(accessor["count"].get<std::size_t>());
    // Copies count times 12 bytes in one go, so the triples must be tightly packed; a byteStride
    // is not looked at. The range is not checked against bin either, so the accessor must fit it.
    std::memcpy(out.data(), glb.bin.data() + offset, out.size() * 12);
    return out;
}

// Widens the indices to 32 bits, so callers compare them without caring how the file stores them.
inline std::vector<std::uint32_t> indexAccessor(const Glb& glb, int index) {
    const nlohmann::json& accessor = glb.document["accessors"][index];
    const nlohmann::json& view = glb.document["bufferViews"][accessor["bufferView"].get<int>()];
    const std::size_t offset = view["byteOffset"].get<std::size_t>() + accessor.value("byteOffset", std::size_t{0});
    const std::size_t count = accessor["count"].get<std::size_t>();
    std::vector<std::uint32_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Component type 5123 is glTF's unsigned short, two bytes per index: with offset 8, index
        // 3 sits in bytes 14 and 15. Any other type is read as four-byte words.
        if (accessor["componentType"] == 5123) {
            std::uint16_t v = 0;
            std::memcpy(&v, glb.bin.data() + offset + 2 * i, 2);
            out[i] = v;
        } else {
            std::memcpy(&out[i], glb.bin.data() + offset + 4 * i, 4);
        }
    }
    return out;
}

// One primitive of a node as the file holds it.
struct GlbPrimitive {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::uint32_t> indices;
    // Red, green, blue and alpha as the material's baseColorFactor gives them, kept as doubles
    // like the JSON numbers.
    std::array<double, 4> baseColor{};
    bool blended = false;
    bool doubleSided = false;
};

// Gathers the primitives of every node with this name, in file order; the result is empty when no
// node matches. A matching node must have a mesh, and its primitives must have positions, normals,
// indices and a material.
inline std::vector<GlbPrimitive> primitivesOfNode(const Glb& glb, const std::string& name) {
    std::vector<GlbPrimitive> out;
    for (const nlohmann::json& node : glb.document.value("nodes", nlohmann::json::array())) {
        if (node["name"] != name) continue;
        for (const nlohmann::json& p : glb.document["meshes"][node["mesh"].get<int>()]["primitives"]) {
            GlbPrimitive primitive;
            primitive.positions = vec3Accessor(glb, p["attributes"]["POSITION"].get<int>());
            primitive.normals = vec3Accessor(glb, p["attributes"]["NORMAL"].get<int>());
            primitive.indices = indexAccessor(glb, p["indices"].get<int>());
            const nlohmann::json& material = glb.document["materials"][p["material"].get<int>()];
            const nlohmann::json& factor = material["pbrMetallicRoughness"]["baseColorFactor"];
            for (std::size_t k = 0; k < 4; ++k) primitive.baseColor[k] = factor[k].get<double>();
            // glTF's default for a missing alphaMode is OPAQUE, so absence means not blended. MASK
            // counts as not blended too.
            primitive.blended = material.value("alphaMode", std::string("OPAQUE")) == "BLEND";
            primitive.doubleSided = material.value("doubleSided", false);
            out.push_back(std::move(primitive));
        }
    }
    return out;
}

// ---- The Khronos validator ------------------------------------------------------------

struct ValidatorReport {
    // Set as the very last step, so true means that a report with issues was read, not that the
    // file has no errors; callers still check errors(). VX_REQUIRE_VALIDATOR names its argument
    // several times and returns from the calling function, so give it a stored report inside a
    // test body.
    bool ran = false;
    bool registryUnreachable = false; // the only reason to skip the check rather than fail
    std::string reason;               // why it did not run
    nlohmann::json report;
    // Valid only when ran is true, because report is null or unusable before that.
    int errors() const { return report["issues"]["numErrors"].get<int>(); }
    int warnings() const { return report["issues"]["numWarnings"].get<int>(); }
};

inline std::string testsFolder() { return std::string(VX_TEST_DATA_DIR) + "/.."; }

// Whether npm answers from its registry within a few seconds.
inline bool npmRegistryReachable() {
    // Only the exit status matters: timeout stops a hanging ping after 20 seconds with a non-zero
    // status, which counts as unreachable.
    return std::system("timeout 20 npm ping >/dev/null 2>&1") == 0;
}

// Runs the validator of the npm package that scripts/install-deps puts into .cache/node.
// A missing validator is a failure, unless npm's registry cannot be reached so that the
// install script could not have fetched it.
inline ValidatorReport validateWithKhronos(const std::filesystem::path& file) {
    ValidatorReport result;
    const std::filesystem::path modules = std::filesystem::path(testsFolder()) / ".." / ".cache" / "node" / "node_modules";
    // The registry is pinged only when the package is missing, so an installed validator costs no
    // network wait.
    if (!std::filesystem::exists(modules / "gltf-validator" / "package.json")) {
        result.registryUnreachable = !npmRegistryReachable();
        result.reason = result.registryUnreachable
                            ? "npm's registry is unreachable, so scripts/install-deps could not install the glTF validator"
                            : "the glTF validator is not installed: run scripts/install-deps, which puts it into .cache/node";
        return result;
    }
    // registryUnreachable stays false from here on, so each later failure fails the test instead
    // of skipping it.
    if (std::system("node --version >/dev/null 2>&1") != 0) {
        result.reason = "Node.js is not installed: run scripts/install-deps";
        return result;
    }
    // The report lands next to the checked file, so that folder must be writable: model.glb gives
    // model.glb.report.json.
    const std::filesystem::path output = file.string() + ".report.json";
    // NODE_PATH lets the script find a module folder that is not above its own folder. The single
    // quotes keep paths with spaces in one piece.
    const std::string command = "NODE_PATH='" + modules.string() + "' node '" + testsFolder() +
                                "/io/model/validate_gltf.js' '" + file.string() + "' > '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) {
        result.reason = "the validator could not read the file";
        return result;
    }
    std::ifstream in(output);
    result.report = nlohmann::json::parse(in, nullptr, false);
    // An empty or broken report is discarded by the parser, and other JSON without issues is
    // turned away here, since errors() and warnings() read that key.
    if (result.report.is_discarded() || !result.report.contains("issues")) {
        result.reason = "the validator gave no report";
        return result;
    }
    result.ran = true;
    return result;
}

// Skips the calling test when npm's registry is unreachable, fails it when the validator
// did not run for any other reason.
#define VX_REQUIRE_VALIDATOR(validation)                                                                   \
    do {                                                                                                   \
        if (!(validation).ran) {                                                                           \
            if ((validation).registryUnreachable)                                                          \
                GTEST_SKIP() << "Not checked by the Khronos validator: " << (validation).reason;           \
            FAIL() << "The Khronos validator did not run: " << (validation).reason;                        \
        }                                                                                                  \
    } while (false)

// ---- USDA -----------------------------------------------------------------------------

// A value of the text grammar: a number, a string or identifier, or a list ("[...]"
// arrays and "(...)" tuples).
struct UsdValue {
    // The alternative held tells the kind of value. A default UsdValue holds the number 0, and a
    // getter that asks for the wrong kind throws std::bad_variant_access.
    std::variant<double, std::string, std::vector<UsdValue>> value;
    // Tells (1, 2) from [1, 2], which are both stored as lists.
    bool tuple = false;

    double number() const { return std::get<double>(value); }
    const std::string& text() const { return std::get<std::string>(value); }
    const std::vector<UsdValue>& list() const { return std::get<std::vector<UsdValue>>(value); }
};

struct UsdAttribute {
    std::string typeName; // "point3f[]", …
    bool uniform = false;
    // Empty for an attribute that is declared without "=", which differs from one set to an empty
    // array.
    std::optional<UsdValue> value;
    std::map<std::string, UsdValue> metadata;
};

struct UsdPrim {
    std::string type; // "Xform", "Mesh"
    std::string name;
    std::map<std::string, UsdAttribute> attributes;
    std::vector<UsdPrim> children;

    // Searches direct children only and returns the first match or null. The pointer refers into
    // children, so it lasts only as long as that vector is unchanged.
    const UsdPrim* child(const std::string& n) const {
        for (const UsdPrim& c : children)
            if (c.name == n) return &c;
        return nullptr;
    }
};

struct UsdLayer {
    std::map<std::string, UsdValue> metadata;
    std::vector<UsdPrim> prims;
};

// A reader of the part of the USDA grammar a mesh layer uses: the "#usda 1.0" header,
// layer and property metadata in parentheses, "def" prims with nested prims and typed
// attributes, and values as numbers, strings, identifiers, tuples and arrays. Anything
// else fails the read (nothing returned) and says where in `error`.
class UsdaReader {
public:
    explicit UsdaReader(std::string text) : text_(std::move(text)) {}

    std::optional<UsdLayer> read(std::string& error) {
        UsdLayer layer;
        if (text_.rfind("#usda 1.0", 0) != 0) return fail(error, "no #usda 1.0 header");
        // The rest of the header line is skipped. Without a newline pos_ becomes npos, which
        // counts as the end, so a bare header reads as an empty layer.
        pos_ = text_.find('\n');
        if (peek() == "(" && !metadata(layer.metadata)) return fail(error, "bad layer metadata");
        while (!atEnd()) {
            UsdPrim prim;
            if (!primSpec(prim)) return fail(error, "bad prim");
            layer.prims.push_back(std::move(prim));
        }
        return layer;
    }

private:
    // pos_ has usually moved past the offending token already, so the byte in the message is close
    // to the error rather than its exact start.
    std::optional<UsdLayer> fail(std::string& error, const char* what) {
        error = std::string(what) + " near byte " + std::to_string(pos_);
        return std::nullopt;
    }

    // Treats "#" comments as space. It runs between tokens, so a "#" inside a quoted string is
    // kept.
    void skipSpace() {
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            } else if (text_[pos_] == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }
    bool atEnd() {
        skipSpace();
        return pos_ >= text_.size();
    }
    // The next token without taking it.
    std::string peek() {
        // Reads a full token and rewinds, so peeking any number of times gives the same answer. An
        // empty result means the end of the text.
        const std::size_t at = pos_;
        std::string t = token();
        pos_ = at;
        return t;
    }
    std::string token() {
        skipSpace();
        if (pos_ >= text_.size()) return {};
        const char c = text_[pos_];
        if (std::strchr("()[]{}=,", c)) {
            ++pos_;
            return std::string(1, c);
        }
        if (c == '"') {
            // The token keeps its quotes so that callers can tell "5", a string, from 5, a number;
            // they strip them when storing the text.
            std::string s = "\"";
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != '"') {
                // Drops the backslash and takes the next character as it stands: \" gives a quote
                // mark, and \n gives the letter n.
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
                s += text_[pos_++];
            }
            ++pos_;
            return s + "\"";
        }
        // A bare word runs up to space, punctuation or a quote. In "int[] x" it stops at the
        // bracket and then takes the "[]" along, while a value "[]" starts with punctuation and
        // comes out as two tokens.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
               !std::strchr("()[]{}=,\"", text_[pos_]))
            ++pos_;
        // An array type name: "int[]".
        if (pos_ > start && text_.compare(pos_, 2, "[]") == 0) pos_ += 2;
        return text_.substr(start, pos_ - start);
    }
    // Takes the token even when it does not match, so it fits only where a mismatch ends the read;
    // optional parts are tested with peek().
    bool expect(const char* t) { return token() == t; }

    static bool isNumber(const std::string& t) {
        if (t.empty()) return false;
        char* end = nullptr;
        std::strtod(t.c_str(), &end);
        // strtod must use up the whole token, so "3abc" is no number. It also accepts words such
        // as nan, which the first-character test leaves to be read as identifiers.
        return end == t.c_str() + t.size() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '.');
    }
    // Allows ":" for namespaced names such as primvars:displayColor and brackets for array types
    // such as point3f[].
    static bool isIdentifier(const std::string& t) {
        if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
        for (char c : t)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '[' || c == ']')) return false;
        return true;
    }

    bool value(UsdValue& out) {
        const std::string t = token();
        if (t == "[" || t == "(") {
            const std::string close = t == "[" ? "]" : ")";
            std::vector<UsdValue> items;
            // An empty list is handled apart, because the loop below expects a value before each
            // separator. For the same reason a trailing comma, as in [1, ], fails.
            if (peek() == close) {
                token();
            } else {
                for (;;) {
                    UsdValue item;
                    // Recursion reads nested lists: [(0, 1), (2, 3)] becomes a list of two tuples
                    // with two numbers each.
                    if (!value(item)) return false;
                    items.push_back(std::move(item));
                    const std::string sep = token();
                    if (sep == close) break;
                    if (sep != ",") return false;
                }
            }
            out.value = std::move(items);
            out.tuple = t == "(";
            return true;
        }
        // Quoted text is tested before numbers, so "5" stays text. Without its quotes it is stored
        // just like an identifier.
        if (t.size() >= 2 && t.front() == '"') {
            out.value = t.substr(1, t.size() - 2);
            return true;
        }
        if (isNumber(t)) {
            out.value = std::strtod(t.c_str(), nullptr);
            return true;
        }
        if (isIdentifier(t)) {
            out.value = t;
            return true;
        }
        return false;
    }

    // "( name = value ... )"; also takes a bare string (a doc line).
    bool metadata(std::map<std::string, UsdValue>& out) {
        if (!expect("(")) return false;
        for (;;) {
            // Entries follow each other without separators, so each turn starts at a name, a bare
            // string or the closing parenthesis.
            std::string name = token();
            if (name == ")") return true;
            if (name.empty()) return false;
            if (name.front() == '"') {
                // A bare string is filed under "doc", and a later one replaces it.
                out["doc"].value = name.substr(1, name.size() - 2);
                continue;
            }
            if (!isIdentifier(name) || !expect("=")) return false;
            UsdValue v;
            if (!value(v)) return false;
            out[name] = std::move(v);
        }
    }

    bool primSpec(UsdPrim& prim) {
        if (!expect("def")) return false;
        std::string t = token();
        // The type is optional: def "Root" leaves it empty, and def Mesh "Box" sets it to Mesh.
        if (!t.empty() && t.front() != '"') {
            prim.type = t;
            t = token();
        }
        if (t.size() < 2 || t.front() != '"') return false;
        prim.name = t.substr(1, t.size() - 2);
        if (!isIdentifier(prim.name)) return false;
        if (peek() == "(") {
            // Prim metadata has to parse, but its values are dropped.
            std::map<std::string, UsdValue> ignored;
            if (!metadata(ignored)) return false;
        }
        if (!expect("{")) return false;
        for (;;) {
            const std::string next = peek();
            if (next == "}") {
                token();
                return true;
            }
            // The text ended before the closing brace; without this test the loop would go on to
            // read an attribute from nothing.
            if (next.empty()) return false;
            if (next == "def") {
                UsdPrim child;
                if (!primSpec(child)) return false;
                prim.children.push_back(std::move(child));
                continue;
            }
            UsdAttribute attribute;
            std::string typeName = token();
            if (typeName == "uniform") {
                attribute.uniform = true;
                typeName = token();
            }
            attribute.typeName = typeName;
            const std::string name = token();
            // Both tokens are checked together, so a stray bracket or number in either place fails
            // the prim.
            if (!isIdentifier(typeName) || !isIdentifier(name)) return false;
            if (peek() == "=") {
                token();
                UsdValue v;
                if (!value(v)) return false;
                attribute.value = std::move(v);
            }
            if (peek() == "(" && !metadata(attribute.metadata)) return false;
            // A repeated attribute name replaces the earlier one. The move comes last, after value
            // and metadata have been filled in.
            prim.attributes[name] = std::move(attribute);
        }
    }

    std::string text_;
    std::size_t pos_ = 0;
};

} // namespace modeltest
