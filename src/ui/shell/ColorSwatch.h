#pragma once

#include <imgui.h>

// A colour button that opens a picker of its own: the picker's square and hue bar (with
// `alpha`, its alpha bar too), and none of the number fields and the Current/Original
// preview that ImGui 1.86's colour edit puts into its popup whatever flags it is given.
// The popup is `id` followed by "picker" in the current ID scope. True in a frame in
// which the picker changed `color` (three components, four with `alpha`).
bool colorSwatchWithPicker(const char* id, float* color, bool alpha);
