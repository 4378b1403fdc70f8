// The view's colour filter and gamma, applied to each pixel of its final image: a colour
// vision deficiency simulation (full loss and, for the anomalies, a partial one at 0.6), a
// tone map, or negative colours; then the gamma correction c^(1 / gamma). Codes without a
// filter leave the colour as it is. Alpha is never changed.

const uint kNormalVision = 0u;
const uint kDeuteranopia = 1u;
const uint kDeuteranomaly = 2u;
const uint kProtanopia = 3u;
const uint kProtanomaly = 4u;
const uint kTritanopia = 5u;
const uint kTritanomaly = 6u;
const uint kAchromatopsia = 7u;
const uint kAcesToneMap = 8u;
const uint kFilmicToneMap = 9u;
const uint kTanhToneMap = 10u;
const uint kNegativeColors = 16u;

// Rows of the simulation matrices, given row by row (GLSL fills columns, so each is
// transposed where it is used); every row sums to 1, so white and greys stay.
const mat3 kDeuteranopiaRows = mat3(0.367322, 0.860646, -0.227968,
                                    0.280085, 0.672501, 0.047413,
                                    -0.011820, 0.042940, 0.968881);
const mat3 kDeuteranomalyRows = mat3(0.547494, 0.607765, -0.155259,
                                     0.181692, 0.781742, 0.036566,
                                     -0.010410, 0.027275, 0.983136);
const mat3 kProtanopiaRows = mat3(0.152286, 1.052583, -0.204868,
                                  0.114503, 0.786281, 0.099216,
                                  -0.003882, -0.048116, 1.051998);
const mat3 kProtanomalyRows = mat3(0.385450, 0.769005, -0.154455,
                                   0.100526, 0.829802, 0.069673,
                                   -0.007442, -0.022190, 1.029632);
const mat3 kTritanopiaRows = mat3(1.255528, -0.076749, -0.178779,
                                  -0.078411, 0.930809, 0.147602,
                                  0.004733, 0.691367, 0.303900);
const mat3 kTritanomalyRows = mat3(1.104996, -0.046633, -0.058363,
                                   -0.032137, 0.971635, 0.060503,
                                   0.001336, 0.317922, 0.680742);

vec3 simulated(mat3 rows, vec3 c) { return c * rows; }

vec3 filmicCurve(vec3 x) {
    const float a = 0.15, b = 0.50, c = 0.10, d = 0.20, e = 0.02, f = 0.30;
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

vec3 filtered(uint code, vec3 c) {
    switch (code) {
    case kDeuteranopia: return simulated(kDeuteranopiaRows, c);
    case kDeuteranomaly: return simulated(kDeuteranomalyRows, c);
    case kProtanopia: return simulated(kProtanopiaRows, c);
    case kProtanomaly: return simulated(kProtanomalyRows, c);
    case kTritanopia: return simulated(kTritanopiaRows, c);
    case kTritanomaly: return simulated(kTritanomalyRows, c);
    case kAchromatopsia: return vec3(dot(c, vec3(0.2126, 0.7152, 0.0722)));
    case kAcesToneMap: return c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14);
    // Exposure 2 and a white point of 11.2.
    case kFilmicToneMap: return filmicCurve(2.0 * c) / filmicCurve(vec3(11.2));
    case kTanhToneMap: return tanh(c);
    case kNegativeColors: return 1.0 - c;
    default: return c;
    }
}

vec4 perceived(vec4 color, uint code, float inverseGamma) {
    vec3 c = clamp(filtered(code, clamp(color.rgb, 0.0, 1.0)), 0.0, 1.0);
    if (inverseGamma != 1.0) c = pow(c, vec3(inverseGamma));
    return vec4(c, color.a);
}
