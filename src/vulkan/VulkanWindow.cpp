#include "vulkan/VulkanWindow.h"

#include "environment/SettingsStore.h"
#include "vulkan/VulkanContext.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QPlatformSurfaceEvent>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVulkanInstance>

#include <algorithm>
#include <cmath>

VulkanWindow::VulkanWindow(QVulkanInstance& instance)
    : pixelRatioWatcher_(this, SettingsStore::instance().readFloat("Vexoral", "UIScale", 0.0f)) {
    setSurfaceType(QSurface::VulkanSurface);
    setVulkanInstance(&instance);
    setMinimumSize(QSize(800, 600));
    resize(1600, 900);
    setTitle(QStringLiteral("Vexoral"));
    setObjectName(QStringLiteral("VexoralMainWindow"));

    tickTimer_ = new QTimer(this);
    tickTimer_->setTimerType(Qt::PreciseTimer);
    tickTimer_->setInterval(16);
    QObject::connect(tickTimer_, &QTimer::timeout, this, [this] {
        if (input_ && input_->tick()) requestUpdate();
    });
    tickTimer_->start();

    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    // Posted as a frame wanted at once is: the wait is over, and the platform's update
    // request would add a timer of its own to it.
    QObject::connect(frameTimer_, &QTimer::timeout, this, [this] { postFrame(); });
}

void VulkanWindow::wake() {
    // One queued call however many threads ask before it runs.
    if (wakePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wakePosted_ = false;
            requestUpdate();
        },
        Qt::QueuedConnection);
}

double VulkanWindow::secondsSinceInput() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - lastInput_).count();
}

bool VulkanWindow::frameScheduled() const { return frameTimer_->isActive(); }

void VulkanWindow::noteInput() {
    lastInput_ = std::chrono::steady_clock::now();
    // Posted rather than asked of the platform, whose update request waits a timer of its
    // own first: a key or a click starts its frame as soon as the events before it are read.
    postFrame();
}

void VulkanWindow::scheduleNextFrame() {
    double wait = 0.0;
    if (secondsUntilNextFrame) wait = secondsUntilNextFrame();
    if (input_ && input_->wantsFrame()) wait = 0.0;
    frameTimer_->stop();
    if (!(wait > 0.0)) {
        postFrame();
    } else if (wait < kNoFrameWanted) {
        // Whole milliseconds, at least one: a wait that rounds to 0 would spin. Paced
        // frames keep to their start times however late the timer lets one begin.
        const double ms = std::max(std::ceil(wait * 1000.0), 1.0);
        frameTimer_->start(static_cast<int>(std::min(ms, 3600.0 * 1000.0)));
    }
    // Otherwise nothing changes on screen until input or wake() asks for a frame.
}

void VulkanWindow::postFrame() {
    // requestUpdate delivers only after a timer of the platform's (5 ms by default), which
    // frames that follow one another at once would spend idle every time.
    if (framePosted_) return;
    framePosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

VulkanWindow::~VulkanWindow() {
    if (context_ && context_->window() == this) context_->setWindow(nullptr);
}

bool VulkanWindow::deviceExists() const { return context_ && context_->hasDevice(); }

void VulkanWindow::requestSwapchainResize() {
    if (context_) context_->requestSwapchainResize();
}

void VulkanWindow::setCursorShape(Qt::CursorShape shape, bool fromUi) {
    const Qt::CursorShape current = cursor().shape();
    if (current == shape) return;
    if (fromUi && current != Qt::ArrowCursor && !cursorFromUi_) return;
    cursorFromUi_ = fromUi;
    QMetaObject::invokeMethod(
        this, [this, shape] { setCursor(QCursor(shape)); }, Qt::QueuedConnection);
}

void VulkanWindow::renderFrames() {
    if (!context_) return;
    const bool blocked = blockSignals(true);
    if (onFrameStart) onFrameStart();
    std::uint32_t state = context_->renderFrame();
    // The swapchain was re-created and the frame skipped: draw it now.
    if (state == FrameState::SwapchainRecreated) state = context_->renderFrame();
    blockSignals(blocked);
    if (input_) input_->frameDone();
    if (onFrameDone) onFrameDone();
    if (context_->quitRequestPending())
        QCoreApplication::exit(0);
    else
        scheduleNextFrame();
}

void VulkanWindow::exposeEvent(QExposeEvent* event) {
    if (isExposed()) exposedOnce_ = true;
    QWindow::exposeEvent(event);
}

bool VulkanWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        noteInput();
        if (input_ && input_->dispatchMouseEvent(e)) return true;
        return QWindow::event(e);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        noteInput();
        if (input_ && input_->dispatchKeyEvent(e)) return true;
        return QWindow::event(e);
    case QEvent::Leave:
    case QEvent::FocusOut:
        if (input_) input_->pointerLeft();
        noteInput();
        return QWindow::event(e);
    case QEvent::Enter:
    case QEvent::FocusIn:
    case QEvent::DragMove:
    case QEvent::DragLeave:
        noteInput();
        return QWindow::event(e);
    case QEvent::Paint:
    case QEvent::UpdateRequest:
        e->accept();
        // Whichever came first draws the frame a posted one asked for.
        framePosted_ = false;
        renderFrames();
        return true;
    case QEvent::Move:
        pixelRatioWatcher_.update(deviceExists());
        noteInput();
        return QWindow::event(e);
    case QEvent::Resize:
        pixelRatioWatcher_.update(deviceExists());
        requestSwapchainResize();
        noteInput();
        return QWindow::event(e);
    case QEvent::WindowStateChange:
        pixelRatioWatcher_.update(deviceExists());
        noteInput();
        requestSwapchainResize();
        if (onWindowStateChanged) onWindowStateChanged();
        return QWindow::event(e);
    case QEvent::Close:
        if (closingAfterFailure_) return QWindow::event(e);
        if (onCloseRequested) {
            onCloseRequested();
        } else if (context_) {
            context_->raiseQuitRequest();
            requestUpdate();
        }
        e->ignore();
        return true;
    case QEvent::DragEnter:
        e->accept();
        noteInput();
        return QWindow::event(e);
    case QEvent::Drop: {
        noteInput();
        auto* drop = static_cast<QDropEvent*>(e);
        const QMimeData* mime = drop->mimeData();
        if (mime && mime->hasUrls()) {
            drop->acceptProposedAction();
            for (const QUrl& url : mime->urls()) {
                if (!url.isLocalFile() || !onFileDropped) continue;
                const std::string path = url.toLocalFile().toStdString();
                std::function<void(const std::string&)> handler = onFileDropped;
                QThreadPool::globalInstance()->start([handler, path] { handler(path); });
            }
        }
        return QWindow::event(e);
    }
    case QEvent::Expose:
        // Uncovered or shown again: what was on screen may be gone.
        noteInput();
        if (context_ && context_->frameState() == FrameState::NoDevice && isExposed() && geometry().isValid()) {
            const bool ok = onFirstExpose ? onFirstExpose() : false;
            if (ok) {
                pixelRatioWatcher_.update(deviceExists());
                if (onFirstShow) onFirstShow();
            } else {
                closingAfterFailure_ = true;
                close();
            }
        }
        return QWindow::event(e);
    case QEvent::PlatformSurface:
        pixelRatioWatcher_.update(deviceExists());
        noteInput();
        if (static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
            context_)
            context_->releaseSurface();
        return QWindow::event(e);
    default:
        return QWindow::event(e);
    }
}
