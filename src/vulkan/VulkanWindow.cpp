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
        if (input_) input_->tick();
    });
    tickTimer_->start();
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
    std::uint32_t state = context_->renderFrame();
    // The swapchain was re-created and the frame skipped: draw it now.
    if (state == FrameState::SwapchainRecreated) state = context_->renderFrame();
    blockSignals(blocked);
    if (input_) input_->frameDone();
    if (context_->quitRequestPending())
        QCoreApplication::exit(0);
    else
        requestUpdate();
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
        if (input_ && input_->dispatchMouseEvent(e)) return true;
        return QWindow::event(e);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (input_ && input_->dispatchKeyEvent(e)) return true;
        return QWindow::event(e);
    case QEvent::Leave:
    case QEvent::FocusOut:
        if (input_) input_->pointerLeft();
        requestUpdate();
        return QWindow::event(e);
    case QEvent::Paint:
    case QEvent::UpdateRequest:
        e->accept();
        renderFrames();
        return true;
    case QEvent::Move:
        pixelRatioWatcher_.update(deviceExists());
        return QWindow::event(e);
    case QEvent::Resize:
        pixelRatioWatcher_.update(deviceExists());
        requestSwapchainResize();
        return QWindow::event(e);
    case QEvent::WindowStateChange:
        pixelRatioWatcher_.update(deviceExists());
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
        return QWindow::event(e);
    case QEvent::Drop: {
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
        if (static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
            context_)
            context_->releaseSurface();
        return QWindow::event(e);
    default:
        return QWindow::event(e);
    }
}
