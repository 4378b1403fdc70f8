// Instance records: 27 little-endian words each (see InstanceRecord.h).
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require

const uint kRecordWords = 27u;
const uint kFlagVisible = 1u;
const uint kFlagSelected = 2u;
const uint kFlagLighting = 4u;
// Sphere and cylinder records drawn per instance of a batched draw; equal to
// kImpostorsPerBatch of GpuMeshStore.h.
const uint kImpostorsPerBatch = 256u;
// The value of the push block's ellipse sub-pass word that makes the sphere programs draw
// the splat buffer over the whole view instead of records.
const uint kResolveSplats = 7u;
// A splat buffer pixel: the depth bits high, the splatted list's tag and record index low.
const uint kSplatIndexBits = 28u;
// The shape the fragment program reads from the splat buffer, next to those of scene_io.glsl.
const uint kShapeSplat = 3u;

layout(buffer_reference, scalar, buffer_reference_align = 4) buffer RecordBuffer {
    uint words[];
};

struct Instance {
    uint entity;
    vec4 color;
    mat4 transform;
    uint flags;
};

Instance readInstance(RecordBuffer records, uint index) {
    const uint b = index * kRecordWords;
    Instance r;
    r.entity = records.words[b];
    r.color = unpackUnorm4x8(records.words[b + 1u]);
    const uint w5 = records.words[b + 5u];
    r.transform[0] = vec4(uintBitsToFloat(records.words[b + 2u]), uintBitsToFloat(records.words[b + 3u]),
                          uintBitsToFloat(records.words[b + 4u]), unpackHalf2x16(w5).x);
    for (uint c = 1u; c < 4u; ++c) {
        const uint o = b + 2u + 4u * c;
        r.transform[c] = vec4(uintBitsToFloat(records.words[o]), uintBitsToFloat(records.words[o + 1u]),
                              uintBitsToFloat(records.words[o + 2u]), uintBitsToFloat(records.words[o + 3u]));
    }
    r.flags = w5 >> 16;
    return r;
}
