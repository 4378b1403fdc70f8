#version 460
// Reference axes, simple for now: x red, y green, z blue, shaded by the normal.
layout(location = 0) in vec3 vNormal;
layout(location = 1) flat in uint vAxis;
layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;

void main() {
    const vec3 n = normalize(vNormal);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outColor = vec4(vAxis == 0u ? 1.0 : 0.0, vAxis == 1u ? 1.0 : 0.0, vAxis == 2u ? 1.0 : 0.0, 1.0);
    outEntity = 0xFFFFFFFFu;
}
