#version 460
// Every geometry kind of the scene pass: meshes as rasterised, spheres, ellipsoids and
// cylinders ray-cast inside their quads so that silhouettes and depth are exact. Colour target 0
// holds the eye-space normal (alpha 1 lit, 2/3 unlit), target 1 the surface colour over
// the background, target 2 the entity id, target 3 the eye-space z of the depth written (for
// the occlusion); the composite pass lights the result.
#extension GL_EXT_buffer_reference_uvec2 : require
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#include "scene_io.glsl"
#include "eye_depth.glsl"

#ifdef ATOMIC64
// Set on drivers whose 64-bit atomics need the work-around; read by the transparent path.
layout(constant_id = 0) const uint kAtomicWorkaround = 0u;
#endif
#ifndef SPLAT_TEXELS
#define VX_APPEND
#include "transparency.glsl"
#endif

layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;
layout(location = 3) out float outEyeDepth;

// The ray through this pixel in eye space.
void pixelRay(out vec3 origin, out vec3 direction) {
    if (perspectiveView()) {
        origin = vec3(0.0);
        direction = normalize(vEye);
    } else {
        origin = vec3(vEye.xy, 0.0);
        direction = vec3(0.0, 0.0, -1.0);
    }
}

#include "raycast.glsl"
#include "splat.glsl"

// The splat resolve's words in place of the surface matrix: the splat buffer's address, the
// addresses of the resolve records of the atoms and of the bonds, whether the pixels are kept,
// and the word offsets of the tile list and the pixels.
uint splatWord(uint i) { return floatBitsToUint(push.surfaceMatrix[i / 4u][i % 4u]); }
// A splatted list's resolve records as the 64-bit words they are read in: the device loads a
// buffer word through an address lane by lane, one word at a time, so one 64-bit load costs it
// about what one 32-bit load does. The records start 8-byte aligned.
layout(buffer_reference, scalar, buffer_reference_align = 8) buffer SplatRecordPairs { uint64_t pairs[]; };
SplatRecordPairs splatRecords(uint i) { return SplatRecordPairs(uvec2(splatWord(i), splatWord(i + 1u))); }

// The splat buffer's pixels as the 64-bit words they are: the device loads and stores a buffer
// word through an address lane by lane, one word at a time, so one 64-bit access costs it half
// of two 32-bit ones. The pixels start 8-byte aligned.
layout(buffer_reference, scalar, buffer_reference_align = 8) buffer SplatPixels { uint64_t pixels[]; };

#ifdef SPLAT_TEXELS
// The resolve that reads through texel views, which the device fetches for all lanes at once:
// the pixels two words a texel, the atoms' and the bonds' records four. Words 2 and 4 of the
// resolve's block are the texels at which the records start.
layout(set = 0, binding = 31) uniform usamplerBuffer splatPixelTexels;
layout(set = 0, binding = 32) uniform usamplerBuffer splatAtomTexels;
layout(set = 0, binding = 33) uniform usamplerBuffer splatBondTexels;

uvec2 splatPixel(uint at) { return texelFetch(splatPixelTexels, int(at)).xy; }
// Words 4q to 4q + 3 of the record: an atom's where the tag is 0, else a bond's.
uvec4 splatRecordQuad(uint tag, uint index, uint q) {
    const uint t = index * (kSplatRecordWords / 4u) + q;
    const uvec4 atom = texelFetch(splatAtomTexels, int(splatWord(2u) + t));
    const uvec4 bond = texelFetch(splatBondTexels, int(splatWord(4u) + t));
    return tag == 0u ? atom : bond;
}
uvec4 splatAtomQuad(uint index, uint q) {
    return texelFetch(splatAtomTexels, int(splatWord(2u) + index * (kSplatRecordWords / 4u) + q));
}
#else
uvec2 splatPixel(uint at) { return unpackUint2x32(SplatPixels(uvec2(splatWord(0u), splatWord(1u))).pixels[at]); }
// The record's words in pairs, each pair one load.
uvec4 splatRecordQuad(uint tag, uint index, uint q) {
    SplatRecordPairs records = splatRecords(tag == 0u ? 2u : 4u);
    const uint r = index * (kSplatRecordWords / 2u) + 2u * q;
    return uvec4(unpackUint2x32(records.pairs[r]), unpackUint2x32(records.pairs[r + 1u]));
}
uvec4 splatAtomQuad(uint index, uint q) { return splatRecordQuad(0u, index, q); }
#endif

