#pragma once

#include <QImage>
#include <QString>

#include <future>

// Writes an image file whole or not at all; the format follows the extension.
bool encodeImageFile(const QImage& image, const QString& path);

// Writes a sequence's frames on the global pool, one in flight at a time, so that frame
// k is encoded while frame k+1 renders. Used from the GUI thread only.
class SequenceFrameWriter {
public:
    // Waits for the frame before; starts this one unless that one failed. False then.
    bool write(QImage image, QString path);
    // Waits for the frame in flight; false when its write failed. Nothing is left running.
    bool finish();

private:
    std::future<bool> pending_;
};

// The program's one writer: the run's frames come from the listener, its ends from the run.
SequenceFrameWriter& sequenceFrameWriter();
