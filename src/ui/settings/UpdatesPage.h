#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// "Updates" (System): the version, the last check, "Check Now" and the interval of the
// automatic check ("Updates.Frequency", seconds; saved with the group "Updates").
class UpdatesSettingsPage final : public SettingsPage {
public:
    struct Values {
        std::int64_t interval = 0;
        std::int64_t lastCheck = 0;
    };
    struct Interval {
        std::int64_t seconds;
        const char* name;
    };
    static const std::array<Interval, 6> kIntervals;

    explicit UpdatesSettingsPage(SettingsServices services) : services_(std::move(services)) {}

    std::string_view name() const override { return "Updates"; }
    std::string_view category() const override { return "System"; }
    void draw() override;
    void load() override;
    void apply() override;
    void revert() override { edited_ = saved_; }
    bool isModified() const override { return edited_.interval != saved_.interval; }

    // The name of an interval; "Unknown" for one the list does not offer.
    static std::string_view intervalName(std::int64_t seconds);
    // "yyyy-MM-dd HH:mm" in local time, or "Never" for 0.
    static std::string lastCheckedText(std::int64_t secondsSinceEpoch);

    Values& edited() { return edited_; }
    const Values& saved() const { return saved_; }

private:
    SettingsServices services_;
    Values saved_;
    Values edited_;
};
