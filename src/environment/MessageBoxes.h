#pragma once

#include <functional>
#include <string>

class QWidget;

enum class MessageBoxKind { Warning, Critical };

// Shows a modal box once the GUI application exists. The application installs the
// presenter when it creates the QApplication and removes it before destroying it;
// tests install one that records what would have been shown.
using MessageBoxPresenter =
    std::function<void(MessageBoxKind kind, const std::string& title, const std::string& text, QWidget* parent)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);
bool hasMessageBoxPresenter();

// Standard error, then the box "Vexoral - Warning!" when the application exists.
void showWarningBox(const char* text, QWidget* parent = nullptr);
// Standard error, then either the platform's last-resort box (before the application
// exists) or two critical log lines and the box "Vexoral - Fatal Error!". Never ends
// the program: the caller decides what follows.
void showFatalErrorBox(const char* text, QWidget* parent = nullptr);
// Any other box (such as the command-line error), through the same presenter.
void showMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text, QWidget* parent = nullptr);
