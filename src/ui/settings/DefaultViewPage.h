#pragma once

#include "ui/settings/SettingsPage.h"

#include <array>
#include <cstdint>

class BackgroundPresets;

// "Default View": how a newly opened structure is first shown (what is built, which
// helpers are made, hydrogen, the background), the "Default.View." CVars kept in the
// settings group "DefaultView". Open structures keep their look.
class DefaultViewSettingsPage final : public SettingsPage {
public:
    struct Values {
        std::array<float, 3> firstColor{};
        std::array<float, 3> secondColor{};
        std::int32_t backgroundType = 0;   // BackgroundStyle 0..5
        std::int32_t initialStructure = 0; // InitialStructureMode 0..6
        bool createReferenceAxes = true;
        bool createUnitCellBox = false;
        bool createUnitCellLabels = false;
        bool createUnitCellVectors = false;
        bool showHydrogen = true;

        bool operator==(const Values&) const = default; // a NaN component counts as a difference
    };

    explicit DefaultViewSettingsPage(const BackgroundPresets& presets) : presets_(presets) {}

    std::string_view name() const override { return "Default View"; }
    std::string_view category() const override { return "Appearance"; }
    void draw() override;
    void load() override;
    void apply() override;
    void revert() override { edited_ = saved_; }
    bool isModified() const override { return !(edited_ == saved_); }

    // The preset popup's choice: both colours and the type of the preset at that place.
    void choosePreset(std::size_t index);
    // Whether the preset is what the edited colours and type show.
    bool presetChosen(std::size_t index) const;
    void swapColors() { std::swap(edited_.firstColor, edited_.secondColor); }

    Values& edited() { return edited_; }
    const Values& saved() const { return saved_; }

private:
    void drawBackgroundRow();

    const BackgroundPresets& presets_;
    Values saved_;
    Values edited_;
};
