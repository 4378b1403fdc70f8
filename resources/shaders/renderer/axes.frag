#version 460
// The reference triad's arrows, in the geometry's attachment convention: normal with the
// lighting mark, colour, entity id.
layout(location = 0) in vec3 vNormal;
layout(location = 1) flat in vec4 vColor;
layout(location = 2) flat in uvec2 vEntity;
layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;

const uint kLighting = 4u;

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    outNormal = vec4(n * 0.5 + 0.5, (vEntity.y & kLighting) != 0u ? 1.0 : 2.0 / 3.0);
    outColor = vec4(vColor.rgb, 1.0);
    outEntity = vEntity.x;
}
