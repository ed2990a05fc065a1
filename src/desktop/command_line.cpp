/*
 * Turns the argument list into a CommandLine. The parser is set up in one place, then a mistake,
 * help and version are tested in that order, and only a plain run goes on to read the file. The
 * early check for help or version compares strings itself: Qt's own options may still be in the
 * list, and the parser would report them as unknown.
 */
#include "desktop/command_line.h"

#include <QCommandLineParser>
#include <QUrl>

namespace desktop {
namespace {

const QCommandLineOption kNewInstance(QStringLiteral("new-instance"),
                                      QStringLiteral("Start another Mellorin beside the one running."));

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Find and play WAV, MIDI and AU sound files."));
    // Qt's own help options would offer Qt's options too, which only a developer needs.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    parser.addOption(
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")));
    parser.addOption(kNewInstance);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A sound file to show and open (the first of several)."),
                                 QStringLiteral("[file...]"));
}

std::filesystem::path hostPath(const QString& argument)
{
    const QUrl url(argument);
    const QString local = url.isLocalFile() ? url.toLocalFile() : argument;
    return std::filesystem::absolute(std::filesystem::path(local.toStdString())).lexically_normal();
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    CommandLine line;
    // parse hands a mistake back to the caller, where process would print it and end the program
    // here.
    if (!parser.parse(arguments)) {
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
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty()) line.file = hostPath(files.front());
    return line;
}

bool asksHelpOrVersion(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // What follows "--" is a file name, even one spelled "-h".
        if (argument == QStringLiteral("--")) return false;
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h") ||
            argument == QStringLiteral("--version") || argument == QStringLiteral("-v"))
            return true;
    }
    return false;
}

}  // namespace desktop
