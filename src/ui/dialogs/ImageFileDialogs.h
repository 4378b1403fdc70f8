#pragma once

#include <QFileDialog>
#include <QStringList>

// The name filters of the image formats Qt can write, PNG first; PNG alone when pngOnly.
QStringList imageWriterFilters(bool pngOnly);

// "Save Image...": a save dialog over the writable image formats. GUI thread only.
class SaveImageDialog : public QFileDialog {
public:
    SaveImageDialog(QWidget* parent, const QString& caption, bool pngOnly);
};

// A dialog that shows and returns folders only. GUI thread only.
class SelectFolderDialog : public QFileDialog {
public:
    SelectFolderDialog(QWidget* parent, const QString& startFolder, const QString& caption);
};
