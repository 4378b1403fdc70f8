#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <array>

// "Selection & Helper": how selections, the hover effect, the inspection highlight and
// the crosshair are drawn in every view, the "Selections." and "Renderer." CVars kept in
// the settings groups "Selection" and "Renderer".
class SelectionHelperSettingsPage final : public SettingsPage {
public:
    using Color = std::array<float, 4>;
    struct Values {
        Color firstColor{0.0f, 1.0f, 0.0f, 0.5f};
        Color secondColor{1.0f, 0.0f, 1.0f, 0.5f};
        Color hoverColor{1.0f, 1.0f, 1.0f, 0.05f};
        Color inspectionColor{1.0f, 1.0f, 1.0f, 0.05f};
        Color crosshairColor{0.25f, 0.25f, 0.25f, 0.67f};
        bool showSelections = true;
        bool showHoverEffect = true;
        bool showCrosshair = false;

        bool operator==(const Values&) const = default;
    };

    explicit SelectionHelperSettingsPage(const SettingsServices& services) : services_(services) {}

    std::string_view name() const override { return "Selection & Helper"; }
    std::string_view category() const override { return "Appearance"; }
    void draw() override;
    void load() override;
    // Every view then draws the new colours.
    void apply() override;
    void revert() override { edited_ = saved_; }
    bool isModified() const override { return !(edited_ == saved_); }

    // The three Reset buttons; the inspection colour has none.
    void resetSelections();
    void resetHover();
    void resetCrosshair();

    Values& edited() { return edited_; }
    const Values& saved() const { return saved_; }

private:
    const SettingsServices& services_;
    Values saved_;
    Values edited_;
};