// The far atom or bond that the culling splatted into this pixel: the colour, flags, entity
// and normal of its resolve record, and the depth the splat found.
bool resolveSplat(inout vec4 color, inout uint flags, inout uint entity, out vec3 normal, out float depth) {
    const uvec2 pixel = uvec2(gl_FragCoord.xy);
    // Depth bits high, the tag and record index low.
    const uint at = splatWord(8u) / 2u + pixel.y * push.width + pixel.x;
    const uvec2 word = splatPixel(at);
    const uint depthBits = word.y;
    if (depthBits == 0u) return false;
    const uint id = word.x;
    // With one sample the resolve reads each pixel once: zeroed here, the buffer needs no clear
    // before the next culling. With several, a pixel on the diagonal of a tile quad has samples
    // in both its triangles, and the second fragment must find the splat too: the culling clears.
    if (dynamicValue(splatWord(6u)) == 0u) SplatPixels(uvec2(splatWord(0u), splatWord(1u))).pixels[at] = 0ul;
    const uint tag = id >> kSplatIndexBits;
    const uint index = id & ((1u << kSplatIndexBits) - 1u);
    const vec4 first = uintBitsToFloat(splatRecordQuad(tag, index, 0u));
    const vec3 centre = first.xyz;
    // Words 3 to 7 are the first five of a sphere's inverse map and a cylinder's unit axis,
    // radius and half length: read once for both shapes, whose code the device runs at every pixel.
    const vec4 second = uintBitsToFloat(splatRecordQuad(tag, index, 1u));
    const vec4 sharedWords = vec4(first.w, second.xyz);
    vec3 o;
    vec3 d;
    viewRay(camera.inverseProjection, perspectiveView(), gl_FragCoord.xy, vec2(push.width, push.height), o, d);
    // Both casts run at every pixel: the sphere's and the cylinder side's quadratic are solved
    // once, and the normal is normalised once (a cap's needs none).
    mat3 inverseLinear;
    const vec4 third = uintBitsToFloat(splatAtomQuad(index, 2u));
    inverseLinear[0] = sharedWords.xyz;
    inverseLinear[1] = vec3(sharedWords.w, second.w, third.x);
    inverseLinear[2] = third.yzw;
    const vec3 oc = inverseLinear * (o - centre);
    const vec3 dc = inverseLinear * d;
    const float sphereA = dot(dc, dc);
    // The cylinder's unit axis, radius and half length.
    const vec3 axis = sharedWords.xyz;
    const float radius = sharedWords.w;
    const vec3 offset = o - centre;
    const float da = dot(d, axis);
    const float oa = dot(offset, axis);
    const vec3 dp = d - da * axis;
    const vec3 op = offset - oa * axis;
    const float qa = dot(dp, dp);
    const bool sphere = tag == 0u;
    float disc;
    float near;
    float far;
    quadraticRoots(sphere ? sphereA : qa, sphere ? dot(oc, dc) : dot(op, dp),
                   sphere ? dot(oc, oc) - 1.0 : dot(op, op) - radius * radius, disc, near, far);
    float t;
    bool hit;
    vec3 g;
    bool side = true;
    if (sphere) {
        hit = unitSphereRoots(sphereA, disc, near, far, t);
        g = transpose(inverseLinear) * (oc + t * dc);
    } else {
        hit = cylinderRoots(axis, second.w, radius, da, oa, dp, op, qa, disc, near, far, t, g, side);
    }
    normal = !hit ? -d : side ? normalize(g) : g;
    depth = uintBitsToFloat(depthBits);
    const uvec4 last = splatRecordQuad(tag, index, 3u);
    color = unpackUnorm4x8(last[kSplatRecordColor - 12u]);
    flags = last[kSplatRecordFlags - 12u];
    entity = last[kSplatRecordEntity - 12u];
    return true;
}

