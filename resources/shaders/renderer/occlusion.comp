#version 460
// Screen-space ambient occlusion: surface points seen on a disk about each pixel, within
// the radius in eye space, darken it by how far they rise above its tangent plane. Points
// of what is actually seen keep small atoms from being overshot by the samples.
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 10) uniform sampler2D depthTarget;
layout(set = 0, binding = 11) uniform sampler2D normalTarget;
// Sixteen half-precision (cos, sin) rotations, then the table no program reads yet.
layout(set = 0, binding = 9, std140) uniform SamplingKernel {
    uvec4 rotations[4];
    uvec4 table[16];
} kernel;
layout(set = 0, binding = 20, r8) uniform writeonly image2D occlusion;

layout(push_constant, scalar) uniform OcclusionPush {
    float viewRotation[9];
    vec2 toTarget;
    vec4 fromTarget;
    float projection[6]; // P00, P11, P23, P33, inverse P00, inverse P11
    vec2 inverseDepth;
    ivec2 size;
    uint samples;
    float radius;
    float bias;
    float intensity;
    float exponent;
} push;

// Eye-space z of a depth value (the depth range is reversed: near 1, far 0).
float eyeZ(float depth) {
    const float t = push.inverseDepth.x * depth + push.inverseDepth.y;
#ifdef PERSPECTIVE
    return -1.0 / t;
#else
    return t;
#endif
}

vec3 eyePoint(vec2 ndc, float z) {
#ifdef PERSPECTIVE
    const float spread = -z;
#else
    const float spread = 1.0;
#endif
    return vec3(push.projection[4] * ndc.x * spread, push.projection[5] * ndc.y * spread, z);
}

vec2 rotation(uint index) {
    const uint word = kernel.rotations[index >> 2][index & 3u];
    return unpackHalf2x16(word);
}

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= push.size.x || p.y >= push.size.y) return;
    const ivec2 targetSize = textureSize(depthTarget, 0);
    const vec2 uv = (vec2(p) + 0.5) * push.fromTarget.zw;
    const ivec2 texel = min(ivec2(uv * vec2(targetSize)), targetSize - 1);
    const vec4 normalSample = texelFetch(normalTarget, texel, 0);
    if (normalSample.a < 0.1 || push.samples == 0u) {
        imageStore(occlusion, p, vec4(1.0));
        return;
    }
    const vec3 centre = eyePoint(uv * push.toTarget - 1.0, eyeZ(texelFetch(depthTarget, texel, 0).r));
    const vec3 n = normalize(normalSample.xyz * 2.0 - 1.0);
    // Neighbouring pixels turn the pattern differently; the blur evens the noise out.
    const vec2 turn = rotation(uint(p.x & 3) + 4u * uint(p.y & 3));

    const vec2 viewLimit = vec2(push.size) * push.fromTarget.zw;
    const vec2 centreNdc = uv * push.toTarget - 1.0;
#ifdef PERSPECTIVE
    const float clipW = -centre.z;
#else
    const float clipW = 1.0;
#endif
    // The radius as an offset in normalised device coordinates at the pixel's depth.
    const vec2 reach = push.radius * abs(vec2(push.projection[0], push.projection[1])) / max(clipW, 1e-4);
    const float radius2 = push.radius * push.radius;
    float occluded = 0.0;
    const float count = float(push.samples);
    // The golden-angle spiral, turned by the pixel's rotation; stepped by one fixed rotation
    // instead of a sine and cosine per sample.
    const vec2 golden = vec2(cos(2.3999632), sin(2.3999632));
    vec2 direction = turn;
    for (uint i = 0u; i < push.samples; ++i) {
        const vec2 around = direction * sqrt((float(i) + 0.5) / count);
        direction = vec2(direction.x * golden.x - direction.y * golden.y, direction.x * golden.y + direction.y * golden.x);
        const vec2 ndc = centreNdc + around * reach;
        const vec2 at = (ndc + 1.0) * push.fromTarget.xy;
        if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, viewLimit))) continue;
        const ivec2 q = min(ivec2(at * vec2(targetSize)), targetSize - 1);
        const vec3 v = eyePoint(ndc, eyeZ(texelFetch(depthTarget, q, 0).r)) - centre;
        const float d2 = dot(v, v);
        if (d2 < 1e-8 || d2 > radius2) continue;
        occluded += max(dot(v, n) * inversesqrt(d2) - push.bias, 0.0) * (1.0 - d2 / radius2);
    }
    const float open = clamp(1.0 - 4.0 * push.intensity * occluded / count, 0.0, 1.0);
    imageStore(occlusion, p, vec4(pow(open, push.exponent)));
}
