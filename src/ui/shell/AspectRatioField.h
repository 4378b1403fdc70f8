#pragma once

#include <optional>
#include <string>
#include <string_view>

// A ratio as the field shows it: the simplest fraction within 0.001 with a denominator
// up to 20 ("16:9", "1" for whole numbers), else three decimals ("2.390").
std::string aspectRatioText(float ratio);

// A typed ratio: "16:9", "16/9" or a plain number; a lone "." reads as 0. Empty sides, a
// zero denominator, text that is not wholly a number and values beyond a float fail.
std::optional<float> parseAspectRatio(std::string_view text);

// An editable text field for `ratio`; true in the frame in which the user left the field
// after typing a new, different value, which `ratio` then holds. A rejected text leaves
// `ratio` as it was and the field shows it again.
bool aspectRatioField(const char* label, float& ratio);
