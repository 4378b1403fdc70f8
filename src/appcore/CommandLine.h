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
