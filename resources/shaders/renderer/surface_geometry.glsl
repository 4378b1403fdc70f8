#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(buffer_reference, scalar, buffer_reference_align = 4) buffer Words { uint words[]; };

layout(push_constant, scalar) uniform SurfacePush {
    Words tables;
    Words grid;
    Words draw;
    Words vertices;
    uint phase;
    uint styleOne;
    uint skewed;
    float inverseGrid[9];
} push;
