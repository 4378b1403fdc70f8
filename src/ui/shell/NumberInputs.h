#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

// ImGui's number fields with what is typed taken as the number. ImGui 1.86 reads a
// leading +, * or / as an operation on the value the field held ("+2" over -2 gives 0,
// "*3" triples it); these read the text with the strict number rules instead, so "+2" is
// 2, "-2" is -2 and "*3" is refused (the value stays). Same arguments, step buttons and
// results as the ImGui functions of the same names; every number field goes through them.
bool inputScalar(const char* label, ImGuiDataType type, void* data, const void* step = nullptr,
                 const void* stepFast = nullptr, const char* format = nullptr, ImGuiInputTextFlags flags = 0);
bool inputScalarN(const char* label, ImGuiDataType type, void* data, int components, const void* step = nullptr,
                  const void* stepFast = nullptr, const char* format = nullptr, ImGuiInputTextFlags flags = 0);
bool inputFloat(const char* label, float* value, float step = 0.0f, float stepFast = 0.0f, const char* format = "%.3f",
                ImGuiInputTextFlags flags = 0);
bool inputDouble(const char* label, double* value, double step = 0.0, double stepFast = 0.0,
                 const char* format = "%.6f", ImGuiInputTextFlags flags = 0);
bool inputInt(const char* label, int* value, int step = 1, int stepFast = 100, ImGuiInputTextFlags flags = 0);

// Whether a number field's - and + buttons go on a line of their own under it, the field
// taking the whole width: when beside it they leave too little room for the number's
// text (`textWidth`, padded on both sides by `paddingX`). `spacing` is the gap before
// each button.
bool stepButtonsBelow(float itemWidth, float textWidth, float buttonSize, float spacing, float paddingX);

// The number in at most `digits` significant digits (as "%g" writes it), with fewer where
// that text is wider than `room` pixels in the current font: rounded, never cut. A frame
// must be running.
std::string significantToFit(double value, int digits, float room);
// A read-only field of the item width showing the number so, the whole number (all its
// `digits`) in a tooltip when it was rounded to fit.
void readOnlyNumberField(const char* id, double value, int digits);

// The field's text to its value: the format's own text around the number (a unit such as
// " Å") and blanks may stay around it; the rest must be one number of the type, in range
// and finite. False, with `data` untouched, for anything else. Hexadecimal with the
// hexadecimal character flag.
bool readTypedNumber(std::string_view text, const char* format, ImGuiDataType type, ImGuiInputTextFlags flags,
                     void* data);
