#version 460
// Isosurface vertex count, simple for now: adds nothing, so every surface has no
// vertices until the marching-cubes program is written.
#include "surface_geometry.glsl"

void main() {}
