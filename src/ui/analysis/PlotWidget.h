#pragma once

#include <string>
#include <vector>

// A small plot of our own, drawn with ImGui's draw lists: a profile line, vertical
// sticks, markers, framed axes with labelled ticks and optional grid lines. The wheel
// zooms the x-axis about the mouse, a left drag pans, a double click fits the data.
namespace PlotRules {

// A tick step of 1, 2, 2.5 or 5 times a power of ten that gives ticks every 5 to 10 %
// of the range; 0 for an empty or non-finite range.
double tickStep(double low, double high);
// The tick positions of [low, high] at that step, both ends included when they fall on it.
std::vector<double> ticks(double low, double high);
// The text of a tick value, with as many decimals as the step needs.
std::string tickLabel(double value, double step);
// [low, high] scaled by `factor` about `centre` (factor < 1 zooms in).
void zoom(double& low, double& high, double centre, double factor);

} // namespace PlotRules

struct PlotSticks {
    std::vector<float> x;
    float y0 = 0.0f, y1 = 0.0f;  // in data units
};

class PlotWidget {
public:
    // Limits in data units; the owner sets them to fit and the widget keeps them as the
    // user zooms and pans.
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;
    bool showGrid = false;
    // Draws into a region of `size` at the cursor; true when the user changed the limits.
    bool draw(const char* id, float width, float height, const std::vector<float>& x, const std::vector<float>& y,
              const PlotSticks& sticks, const std::vector<float>& markerX, float markerY, const char* xLabel,
              const char* yLabel);
    // Whether the last draw asked for the data to be fitted (a double click).
    bool fitRequested = false;
};
