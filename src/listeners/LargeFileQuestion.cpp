/*
 * Builds the large-file warning apart from showing it, so the box can be had without blocking;
 * askLargeFileQuestion runs it modally and returns the answer.
 */
#include "listeners/LargeFileQuestion.h"

#include "environment/Logging.h"

#include <QMessageBox>
#include <QtGlobal>

std::unique_ptr<QMessageBox> makeLargeFileQuestionBox() {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, QStringLiteral("Warning: Extremely Large File"),
        QStringLiteral("The selected file exceeds the recommended maximum file size of 1 GiB."),
        QMessageBox::Yes | QMessageBox::No);
    box->setInformativeText(QStringLiteral("Loading such large datasets may freeze the system or cause the program "
                                           "to crash. Proceeding is at your own risk.\n\nDo you still want to load "
                                           "this file?"));
    box->setDefaultButton(QMessageBox::No);
    return box;
}

bool askLargeFileQuestion() {
    // Only the variable's presence counts, not its value; no box is created, so an unattended run
    // cannot hang here.
    if (qEnvironmentVariableIsSet("VEXORAL_NONINTERACTIVE")) {
        qCInfo(logCategoryApp, "Message box 'Warning: Extremely Large File': answered No.");
        return false;
    }
    // Closing the box without choosing Yes counts as a refusal.
    return makeLargeFileQuestionBox()->exec() == QMessageBox::Yes;
}
