#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// The dialogs behind ShowLoadFileDialogEvent and ShowSaveFileDialogEvent: one existing
// file to read, or any file name to write, in the detail view, the platform's own dialog
// where there is one. An empty title gives "Load File..." or "Save File...". GUI thread.
class LoadFileDialog : public QFileDialog {
public:
    LoadFileDialog(QWidget* parent, const QString& title, const QStringList& nameFilters);
};

// Owns the bytes it writes once a file is chosen.
class SaveFileDialog : public QFileDialog {
public:
    SaveFileDialog(QWidget* parent, const std::string& title, std::vector<std::uint8_t> bytes,
                   const QStringList& nameFilters);
    // Through a temporary file renamed over the target; false (logged) on failure.
    bool writeFile(const QString& path) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// A file name to write, for a caller that makes the bytes once it is chosen. A name typed
// without an extension gets `defaultSuffix`.
class SavePathDialog : public QFileDialog {
public:
    SavePathDialog(QWidget* parent, const QString& title, const QStringList& nameFilters, const QString& defaultSuffix);
};

// A modal Yes/No question, Yes the default.
class QuestionMessageBox : public QMessageBox {
public:
    QuestionMessageBox(QWidget* parent, const QString& title, const std::string& text);
};