// The draw's shape: its constant when the pipeline emits one, else the vertex program's word.
uint fragmentShape() {
    if (emitsOnly(kShapeMesh)) return kShapeMesh;
    if (emitsOnly(kShapeSphere)) return kShapeSphere;
    if (emitsOnly(kShapeCylinder)) return kShapeCylinder;
    if (emitsOnly(kShapeSplat)) return kShapeSplat;
    return vEntity.z;
}

bool opaqueSequence() {
    if (kSequences == kOpaqueSequence) return true;
    if (kSequences == kTransparentSequence) return false;
    return dynamicValue(push.opaque) != 0u;
}

void main() {
    vec3 normal = normalize(vNormal);
    vec3 eyePoint = vEye;
    const uint shape = fragmentShape();
    uint flags = vEntity.y;
    vec4 surfaceColor = vColor;
    uint entity = vEntity.x;
    float splatDepth = -1.0;
    if (shape == kShapeSplat) {
        if (!resolveSplat(surfaceColor, flags, entity, normal, splatDepth)) discard;
    } else if (shape != kShapeMesh) {
        vec3 o;
        vec3 d;
        pixelRay(o, d);
        float t;
        bool hit;
        if (shape == kShapeSphere)
            hit = rayEllipsoid(o, d, vCentre.xyz, vInverse, t, normal);
        else
            hit = rayCylinder(o, d, vCentre.xyz, vAxis, vCentre.w, t, normal);
        if (!hit) discard;
        eyePoint = o + t * d;
    } else if (!gl_FrontFacing) {
        normal = -normal;
    }
    const vec4 clip = camera.projection * vec4(eyePoint, 1.0);
    const float depth = shape == kShapeMesh ? gl_FragCoord.z
                      : shape == kShapeSplat ? splatDepth
                      : clamp(clip.z / clip.w, 0.0, 1.0);
    gl_FragDepth = depth;

    vec3 color = surfaceColor.rgb;
#ifdef SURFACE
    // Surfaces keep their colour whatever the selection display says.
#else
    if ((flags & kFlagSelected) != 0u && (selection.flags & 1u) != 0u) {
        // A steady tint, as the hover's: a view redrawn on demand would show a pulse's
        // phase at each redraw, a flicker between two colours.
        color = mix(color, selection.firstColor.rgb, 0.5 * selection.firstColor.a);
    }
#endif
#ifdef POLYHEDRON
    // The second polyhedron lists are drawn flat: the face normal from the derivatives.
    normal = normalize(cross(dFdx(eyePoint), dFdy(eyePoint)));
#endif
    const bool lit = (flags & kFlagLighting) != 0u;
    if (!opaqueSequence()) {
        // Transparent fragments go to the pixel's list; the composite blends them.
#ifndef SPLAT_TEXELS
        const uint pixel = uint(gl_FragCoord.y) * push.width + uint(gl_FragCoord.x);
        appendTransparentFragment(pixel, dynamicValue(push.nodeCapacity), gl_FragDepth, vec4(color, vColor.a), normal, lit);
#endif
        discard;
    }
    outNormal = vec4(normal * 0.5 + 0.5, lit ? 1.0 : 2.0 / 3.0);
    outColor = vec4(color, 1.0);
    outEntity = entity;
    // The depth target keeps the depth within the viewport's range.
    const bool perspective = perspectiveView();
    outEyeDepth = eyeDepthOf(clamp(depth, 0.0, 1.0), inverseDepthTerms(camera.inverseProjection, perspective), perspective);
}
