#version 460
// The reference triad's arrows, in the geometry's attachment convention: normal with the
// lighting mark, colour, entity id, eye-space z of the depth.
#extension GL_EXT_scalar_block_layout : require
#include "camera.glsl"
#include "dynamic.glsl"
#include "eye_depth.glsl"

layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;
layout(location = 0) in vec3 vNormal;
layout(location = 1) flat in vec4 vColor;
layout(location = 2) flat in uvec2 vEntity;
layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;
layout(location = 3) out float outEyeDepth;

const uint kLighting = 4u;

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    outNormal = vec4(n * 0.5 + 0.5, (vEntity.y & kLighting) != 0u ? 1.0 : 2.0 / 3.0);
    outColor = vec4(vColor.rgb, 1.0);
    outEntity = vEntity.x;
    const bool perspective = dynamicValue(camera.projectionType) == 1u;
    outEyeDepth = eyeDepthOf(gl_FragCoord.z, inverseDepthTerms(camera.inverseProjection, perspective), perspective);
}
