#include "desktop/command_line.h"

#include <QCommandLineParser>

#include "automation/runtime_error.h"
#include "desktop/handed_file.h"
#include "forms/error_boundary.h"

namespace desktop {
namespace {

const QCommandLineOption kNewInstance(QStringLiteral("new-instance"),
                                      QStringLiteral("Start another Mellorin beside the one running."));

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Find and play WAV, MIDI and AU sound files."));
    // Qt's own help options would offer Qt's options too, which only a developer needs.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    parser.addOption(
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")));
    parser.addOption(kNewInstance);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A sound file to show and open (the first of several)."),
                                 QStringLiteral("[file...]"));
}

// The first argument that is no option, as the parser reads them: every option takes no value,
// and "--" makes the next one a file whatever it looks like.
std::optional<std::string> firstFile(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--") return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
        if (arguments[i].size() < 2 || arguments[i].front() != '-') return arguments[i];
    }
    return std::nullopt;
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    CommandLine line;
    QStringList decoded;
    for (const std::string& argument : arguments) decoded << QString::fromLocal8Bit(argument);
    if (!parser.parse(decoded)) {
        line.ask = CommandLine::Ask::Mistake;
        line.text = (parser.errorText() + QStringLiteral("\n\n") + parser.helpText()).toStdString();
        return line;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        line.ask = CommandLine::Ask::Help;
        line.text = parser.helpText().toStdString();
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.ask = CommandLine::Ask::Version;
        line.text = "Mellorin 1.0\n";
        return line;
    }
    line.newInstance = parser.isSet(kNewInstance);
    if (const std::optional<std::string> file = firstFile(arguments)) {
        try {
            line.file = handedFile(*file);
        } catch (...) {
            // Whatever reading it threw: the program does not start on a file it cannot name.
            line.ask = CommandLine::Ask::Mistake;
            line.text =
                forms::errorOf(std::current_exception()).description() + "\n\n" + parser.helpText().toStdString();
        }
    }
    return line;
}

bool asksHelpOrVersion(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h" || argument == "--version" || argument == "-v") return true;
    }
    return false;
}

}  // namespace desktop
