// Ray casts of the impostor shapes in eye space, shared by the scene's fragment program
// and the compute splat of far atoms and bonds, so that both find the same pixels.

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

// The eye-space ray through the point p (in pixels) of a view of the given size, as the
// fragment program casts it through a pixel centre.
void viewRay(mat4 inverseProjection, bool perspective, vec2 p, vec2 size, out vec3 o, out vec3 d) {
    const vec4 q = inverseProjection * vec4(p / size * 2.0 - 1.0, 0.5, 1.0);
    const vec3 e = q.xyz / q.w;
    if (perspective) {
        o = vec3(0.0);
        d = normalize(e);
    } else {
        o = vec3(e.xy, 0.0);
        d = vec3(0.0, 0.0, -1.0);
    }
}
