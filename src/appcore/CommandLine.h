#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// Process-wide launch switches; the logging switches live in LogOptions.
struct LaunchOptions {
    bool resetSettings = false;
    std::uint8_t gpuPolicy = 0;           // 2 first dedicated, 3 first integrated, 4 first software device
    bool gpuPolicyFromCommandLine = false; // gpuPolicy overrides the setting
    std::vector<std::string> filesToOpen;
};
LaunchOptions& launchOptions();

// Picks out the options that must act before logging and the settings exist.
void prescanArguments(int argc, char** argv);

// Qt's own options, which the GUI application takes out of the command line before the
// full parse sees it (-platform NAME, -display NAME, -reverse, …), with one dash or two.
// Sets takesValue when the next argument belongs to the option.
bool isQtGuiOption(const char* argument, bool& takesValue);

// The files named on the command line as the bytes the system gave them (program path
// first in rawArguments): Qt decodes the arguments to text, and a name that is not valid
// in the local encoding would not find its file again on the way back.
std::vector<std::string> positionalFileBytes(const QStringList& positionalFiles,
                                             const std::vector<std::string>& rawArguments);

enum class CommandLineResult : int {
    Proceed = 0,
    Error = 1,
    ShowVersion = 3,
    ShowHelp = 4,
};

class CommandLineOptions {
public:
    CommandLineOptions();

    // Parses QCoreApplication::arguments().
    CommandLineResult parse(QString& errorText);
    // The same over a given argument list (the program path first).
    CommandLineResult parse(const QStringList& arguments, QString& errorText);

    QString helpText() const { return parser_.helpText(); }
    const QStringList& positionalFiles() const { return positionalFiles_; }

private:
    QCommandLineParser parser_;
    QStringList positionalFiles_;
    QCommandLineOption dedicatedGpu_;
    QCommandLineOption integratedGpu_;
    QCommandLineOption softwareGpu_;
    QCommandLineOption numThreads_;
    QCommandLineOption logToStderr_;
    QCommandLineOption logToStdout_;
    QCommandLineOption logToFile_;
    QCommandLineOption reset_;
    QCommandLineOption noLogFile_;
    QCommandLineOption help_;
    QCommandLineOption version_;
};

// What the command line asks for that needs no application object: the help or version
// text to print and end with, or the error text of a bad command line. Proceed (with an
// empty text) otherwise.
struct EarlyCommandLineAnswer {
    CommandLineResult result = CommandLineResult::Proceed;
    std::string text;
};
// Runs the full parse over the raw arguments without Qt's own options; call it once
// the log file and the settings folders are set up, since the parse sets the same
// switches the later full parse sets again.
EarlyCommandLineAnswer prescanCommandLine(int argc, char** argv);
