#version 450

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColour;

// Display coordinates to clip space.
layout(push_constant) uniform Transform {
    vec2 scale;
    vec2 translate;
} transform;

layout(location = 0) out vec4 colour;
layout(location = 1) out vec2 uv;

void main() {
    colour = inColour;
    uv = inUv;
    gl_Position = vec4(inPosition * transform.scale + transform.translate, 0.0, 1.0);
}
