#pragma once

#include <memory>

class QMessageBox;

// The question asked before a file larger than 1 GiB is read: warning icon, Yes and
// No, No the default. Needs the application object.
std::unique_ptr<QMessageBox> makeLargeFileQuestionBox();

// Shows the question modally on the GUI thread; true only for Yes. A scripted run
// (VEXORAL_NONINTERACTIVE) logs it and takes No.
bool askLargeFileQuestion();
