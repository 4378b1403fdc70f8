/*
 * Adds one to a busy popup's count on construction and takes it off on destruction, both through
 * one step that does nothing without a window or user interface.
 */
#include "listeners/ProgressCounting.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

ProgressPopupCount::ProgressPopupCount(MainWindowServices* mainWindow, std::int32_t popupTypeId)
    : mainWindow_(mainWindow), popupTypeId_(popupTypeId) {
    adjust(+1);
}

ProgressPopupCount::~ProgressPopupCount() { adjust(-1); }

void ProgressPopupCount::adjust(std::int32_t delta) {
    UIContext* ui = mainWindow_ ? mainWindow_->uiContext() : nullptr;
    if (ui) adjustProgressCount(ui->layerStack(), popupTypeId_, delta, mainWindow_->onGuiThread());
}
