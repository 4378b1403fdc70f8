/*
 * Sets up the Qt file dialogs for loading and saving, and the Yes/No question box. The file
 * dialogs pass through setUpFileDialog in their constructors; showing them and reading the chosen
 * path is left to the caller. SaveFileDialog also keeps the bytes to write, so its caller hands
 * that path back to writeFile.
 */
#include "ui/dialogs/ContentFileDialogs.h"

#include "commands/DialogFiles.h"

#include <utility>

namespace {

void setUpFileDialog(QFileDialog& dialog, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                     const QStringList& nameFilters) {
    dialog.setFileMode(mode);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    // An empty list leaves Qt's own filter in place.
    if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
}

} // namespace

LoadFileDialog::LoadFileDialog(QWidget* parent, const QString& title, const QStringList& nameFilters)
    : QFileDialog(parent, title.isEmpty() ? QStringLiteral("Load File...") : title) {
    setUpFileDialog(*this, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, nameFilters);
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const std::string& title, std::vector<std::uint8_t> bytes,
                               const QStringList& nameFilters)
    : QFileDialog(parent, title.empty() ? QStringLiteral("Save File...") : QString::fromStdString(title)),
      bytes_(std::move(bytes)) {
    // AnyFile accepts a name that does not exist yet, where ExistingFile would refuse it.
    setUpFileDialog(*this, QFileDialog::AnyFile, QFileDialog::AcceptSave, nameFilters);
}

bool SaveFileDialog::writeFile(const QString& path) const {
    // The bytes are copied into a vector of char for writeFileForDialog; bytes_ stays whole, so a
    // failed write can be tried again with another path.
    return writeFileForDialog(std::vector<char>(bytes_.begin(), bytes_.end()), path);
}

SavePathDialog::SavePathDialog(QWidget* parent, const QString& title, const QStringList& nameFilters,
                               const QString& defaultSuffix)
    : QFileDialog(parent, title) {
    setUpFileDialog(*this, QFileDialog::AnyFile, QFileDialog::AcceptSave, nameFilters);
    setDefaultSuffix(defaultSuffix);
}

QuestionMessageBox::QuestionMessageBox(QWidget* parent, const QString& title, const std::string& text)
    : QMessageBox(QMessageBox::Question, title, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                  parent) {
    setWindowModality(Qt::ApplicationModal);
    setDefaultButton(QMessageBox::Yes);
}
