#include "ui/shell/RenderWorker.h"

#include <utility>

RenderWorker::RenderWorker(bool threaded, std::function<void()> renderStep)
    : renderStep_(std::move(renderStep)), threaded_(threaded), thread_(renderStep_, threaded) {}

void RenderWorker::start() {
    // A stopped worker still lets the frame finish its draw data.
    if (stopped()) {
        if (renderStep_) renderStep_();
        return;
    }
    thread_.go();
}
