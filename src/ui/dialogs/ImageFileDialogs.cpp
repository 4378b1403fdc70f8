/*
 * Builds the name filters from Qt's list of writable image formats and sets up two file dialogs,
 * one for saving an image and one for picking a folder.
 */
#include "ui/dialogs/ImageFileDialogs.h"

#include <QImageWriter>

QStringList imageWriterFilters(bool pngOnly) {
    QStringList filters{QStringLiteral("Portable Network Graphics File (*.png *.PNG)")};
    if (pngOnly) return filters;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        // PNG already heads the list, so letting it through here would show it twice.
        if (name == QLatin1String("png")) continue;
        // For "jpg" this gives "JPG File (*.jpg *.JPG)".
        filters << QStringLiteral("%1 File (*.%2 *.%3)").arg(name.toUpper(), name, name.toUpper());
    }
    return filters;
}

SaveImageDialog::SaveImageDialog(QWidget* parent, const QString& caption, bool pngOnly)
    : QFileDialog(parent, caption) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(imageWriterFilters(pngOnly));
    setDefaultSuffix(QStringLiteral("png"));
}

SelectFolderDialog::SelectFolderDialog(QWidget* parent, const QString& startFolder, const QString& caption)
    : QFileDialog(parent, caption, startFolder) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
}
