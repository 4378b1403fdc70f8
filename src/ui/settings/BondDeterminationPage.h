#pragma once

#include "scene/BondDeterminationSettings.h"
#include "ui/settings/SettingsPage.h"

#include <array>

// One threshold as the page and the Determine Bonds dialog show it: the record's field,
// its CVar, label, format, the largest value a row accepts and the hover text.
struct BondThresholdRow {
    float Scene::BondDeterminationSettings::*field;
    const char* cvar;
    const char* label;
    const char* format;
    float maximum;
    const char* tooltip;
};
const BondThresholdRow& bondThresholdRow(float Scene::BondDeterminationSettings::*field);

// "Bond Determination": the eight thresholds of the bond determination, the "Bonds."
// CVars kept in the settings group "Bonds". Open structures keep their own copies.
class BondDeterminationSettingsPage final : public SettingsPage {
public:
    using Values = Scene::BondDeterminationSettings;

    // Both copies start at zero: the window loads the page before it shows it.
    BondDeterminationSettingsPage() : saved_(zero()), edited_(zero()) {}

    std::string_view name() const override { return "Bond Determination"; }
    std::string_view category() const override { return "Chemistry"; }
    void draw() override;
    void load() override;
    void apply() override;
    void revert() override { edited_ = saved_; }
    bool isModified() const override;

    // A value typed into a row, kept in the row's range.
    void setValue(float Values::*field, float value);
    // The defaults, until Apply or OK.
    void resetToDefaults() { edited_ = Values{}; }

    Values& edited() { return edited_; }
    const Values& saved() const { return saved_; }

private:
    static Values zero() { return Values{0, 0, 0, 0, 0, 0, 0, 0}; }

    Values saved_;
    Values edited_;
};
