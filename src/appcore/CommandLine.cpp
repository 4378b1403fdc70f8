/*
 * Reads the command line in several passes that share launchOptions() and logOptions().
 * prescanArguments picks out early switches by plain string comparison. prescanCommandLine drops
 * Qt's own options and runs the full CommandLineOptions::parse to learn whether there is a text to
 * print; a later parse over QCoreApplication's arguments sets the same switches again.
 * positionalFileBytes maps the decoded file names back to the raw arguments.
 */
#include "appcore/CommandLine.h"

#include "environment/Logging.h"
#include "environment/ProgramVersion.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstring>
#include <string_view>

LaunchOptions& launchOptions() {
    static LaunchOptions options;
    return options;
}

void prescanArguments(int argc, char** argv) {
    // Either "--word" or "-word", the whole argument.
    auto is = [](const char* arg, const char* doubleDash) {
        // doubleDash + 1 skips one dash, so "--reset" also matches "-reset"; "--reset=1" matches
        // neither.
        return std::strcmp(arg, doubleDash) == 0 || std::strcmp(arg, doubleDash + 1) == 0;
    };
    LogOptions& log = logOptions();
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (is(arg, "--reset")) launchOptions().resetSettings = true;
        else if (is(arg, "--no-logfile")) log.logToFile = false;
        else if (is(arg, "--log-to-stderr")) log.logToStderr = true;
        else if (is(arg, "--log-to-stdout")) log.logToStdout = true;
        else if (is(arg, "--log-to-file")) {
            // As the last argument the option changes nothing here; the full parse reports the
            // missing value.
            if (i + 1 < argc && argv[i + 1]) {
                log.logToFile = true;
                log.logFilePath = argv[i + 1];
                // Skips the path, so a file called "--reset" is not taken for an option.
                ++i;
            }
        }
    }
}

bool isQtGuiOption(const char* argument, bool& takesValue) {
    takesValue = false;
    if (!argument || argument[0] != '-') return false;
    std::string_view word(argument + 1);
    // At most one more dash goes: "-style" and "--style" both leave "style", while a lone "-"
    // leaves an empty word that matches nothing.
    if (!word.empty() && word.front() == '-') word.remove_prefix(1);
    // Those of QGuiApplication and QApplication, then those of the X11 platform.
    static constexpr std::string_view withValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "style", "stylesheet", "session", "display", "geometry", "title", "icon", "name", "visual"};
    static constexpr std::string_view flags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};
    static constexpr std::string_view joined[] = {"style=", "stylesheet=", "qmljsdebugger="};
    for (std::string_view name : withValue) {
        if (word != name) continue;
        takesValue = true;
        return true;
    }
    for (std::string_view name : flags)
        if (word == name) return true;
    // These carry their value in the same argument, as in "-style=fusion", so takesValue stays
    // false.
    for (std::string_view prefix : joined)
        if (word.substr(0, prefix.size()) == prefix) return true;
    return false;
}

EarlyCommandLineAnswer prescanCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        bool takesValue = false;
        if (i > 0 && isQtGuiOption(argv[i], takesValue)) {
            // The value goes too, or "-platform offscreen" would leave "offscreen" behind as a
            // file name.
            if (takesValue) ++i;
            continue;
        }
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    CommandLineOptions options;
    QString error;
    EarlyCommandLineAnswer answer;
    answer.result = options.parse(arguments, error);
    switch (answer.result) {
    case CommandLineResult::Proceed: break;
    case CommandLineResult::Error: answer.text = error.toStdString(); break;
    case CommandLineResult::ShowVersion: answer.text = std::string(versionInformationText()); break;
    case CommandLineResult::ShowHelp: {
        // Without an application object Qt cannot name the executable in the usage line.
        QString help = options.helpText();
        const QString placeholder = QStringLiteral("<executable_name>");
        // 7 is the length of "Usage: ". Only a help text with exactly this start is changed, so a
        // translated one stays as it is.
        if (help.startsWith(QStringLiteral("Usage: ") + placeholder) && !arguments.isEmpty())
            help.replace(7, placeholder.size(), arguments.front());
        answer.text = help.toStdString();
        break;
    }
    }
    return answer;
}

