#version 450

// A triangle over the left half of the target: (-1,-1), (0,-1), (-1,1).
void main() {
    const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
