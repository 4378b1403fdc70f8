// Spheres and cylinders drawn as one screen-facing quad each (one triangle at the coarsest
// level), in batches of kImpostorsPerBatch per instance; the fragment program ray-casts the
// exact surface inside. Included by vertex programs after scene_io.glsl.
#extension GL_ARB_shader_draw_parameters : require

// The culled record this batch vertex belongs to; false past the level's count, where the
// batch has no record.
bool impostorSlot(uint batchVertex, out uint slot, out uint corner) {
    const uint level = min(uint(gl_DrawIDARB), 3u);
    const uint local = uint(gl_InstanceIndex - gl_BaseInstanceARB) * kImpostorsPerBatch + batchVertex / 4u;
    corner = batchVertex % 4u;
    slot = uint(gl_BaseInstanceARB) + local;
    return local < push.counters.words[3u * level];
}

void emitNothing() {
    vEye = vec3(0.0);
    vNormal = vec3(0.0);
    vColor = vec4(0.0);
    vEntity = uvec3(0u);
    vCentre = vec4(0.0);
    vAxis = vec3(0.0);
    vInverse = mat3(0.0);
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}

// The corner of the rectangle centre ± halfSize along (axisX, axisY), whose cross product
// faces the eye; the coarsest level's triangle encloses the same rectangle.
void emitImpostor(vec3 centre, vec3 axisX, vec3 axisY, vec2 halfSize, uint corner, Instance record, uint shape) {
    vec2 unit = vec2((corner & 1u) != 0u ? 1.0 : -1.0, (corner & 2u) != 0u ? 1.0 : -1.0);
    if (gl_DrawIDARB >= 3) unit = corner == 1u ? vec2(3.0, -1.0) : corner == 2u ? vec2(-1.0, 3.0) : vec2(-1.0);
    const vec3 eye = centre + axisX * (unit.x * halfSize.x) + axisY * (unit.y * halfSize.y);
    vEye = eye;
    vNormal = vec3(0.0, 0.0, 1.0);
    vColor = record.color;
    vEntity = uvec3(record.entity, record.flags, shape);
    vCentre = vec4(0.0);
    vAxis = vec3(0.0);
    vInverse = mat3(0.0);
    gl_Position = camera.projection * vec4(eye, 1.0);
}

// A square facing the eye, in the plane through the centre across the line of sight, that
// encloses the perspective outline of a sphere of that radius; false with the eye inside.
bool perspectiveSquare(vec3 centre, float radius, out vec3 axisX, out vec3 axisY, out vec2 halfSize) {
    const float d = length(centre);
    if (d <= radius * 1.0001) return false;
    const vec3 n = centre / d;
    axisX = normalize(cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    axisY = cross(axisX, n);
    halfSize = vec2(radius * d / sqrt(d * d - radius * radius));
    return true;
}