CommandLineOptions::CommandLineOptions()
    : dedicatedGpu_(QStringLiteral("dedicated-GPU"), QStringLiteral("Selects the dedicated GPU for rendering.")),
      integratedGpu_(QStringLiteral("integrated-GPU"), QStringLiteral("Selects the integrated GPU for rendering.")),
      softwareGpu_(QStringLiteral("software-GPU"), QStringLiteral("Selects a virtual GPU (software rendering).")),
      numThreads_(QStringList{QStringLiteral("n"), QStringLiteral("num-threads")},
                  QStringLiteral("Sets the maximum number of threads for parallel tasks to <N>."), QStringLiteral("N")),
      logToStderr_(QStringLiteral("log-to-stderr"), QStringLiteral("Logs to the standard error stream.")),
      logToStdout_(QStringLiteral("log-to-stdout"), QStringLiteral("Logs to the standard output stream.")),
      logToFile_(QStringLiteral("log-to-file"), QStringLiteral("Logs to a given log file <FILE>."), QStringLiteral("FILE")),
      reset_(QStringLiteral("reset"), QStringLiteral("Resets the settings to the default settings.")),
      noLogFile_(QStringLiteral("no-logfile"), QStringLiteral("Turns logging to a file off.")),
      help_(QStringLiteral("unused")), version_(QStringLiteral("unused")) {
    // Long-option mode makes "-reset" mean "--reset" rather than the short options r, e, s, e and
    // t.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    help_ = parser_.addHelpOption();
    version_ = parser_.addVersionOption();
    // noLogFile_ is added so that the parser accepts the word; parse does not look at it, since
    // prescanArguments acts on it.
    for (const QCommandLineOption* o : {&dedicatedGpu_, &integratedGpu_, &softwareGpu_, &numThreads_, &logToStderr_,
                                        &logToStdout_, &logToFile_, &reset_, &noLogFile_})
        parser_.addOption(*o);
    parser_.addPositionalArgument(QStringLiteral("filename"), QStringLiteral("The structure file to open."), QString());
}

std::vector<std::string> positionalFileBytes(const QStringList& positionalFiles,
                                             const std::vector<std::string>& rawArguments) {
    std::vector<std::string> files;
    // Starts behind the program path. Each match moves next on, so with the raw arguments {app,
    // a.cif, a.cif} the two names take entries 1 and 2 rather than entry 1 twice.
    std::size_t next = 1;
    for (const QString& file : positionalFiles) {
        std::size_t found = next;
        while (found < rawArguments.size() && QString::fromLocal8Bit(rawArguments[found].c_str()) != file) ++found;
        if (found < rawArguments.size()) {
            files.push_back(rawArguments[found]);
            next = found + 1;
        } else {
            // No remaining raw argument decodes to this name, so its text is encoded again; next
            // stays where it is for the names that follow.
            files.push_back(file.toLocal8Bit().toStdString());
        }
    }
    return files;
}

CommandLineResult CommandLineOptions::parse(QString& errorText) {
    return parse(QCoreApplication::arguments(), errorText);
}

// The order of the checks settles conflicts: a parse error comes before help, help returns before
// this parse changes a switch, and the version is reported only after the other options were
// accepted.
CommandLineResult CommandLineOptions::parse(const QStringList& arguments, QString& errorText) {
    if (!parser_.parse(arguments)) {
        errorText = QStringLiteral("Error while parsing the command line arguments. ") + parser_.errorText();
        return CommandLineResult::Error;
    }
    if (parser_.isSet(help_)) return CommandLineResult::ShowHelp;

    LogOptions& log = logOptions();
    if (parser_.isSet(logToStderr_)) log.logToStderr = true;
    if (parser_.isSet(logToStdout_)) log.logToStdout = true;
    if (parser_.isSet(logToFile_)) {
        log.logToFile = true;
        log.logFilePath = parser_.value(logToFile_).toStdString();
    }

    LaunchOptions& launch = launchOptions();
    // Counts the choices given. With two or more, gpuPolicy has already been overwritten, so
    // clearing gpuPolicyFromCommandLine is what keeps it from overriding the setting.
    int gpuOptions = 0;
    const std::pair<const QCommandLineOption*, std::uint8_t> gpus[] = {
        {&dedicatedGpu_, 2}, {&integratedGpu_, 3}, {&softwareGpu_, 4}};
    for (const auto& [option, policy] : gpus) {
        if (!parser_.isSet(*option)) continue;
        ++gpuOptions;
        launch.gpuPolicy = policy;
        launch.gpuPolicyFromCommandLine = true;
    }
    if (gpuOptions >= 2) {
        launch.gpuPolicyFromCommandLine = false;
        errorText = QStringLiteral("Error! The selection of GPUs is mutually exclusive.");
        return CommandLineResult::Error;
    }

    if (parser_.isSet(reset_)) launch.resetSettings = true;

    // Appends without clearing first, so each parse needs a fresh object or the files would be
    // listed twice.
    for (const QString& file : parser_.positionalArguments())
        if (!file.startsWith(QLatin1Char('-'))) positionalFiles_.append(file);

    if (parser_.isSet(numThreads_)) {
        const QString value = parser_.value(numThreads_);
        // "auto" in any letter case leaves Qt's thread count alone. Other values must be unsigned
        // decimal numbers and are limited to 1 to 128: 0 gives 1, 300 gives 128, and "-3" is an
        // error.
        if (value.toUpper() != QStringLiteral("AUTO")) {
            bool ok = false;
            const uint n = value.toUInt(&ok, 10);
            if (!ok) {
                errorText = QStringLiteral("Error! The given maximum number of threads given by '%1' is invalid!").arg(value);
                return CommandLineResult::Error;
            }
            QThreadPool::globalInstance()->setMaxThreadCount(n == 0 ? 1 : (n < 128 ? static_cast<int>(n) : 128));
        }
    }
    return parser_.isSet(version_) ? CommandLineResult::ShowVersion : CommandLineResult::Proceed;
}
