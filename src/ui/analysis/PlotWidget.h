#pragma once

#include <cstddef>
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
// Of points in pixels, in ascending x: the indices to draw when many share a pixel column.
// Each column keeps its first and last point and its lowest and highest one, in their
// order, so no peak or valley loses height.
std::vector<std::size_t> columnExtremes(const std::vector<float>& x, const std::vector<float>& y);

} // namespace PlotRules

struct PlotSticks {
    std::vector<float> x;
    float y0 = 0.0f, y1 = 0.0f;  // in data units
};

// What one plot shows; every part may be empty.
struct PlotData {
    const std::vector<float>* lineX = nullptr;  // the profile
    const std::vector<float>* lineY = nullptr;
    const std::vector<float>* barX = nullptr;   // bar centres
    const std::vector<float>* barY = nullptr;   // bar heights from 0
    float barWidth = 0.0f;
    PlotSticks sticks;
    std::vector<float> markerX, markerY;        // markers; one y for all when markerY has one entry
    std::vector<float> verticalLines;           // full-height lines
    const char* xLabel = "";
    const char* yLabel = "";
    // The legend's names of the parts, one per vertical line; a part without a name stays
    // out of the legend.
    const char* lineName = nullptr;
    const char* barName = nullptr;
    const char* stickName = nullptr;
    const char* markerName = nullptr;
    std::vector<const char*> verticalLineNames;
};

class PlotWidget {
public:
    // Limits in data units; the owner sets them to fit and the widget keeps them as the
    // user zooms and pans.
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;
    bool showGrid = false;
    bool showLegend = false;  // a box in the top right corner naming the parts drawn
    // Draws into a region of `size` at the cursor; true when the user changed the limits.
    bool draw(const char* id, float width, float height, const PlotData& data);
    // Whether the last draw asked for the data to be fitted (a double click).
    bool fitRequested = false;
};
