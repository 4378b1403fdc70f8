#pragma once

#include "ui/analysis/BackgroundJob.h"
#include "ui/analysis/PlotWidget.h"
#include "ui/shell/PersistentLayers.h"

#include "scene/analysis/PowderPattern.h"
#include "scene/analysis/StructureFactors.h"

#include <memory>
#include <string>
#include <vector>

class Structure;

// "Powder Pattern": the simulated powder diffraction pattern of a periodic structure,
// its profile and reflection ticks in a plot, and the reflection families in a table.
// The pattern is computed off the GUI thread; a new computation supersedes a running one.
class ImGuiLayerPXRD : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Powder Pattern###PXRD";
    explicit ImGuiLayerPXRD(LayerStack* stack);
    void onImGuiRender() override;

    struct Parameters {
        double wavelength = 1.5405929;
        double twoThetaMin = 0.0;
        double twoThetaMax = 90.0;
        double twoThetaStep = 0.05;
        float fwhm = 0.1f;
        std::int32_t profileKind = static_cast<std::int32_t>(ProfileKind::PseudoVoigt);
        bool lorentzPolarization = true;
        bool normalize = true;
    };
    // Repairs out-of-range input: 2θ within [0, 180] with min below max, λ ≥ 0.3,
    // fwhm within [0.001, 10], the step within [0.001, 1].
    static void validate(Parameters& p);
    // The whole chain on a copy of the cell and the scattering atoms; false (pattern as
    // far as it got) when a step fails or the job was told to stop.
    struct Input {
        Parameters parameters;
        std::shared_ptr<Scene::UnitCellContext> cell;
        std::vector<ScatteringAtom> atoms;
        std::vector<FormFactorCoefficients> coefficients;
    };
    struct Output {
        PowderPattern pattern;
        bool ok = false;
    };
    static Output compute(const Input& input, JobControl* control);
    // The profile as text, tab- or comma-separated.
    static std::string profileText(const PowderPattern& pattern, bool csv);

    std::weak_ptr<Structure> structure;
    Parameters parameters;
    PowderPattern pattern;
    bool haveResult = false;
    bool failed = false;
    std::vector<float> highlightTwoTheta;
    float plotHeight = -1.0f;
    bool open = true;
    bool needsUpdate = true;
    bool fitX = true;
    bool fitY = true;
    bool showSelectedReflection = true;
    bool showReflectionPositions = true;
    // The axes as last drawn.
    const PlotWidget& plot() const { return plot_; }

private:
    void drawMenus(bool valid);
    void drawPlot();
    void drawTable();
    void drawSettings();
    void startComputation(Structure& structure);
    void reset();
    BackgroundJob<Output> job_;
    PlotWidget plot_;
};
