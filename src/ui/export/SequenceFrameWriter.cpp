/*
 * Encodes one image at a time on the global thread pool and hands the outcome back through a
 * promise, so a failed write comes to light at the next write() or finish().
 */
#include "ui/export/SequenceFrameWriter.h"

#include "environment/Logging.h"
#include "io/native/ImageFile.h"

#include <QThreadPool>

#include <memory>
#include <utility>

bool encodeImageFile(const QImage& image, const QString& path) {
    std::string error;
    if (saveImageFile(image, path.toStdString(), error)) return true;
    qCWarning(logCategoryApp(), "The image file '%s' could not be written: %s", path.toUtf8().constData(), error.c_str());
    return false;
}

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
    // get() leaves the future empty, so a failure is reported once and a finish() right after it
    // returns true.
    return pending_.get();
}

SequenceFrameWriter& sequenceFrameWriter() {
    static SequenceFrameWriter writer;
    return writer;
}
