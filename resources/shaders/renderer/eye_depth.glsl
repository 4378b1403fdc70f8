// The eye-space z of a depth value (the depth range is reversed: near 1, far 0), from the
// inverse projection's two terms that turn depth into 1/w (perspective) or straight into z
// (orthographic). The scene's fragment programs write it beside their depth and the
// occlusion makes it of the depth target in the same steps, so that both give the same float.
float eyeDepthOf(float depth, vec2 inverseDepth, bool perspective) {
    const float t = inverseDepth.x * depth + inverseDepth.y;
    return perspective ? -1.0 / t : t;
}

// The two terms of eyeDepthOf() in an inverse projection.
vec2 inverseDepthTerms(mat4 inverseProjection, bool perspective) {
    return perspective ? vec2(inverseProjection[2][3], inverseProjection[3][3])
                       : vec2(inverseProjection[2][2], inverseProjection[3][2]);
}
