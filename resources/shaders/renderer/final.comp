#version 460
// The view's output image from the composed target, with FXAA when the view asks for it.
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

// 0 in the copy the host dispatches when FXAA is off: the device runs both sides of every
// branch, so the filter must not be in the program then.
layout(constant_id = 0) const uint kAntiAliasing = 1u;

layout(set = 0, binding = 15) uniform sampler2D composed;
layout(set = 0, binding = 16) uniform usampler2D entityTarget;
layout(set = 0, binding = 20, OUTPUT_FORMAT) uniform writeonly image2D outputImage;

layout(push_constant, scalar) uniform FinalPush {
    float viewParameters[8];
    uint switchWord;
    uint words[3];
    uint moreWords[2];
    ivec2 pointer;
    uint sizes[4];
    int pickedEntity;
    int secondEntity;
    uint fxaa;
    float maxSpan;
    float minReduce;
    float mulReduce;
    float lumaMin;
    float lumaMax;
    uvec2 labelIds;
    uint labelIdCount;
} push;

float luma(vec3 rgb) { return dot(rgb, vec3(0.299, 0.587, 0.114)); }

ivec2 viewSize() { return ivec2(max(push.sizes[0], 1u), max(push.sizes[1], 1u)); }

vec4 fetchClamped(ivec2 p) { return texelFetch(composed, clamp(p, ivec2(0), viewSize() - 1), 0); }

// Linear reads stay inside the view's part of the target, which is larger than the view.
vec3 sampleClamped(vec2 pixel) {
    const vec2 clamped = clamp(pixel, vec2(0.5), vec2(viewSize()) - 0.5);
    return textureLod(composed, clamped / vec2(textureSize(composed, 0)), 0.0).rgb;
}

vec4 antiAliased(ivec2 p) {
    const vec4 centre = texelFetch(composed, p, 0);
    const float lumaM = luma(centre.rgb);
    const float lumaN = luma(fetchClamped(p + ivec2(0, -1)).rgb);
    const float lumaS = luma(fetchClamped(p + ivec2(0, 1)).rgb);
    const float lumaW = luma(fetchClamped(p + ivec2(-1, 0)).rgb);
    const float lumaE = luma(fetchClamped(p + ivec2(1, 0)).rgb);
    const float lumaNW = luma(fetchClamped(p + ivec2(-1, -1)).rgb);
    const float lumaNE = luma(fetchClamped(p + ivec2(1, -1)).rgb);
    const float lumaSW = luma(fetchClamped(p + ivec2(-1, 1)).rgb);
    const float lumaSE = luma(fetchClamped(p + ivec2(1, 1)).rgb);
    const float localMin = min(lumaM, min(min(min(lumaN, lumaS), min(lumaW, lumaE)),
                                          min(min(lumaNW, lumaNE), min(lumaSW, lumaSE))));
    const float localMax = max(lumaM, max(max(max(lumaN, lumaS), max(lumaW, lumaE)),
                                          max(max(lumaNW, lumaNE), max(lumaSW, lumaSE))));
    // Flat regions and faint contrast are no edge: the pixel keeps its exact value.
    if (localMax - localMin < max(push.lumaMin, localMax * push.lumaMax)) return centre;

    vec2 dir = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    const float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * 0.25 * push.mulReduce, push.minReduce);
    const float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-push.maxSpan), vec2(push.maxSpan));

    const vec2 at = vec2(p) + 0.5;
    const vec3 inner = 0.5 * (sampleClamped(at + dir * (1.0 / 3.0 - 0.5)) + sampleClamped(at + dir * (2.0 / 3.0 - 0.5)));
    const vec3 outer = inner * 0.5 + 0.25 * (sampleClamped(at - dir * 0.5) + sampleClamped(at + dir * 0.5));
    const float lumaOuter = luma(outer);
    return vec4(lumaOuter < localMin || lumaOuter > localMax ? inner : outer, centre.a);
}

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    const bool inView = all(lessThan(p, viewSize()));
    imageStore(outputImage, p, kAntiAliasing != 0u && push.fxaa != 0u && inView ? antiAliased(p) : texelFetch(composed, p, 0));
}
