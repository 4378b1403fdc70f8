/*
 * Turns a wheel event over a viewport into one zoom or pan event on the main window's queue. The
 * checks run from cheap to specific: event type, enabled input, hovered view, living structure.
 * Returning false leaves the event unaccepted, while true means that a camera event was queued.
 */
#include "ui/viewport/WheelHandler.h"

#include "commands/events/CameraEvents.h"
#include "environment/RendererSettings.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/ViewportManager.h"

#include <QWheelEvent>

#include <memory>

bool WheelHandler::handle(QEvent* event) {
    if (!event || event->type() != QEvent::Wheel) return false;
    if (!owner->enabledInputClasses.count(InputClass::AppPointer) || !owner->enabledButtons.count(InputButton::Right))
        return false;
    MainWindowServices* services = owner->services();
    const std::shared_ptr<ViewBinding> binding = hoveredViewBinding(*owner);
    if (!services || !binding) return false;
    const std::weak_ptr<Structure> structure = binding->structure;
    if (structure.expired()) return false;

    auto* wheel = static_cast<QWheelEvent*>(event);
    const float amount = wheel->modifiers().testFlag(Qt::ShiftModifier) ? kShiftStep : kStep;
    const QPoint delta = wheel->angleDelta();
    const RendererSettings& settings = RendererSettings::instance();
    const CameraEvent head{{structure}, kActiveCamera};
    // Vertical movement wins, so a diagonal wheel step just zooms. With y = 120 and
    // ReverseDirection on, true != true gives false, and the view zooms out.
    if (delta.y() != 0) {
        const bool in = (delta.y() > 0) != settings.hasOption(RendererOption::ReverseDirection);
        if (in) enqueueEvent(*services, ZoomViewInEvent{head, amount});
        else enqueueEvent(*services, ZoomViewOutEvent{head, amount});
    } else {
        if (!settings.hasOption(RendererOption::HorizontalScrolling) || delta.x() == 0) return false;
        if (delta.x() > 0) enqueueEvent(*services, PanViewLeftEvent{head, amount});
        else enqueueEvent(*services, PanViewRightEvent{head, amount});
    }
    event->accept();
    return true;
}
