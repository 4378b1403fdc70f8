/*
 * Encodes an image completely in memory and only then hands the bytes to the file writer, so a
 * failed encoding never reaches the target path.
 */
#include "io/native/ImageFile.h"

#include "io/native/NativeDocument.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QString>

bool encodeImage(const QImage& image, const char* format, std::vector<std::uint8_t>& out) {
    // Cleared before the checks, so that false always comes with an empty result.
    out.clear();
    if (image.isNull() || format == nullptr || *format == 0) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return false;
    buffer.close();
    out.assign(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    return true;
}

bool encodeImageForPath(const QImage& image, const std::string& path, std::vector<std::uint8_t>& out) {
    // Takes what follows the last dot, in lower case: "view.old.PNG" gives "png". A name without a
    // dot gives an empty format, which encodeImage refuses.
    const QByteArray format = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    return encodeImage(image, format.constData(), out);
}

bool saveImageFile(const QImage& image, const std::string& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!encodeImageForPath(image, path, bytes)) {
        error = "The image could not be encoded.";
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}
