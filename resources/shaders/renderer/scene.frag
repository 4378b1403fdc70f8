#version 460
// Every geometry kind of the scene pass: meshes as rasterised, spheres, ellipsoids and
// cylinders ray-cast inside their quads so that silhouettes and depth are exact. Colour target 0
// holds the eye-space normal (alpha 1 lit, 2/3 unlit), target 1 the surface colour over
// the background, target 2 the entity id; the composite pass lights the result.
#include "scene_io.glsl"

#ifdef ATOMIC64
// Set on drivers whose 64-bit atomics need the work-around; read by the transparent path.
layout(constant_id = 0) const uint kAtomicWorkaround = 0u;
#endif
#define VX_APPEND
#include "transparency.glsl"

layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;

// The ray through this pixel in eye space.
void pixelRay(out vec3 origin, out vec3 direction) {
    if (camera.projectionType == 1u) {
        origin = vec3(0.0);
        direction = normalize(vEye);
    } else {
        origin = vec3(vEye.xy, 0.0);
        direction = vec3(0.0, 0.0, -1.0);
    }
}

// The unit sphere under the linear map whose inverse is `inverse`, around c: spheres and
// displacement ellipsoids alike.
bool rayEllipsoid(vec3 o, vec3 d, vec3 c, mat3 inverse, out float t, out vec3 n) {
    const vec3 oc = inverse * (o - c);
    const vec3 dc = inverse * d;
    const float a = dot(dc, dc);
    const float b = dot(oc, dc);
    const float q = dot(oc, oc) - 1.0;
    const float disc = b * b - a * q;
    if (a <= 0.0 || disc < 0.0) return false;
    const float s = sqrt(disc);
    t = (-b - s) / a;
    if (t < 0.0) t = (-b + s) / a;
    if (t < 0.0) return false;
    n = normalize(transpose(inverse) * (oc + t * dc));
    return true;
}

// A cylinder of radius r around the segment c ± axis/2, closed by flat caps.
bool rayCylinder(vec3 o, vec3 d, vec3 c, vec3 axis, float r, out float t, out vec3 n) {
    const float len = length(axis);
    if (len <= 0.0) return false;
    const vec3 a = axis / len;
    const float h = 0.5 * len;
    const vec3 oc = o - c;
    const float da = dot(d, a);
    const float oa = dot(oc, a);
    const vec3 dp = d - da * a;
    const vec3 op = oc - oa * a;
    float best = 1e30;
    const float qa = dot(dp, dp);
    if (qa > 1e-12) {
        const float qb = dot(op, dp);
        const float qc = dot(op, op) - r * r;
        const float disc = qb * qb - qa * qc;
        if (disc >= 0.0) {
            const float s = sqrt(disc);
            for (int k = 0; k < 2; ++k) {
                const float tk = (-qb + (k == 0 ? -s : s)) / qa;
                const float z = oa + tk * da;
                if (tk >= 0.0 && abs(z) <= h && tk < best) {
                    best = tk;
                    n = normalize(op + tk * dp);
                }
            }
        }
    }
    if (abs(da) > 1e-12) {
        for (int k = 0; k < 2; ++k) {
            const float side = k == 0 ? -1.0 : 1.0;
            const float tk = (side * h - oa) / da;
            const vec3 p = op + tk * dp;
            if (tk >= 0.0 && dot(p, p) <= r * r && tk < best) {
                best = tk;
                n = side * a;
            }
        }
    }
    t = best;
    return best < 1e30;
}

void main() {
    vec3 normal = normalize(vNormal);
    vec3 eyePoint = vEye;
    const uint shape = vEntity.z;
    if (shape != kShapeMesh) {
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
    gl_FragDepth = shape == kShapeMesh ? gl_FragCoord.z : clamp(clip.z / clip.w, 0.0, 1.0);

    const uint flags = vEntity.y;
    vec3 color = vColor.rgb;
#ifdef SURFACE
    // Surfaces keep their colour whatever the selection display says.
#else
    if ((flags & kFlagSelected) != 0u && (selection.flags & 1u) != 0u) {
        const float pulse = 0.5 + 0.25 * sin(selection.time);
        color = mix(color, selection.firstColor.rgb, pulse * selection.firstColor.a);
    }
#endif
#ifdef POLYHEDRON
    // The second polyhedron lists are drawn flat: the face normal from the derivatives.
    normal = normalize(cross(dFdx(eyePoint), dFdy(eyePoint)));
#endif
    const bool lit = (flags & kFlagLighting) != 0u;
    if (push.opaque == 0u) {
        // Transparent fragments go to the pixel's list; the composite blends them.
        const uint pixel = uint(gl_FragCoord.y) * push.width + uint(gl_FragCoord.x);
        appendTransparentFragment(pixel, push.nodeCapacity, gl_FragDepth, vec4(color, vColor.a), normal, lit);
        discard;
    }
    outNormal = vec4(normal * 0.5 + 0.5, lit ? 1.0 : 2.0 / 3.0);
    outColor = vec4(color, 1.0);
    outEntity = vEntity.x;
}
