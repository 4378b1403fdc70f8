#pragma once

#include <cstdint>

class MainWindowServices;

// Counts one job in the busy popup of that type for as long as it lives, so that every
// path out of the job counts it out again. Nothing without a user interface.
class ProgressPopupCount {
public:
    ProgressPopupCount(MainWindowServices* mainWindow, std::int32_t popupTypeId);
    ~ProgressPopupCount();
    ProgressPopupCount(const ProgressPopupCount&) = delete;
    ProgressPopupCount& operator=(const ProgressPopupCount&) = delete;

private:
    void adjust(std::int32_t delta);

    MainWindowServices* mainWindow_;
    std::int32_t popupTypeId_;
};
