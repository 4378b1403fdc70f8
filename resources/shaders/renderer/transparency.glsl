// The per-pixel lists of transparent fragments: the scene programs append one node per
// fragment, the composite sorts each pixel's list by depth and blends it.
// Head entry of pixel i (8 bytes, entry i of binding 6): word 0 = 1 + its newest node, 0 for
// none; word 1 = how many nodes the list holds, kept only with 64-bit atomics.
// Node (16 bytes, binding 7): depth bits, colour RGBA8, octahedral normal with the lit flag in
// bit 0, 1 + the next node of the same pixel.
#extension GL_EXT_scalar_block_layout : require
#if defined(ATOMIC64) && defined(VX_APPEND)
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#extension GL_EXT_shader_atomic_int64 : require
#endif

// The composite follows at most this many links of one pixel; with 64-bit atomics the scene
// programs append no more, so no node is spent on a fragment that is never read.
const uint kMaxListLength = 64u;

layout(set = 0, binding = 5, std430) buffer AlphaCounters {
    uint next;     // nodes asked for in this view
    uint overflow; // non-zero once a fragment found no node
    uint used;     // most nodes one view of the frame held
} alphaCounters;

#if defined(ATOMIC64) && defined(VX_APPEND)
layout(set = 0, binding = 6, std430) buffer AlphaHeads { uint64_t alphaHeads[]; };
#else
layout(set = 0, binding = 6, std430) buffer AlphaHeads { uvec2 alphaHeads[]; };
#endif
#ifdef VX_APPEND
layout(set = 0, binding = 7, std430) writeonly buffer AlphaNodes { uvec4 alphaNodes[]; };
#else
layout(set = 0, binding = 7, std430) readonly buffer AlphaNodes { uvec4 alphaNodes[]; };
#endif

vec2 signNotZero(vec2 v) { return vec2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0); }

uint packNormal(vec3 n, bool lit) {
    n /= abs(n.x) + abs(n.y) + abs(n.z);
    vec2 e = n.z >= 0.0 ? n.xy : (1.0 - abs(n.yx)) * signNotZero(n.xy);
    return (packSnorm2x16(e) & ~1u) | (lit ? 1u : 0u);
}

vec3 unpackNormal(uint packed, out bool lit) {
    lit = (packed & 1u) != 0u;
    const vec2 e = unpackSnorm2x16(packed);
    vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) n.xy = (1.0 - abs(n.yx)) * signNotZero(n.xy);
    return normalize(n);
}

#ifdef VX_APPEND
// Stores one transparent fragment of the pixel `pixel` behind its list head; a fragment that
// finds no node (or a pixel past the heads the pool holds) raises the overflow flag, so the
// pool grows at the next frame.
void appendTransparentFragment(uint pixel, uint capacity, float depth, vec4 color, vec3 normal, bool lit) {
    if (capacity == 0u) return;
    if (pixel >= capacity) {
        atomicOr(alphaCounters.overflow, 1u);
        return;
    }
    uvec4 node = uvec4(floatBitsToUint(depth), packUnorm4x8(clamp(color, 0.0, 1.0)), packNormal(normal, lit), 0u);
#ifdef ATOMIC64
    if (kAtomicWorkaround == 0u) {
        // The node count rides in the head's second word, so a full list takes no more nodes.
        uint64_t head = alphaHeads[pixel];
        if (uint(head >> 32) >= kMaxListLength) return;
        const uint index = atomicAdd(alphaCounters.next, 1u);
        if (index >= capacity) {
            atomicOr(alphaCounters.overflow, 1u);
            return;
        }
        for (;;) {
            const uint count = uint(head >> 32);
            if (count >= kMaxListLength) return;
            const uint64_t linked = (uint64_t(count + 1u) << 32) | uint64_t(index + 1u);
            const uint64_t seen = atomicCompSwap(alphaHeads[pixel], head, linked);
            if (seen == head) break;
            head = seen;
        }
        node.w = uint(head & 0xFFFFFFFFul);
        alphaNodes[index] = node;
        return;
    }
#endif
    const uint index = atomicAdd(alphaCounters.next, 1u);
    if (index >= capacity) {
        atomicOr(alphaCounters.overflow, 1u);
        return;
    }
#if defined(ATOMIC64)
    // The driver's 64-bit compare-and-swap is not trusted: a plain exchange, keeping no count.
    node.w = uint(atomicExchange(alphaHeads[pixel], uint64_t(index + 1u)) & 0xFFFFFFFFul);
#else
    node.w = atomicExchange(alphaHeads[pixel].x, index + 1u);
#endif
    alphaNodes[index] = node;
}
#endif
