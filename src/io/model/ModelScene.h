#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneMath.h"

// A structure's drawn geometry as plain triangle meshes in Cartesian ångström, for the
// 3-D model files: one node per kind of object, one mesh per colour within a node.

// What the mesh is coloured and how its faces are seen, which is also what tells the
// meshes of one node apart.
struct ModelMaterial {
    std::uint32_t color = 0xFFFFFFFFu; // RGBA8 as the view draws it, red in the lowest byte
    bool doubleSided = false;          // open sheets such as isosurfaces are seen from both sides

    bool operator==(const ModelMaterial&) const = default;
};

// Triangles counter-clockwise seen from outside; normals of unit length.
struct ModelMesh {
    ModelMaterial material;
    std::vector<Scene::Vec3f> positions;
    std::vector<Scene::Vec3f> normals;
    std::vector<std::uint32_t> indices; // three per triangle

    std::size_t triangleCount() const { return indices.size() / 3; }
};

struct ModelNode {
    std::string name; // "Atoms", "Bonds", …
    std::vector<ModelMesh> meshes;
};

struct ModelScene {
    std::string name; // the structure's
    std::vector<ModelNode> nodes; // only kinds with triangles

    bool empty() const { return nodes.empty(); }
};

// The node names, in the order the nodes appear.
inline constexpr const char* kModelNodeNames[] = {"Atoms", "Bonds", "Polyhedra", "Surfaces", "Cell and Boxes", "Lines",
                                                  "Vectors"};
