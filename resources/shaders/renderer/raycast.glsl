// Ray casts of the impostor shapes in eye space, shared by the scene's fragment program
// and the compute splat of far atoms and bonds, so that both find the same pixels. Each cast
// is split into the terms of its shape and its ray and the solution from those terms: the
// device moves no work out of a loop, so the splat, which casts many rays at one shape,
// computes the terms that only the shape or only its ray's fixed part decide once, before
// its loops, and hands the same values to the same solution.

// The roots (-b ∓ sqrt(b² - ac)) / a, nearer first, and the discriminant b² - ac that says
// whether they exist: the sphere's and the cylinder's side cast end in the same quadratic,
// solved once where one program casts both.
void quadraticRoots(float a, float b, float c, out float disc, out float near, out float far) {
    disc = b * b - a * c;
    const float s = sqrt(disc);
    near = (-b - s) / a;
    far = (-b + s) / a;
}

// The unit sphere's hit for the roots of its quadratic (a = dc.dc): the nearer in front of the
// ray's origin, else the farther.
bool unitSphereRoots(float a, float disc, float near, float far, out float t) {
    if (a <= 0.0 || disc < 0.0) return false;
    t = near < 0.0 ? far : near;
    return !(t < 0.0);
}

// The unit sphere hit by the ray oc + t dc (the ray in the sphere's space), a = dc.dc and
// q = oc.oc - 1.
bool unitSphereCast(vec3 oc, vec3 dc, float a, float q, out float t) {
    float disc;
    float near;
    float far;
    quadraticRoots(a, dot(oc, dc), q, disc, near, far);
    return unitSphereRoots(a, disc, near, far, t);
}

// The unit sphere under the linear map whose inverse is `inverse`, around c: spheres and
// displacement ellipsoids alike.
bool rayEllipsoid(vec3 o, vec3 d, vec3 c, mat3 inverse, out float t, out vec3 n) {
    const vec3 oc = inverse * (o - c);
    const vec3 dc = inverse * d;
    if (!unitSphereCast(oc, dc, dot(dc, dc), dot(oc, oc) - 1.0, t)) return false;
    n = normalize(transpose(inverse) * (oc + t * dc));
    return true;
}

// A cylinder's unit axis and half length from its full axis; false for a cylinder of no length.
bool cylinderFrame(vec3 axis, out vec3 a, out float h) {
    const float len = length(axis);
    a = axis / len;
    h = 0.5 * len;
    return !(len <= 0.0);
}

// The side and the flat caps of a cylinder of radius r around the segment ±h along the unit
// axis a, for a ray given by its parts along the axis (da of the direction, oa of the origin
// less the centre) and across it (dp, op), qa = dp.dp, and the roots of the side's quadratic
// (terms qa, op.dp, op.op - r²). `side`: the side was hit, and `g` is the normal there before
// its normalisation; else a cap's normal.
bool cylinderRoots(vec3 a, float h, float r, float da, float oa, vec3 dp, vec3 op, float qa, float disc, float near,
                   float far, out float t, out vec3 g, out bool side) {
    float best = 1e30;
    side = false;
    float cap = 0.0;
    if (qa > 1e-12 && disc >= 0.0) {
        for (int k = 0; k < 2; ++k) {
            const float tk = k == 0 ? near : far;
            const float z = oa + tk * da;
            if (tk >= 0.0 && abs(z) <= h && tk < best) {
                best = tk;
                side = true;
            }
        }
    }
    if (abs(da) > 1e-12) {
        for (int k = 0; k < 2; ++k) {
            const float end = k == 0 ? -1.0 : 1.0;
            const float tk = (end * h - oa) / da;
            const vec3 p = op + tk * dp;
            if (tk >= 0.0 && dot(p, p) <= r * r && tk < best) {
                best = tk;
                side = false;
                cap = end;
            }
        }
    }
    t = best;
    // One normal for the hit that won, where each candidate made its own before.
    g = side ? op + best * dp : cap * a;
    return best < 1e30;
}

// cylinderRoots() for the side's quadratic terms qa and qc = op.op - r².
bool cylinderCast(vec3 a, float h, float r, float da, float oa, vec3 dp, vec3 op, float qa, float qc, out float t,
                  out vec3 g, out bool side) {
    float disc;
    float near;
    float far;
    quadraticRoots(qa, dot(op, dp), qc, disc, near, far);
    return cylinderRoots(a, h, r, da, oa, dp, op, qa, disc, near, far, t, g, side);
}

// A cylinder of radius r around the segment c ± axis/2, closed by flat caps.
bool rayCylinder(vec3 o, vec3 d, vec3 c, vec3 axis, float r, out float t, out vec3 n) {
    vec3 a;
    float h;
    if (!cylinderFrame(axis, a, h)) return false;
    const vec3 oc = o - c;
    const float da = dot(d, a);
    const float oa = dot(oc, a);
    const vec3 dp = d - da * a;
    const vec3 op = oc - oa * a;
    vec3 g;
    bool side;
    if (!cylinderCast(a, h, r, da, oa, dp, op, dot(dp, dp), dot(op, op) - r * r, t, g, side)) return false;
    n = side ? normalize(g) : g;
    return true;
}

// The eye-space ray through the point of a view at the normalised device coordinates `ndc`.
void viewRayAt(mat4 inverseProjection, bool perspective, vec2 ndc, out vec3 o, out vec3 d) {
    const vec4 q = inverseProjection * vec4(ndc, 0.5, 1.0);
    const vec3 e = q.xyz / q.w;
    if (perspective) {
        o = vec3(0.0);
        d = normalize(e);
    } else {
        o = vec3(e.xy, 0.0);
        d = vec3(0.0, 0.0, -1.0);
    }
}

// The eye-space ray through the point p (in pixels) of a view of the given size, as the
// fragment program casts it through a pixel centre.
void viewRay(mat4 inverseProjection, bool perspective, vec2 p, vec2 size, out vec3 o, out vec3 d) {
    viewRayAt(inverseProjection, perspective, p / size * 2.0 - 1.0, o, d);
}
