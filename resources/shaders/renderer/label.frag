#version 460
// Labels, simple for now: the distance field's median decides coverage; transparent
// labels wait for the order-independent transparency of a later pass.
#extension GL_EXT_scalar_block_layout : require

layout(push_constant, scalar) uniform LabelPush {
    vec2 extent;
    vec2 atlasSize;
    float two;
    float fortyEight;
    vec2 scale;
    uint secondPick;
#ifndef OVERLAY
    uint opaque;
    uint nodeCapacity;
    uint eight;
    uint labelWord;
#endif
} push;

#ifdef ATOMIC64
layout(constant_id = 0) const uint kAtomicWorkaround = 0u;
#endif

layout(set = 0, binding = 0) uniform sampler2D atlas;

layout(location = 0) in vec2 vUv;
layout(location = 1) flat in vec4 vColor;
layout(location = 2) flat in uint vEntity;
layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;

void main() {
#ifndef OVERLAY
    if (push.opaque == 0u) discard;
#endif
    const vec3 d = texture(atlas, vUv).rgb;
    const float distance = max(min(d.r, d.g), min(max(d.r, d.g), d.b));
    const float coverage = clamp((distance - 0.5) * push.two * 4.0 + 0.5, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    outNormal = vec4(0.5, 0.5, 1.0, 2.0 / 3.0 * coverage);
    outColor = vec4(vColor.rgb, vColor.a * coverage);
    outEntity = vEntity;
}
