// What the scene programs share: the push block, the camera block and the varyings
// between the vertex programs and the one fragment program of the geometry.
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"
#include "camera.glsl"
#include "records.glsl"

layout(push_constant, scalar) uniform ScenePush {
    uint opaque;
    uint width;
    uint height;
    uint pixels;
    uint nodeCapacity;
    uint eight;
    uint ellipsePass;
    uint cylinderSegments;
    RecordBuffer records;
    mat4 surfaceMatrix;
    RecordBuffer counters; // impostor draws: the culled count of each level at word 3 * level
} push;

layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;

// How the fragment program finds the surface: the rasterised triangle itself, or a
// ellipsoid or capped cylinder ray-cast inside a quad that encloses its outline.
const uint kShapeMesh = 0u;
const uint kShapeSphere = 1u;
const uint kShapeCylinder = 2u;

// What a pipeline's draws can reach: a bit (1 << shape) per shape they emit and a bit per
// sequence they draw in. The defaults (everything) tell shape and sequence per draw; a
// pipeline specialised to one of each leaves the others' code out of its programs, which the
// software device would otherwise run under every branch.
layout(constant_id = 1) const uint kShapes = 15u;
layout(constant_id = 2) const uint kSequences = 3u;
const uint kOpaqueSequence = 1u;
const uint kTransparentSequence = 2u;

bool emitsOnly(uint shape) { return kShapes == 1u << shape; }
bool mayEmit(uint shape) { return (kShapes & (1u << shape)) != 0u; }

// The camera's projection, known when the pipeline is built: 1 orthographic, 2 perspective. The
// sphere and cylinder programs, whose quads and rays depend on it, are built for each; 0 (every
// other program) reads it from the camera.
layout(constant_id = 3) const uint kProjection = 0u;
bool perspectiveView() { return kProjection != 0u ? kProjection == 2u : dynamicValue(camera.projectionType) == 1u; }

layout(set = 0, binding = 4, scalar) uniform SelectionBlock {
    vec4 firstColor;
    vec4 secondColor;
    vec4 hoverColor;
    vec4 inspectionColor;
    vec4 crosshairColor;
    float time;
    uint flags;
} selection;

#ifdef VX_VERTEX_STAGE
#define VX_VARYING out
#else
#define VX_VARYING in
#endif
layout(location = 0) VX_VARYING vec3 vEye;               // eye-space point on the quad or mesh
layout(location = 1) VX_VARYING vec3 vNormal;            // eye-space normal of a mesh
layout(location = 2) flat VX_VARYING vec4 vColor;
layout(location = 3) flat VX_VARYING uvec3 vEntity;      // entity, record flags, shape
layout(location = 4) flat VX_VARYING vec4 vCentre;       // eye-space centre and radius
layout(location = 5) flat VX_VARYING vec3 vAxis;         // eye-space cylinder axis, full length
layout(location = 6) flat VX_VARYING mat3 vInverse;      // eye space to the unit sphere of an ellipsoid

#ifdef VX_VERTEX_STAGE
void emitShaded(vec3 scenePoint, vec3 sceneNormal, Instance record, uint shape) {
    const vec4 eye = camera.modelView * vec4(scenePoint, 1.0);
    vEye = eye.xyz;
    vNormal = mat3(camera.modelView) * sceneNormal;
    vColor = record.color;
    vEntity = uvec3(record.entity, record.flags, shape);
    vCentre = vec4(0.0);
    vAxis = vec3(0.0);
    vInverse = mat3(0.0);
    gl_Position = camera.modelViewProjection * vec4(scenePoint, 1.0);
}
#endif
