#include "ui/export/SequenceFrameWriter.h"

#include <QThreadPool>

#include <memory>
#include <utility>

bool encodeImageFile(const QImage& image, const QString& path) { return image.save(path); }

bool SequenceFrameWriter::write(QImage image, QString path) {
    if (!finish()) return false;
    auto done = std::make_shared<std::promise<bool>>();
    pending_ = done->get_future();
    QThreadPool::globalInstance()->start([done, image = std::move(image), path = std::move(path)] {
        done->set_value(encodeImageFile(image, path));
    });
    return true;
}

bool SequenceFrameWriter::finish() {
    if (!pending_.valid()) return true;
    return pending_.get();
}

SequenceFrameWriter& sequenceFrameWriter() {
    static SequenceFrameWriter writer;
    return writer;
}
