#version 460
// Isosurface vertices, simple for now: writes none (see the count program).
#include "surface_geometry.glsl"

void main() {}
