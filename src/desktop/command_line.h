#pragma once
// The program's command line, as a desktop's file manager and "Open with" use it:
//   mellorin [--new-instance] [FILE...]     FILE a path or a file: URL; only the first is opened
//   mellorin --help | --version
// Qt's own options (-platform and the like) are taken by the application before this reads the
// rest.

#include <filesystem>
#include <optional>
#include <string>

#include <QStringList>

namespace desktop {

struct CommandLine {
    enum class Ask { Run, Help, Version, Mistake };
    Ask ask = Ask::Run;
    // What to print for Help, Version (stdout) and Mistake (stderr, with the usage).
    std::string text;
    bool newInstance = false;
    std::optional<std::filesystem::path> file;  // absolute
};

// arguments as QCoreApplication::arguments() gives them, the program's name first. Relative
// paths are taken from the working directory.
CommandLine readCommandLine(const QStringList& arguments);

// Whether arguments ask for help or the version alone, so that it can be answered before the
// application connects to a display. Qt's own options may still be among them.
bool asksHelpOrVersion(const QStringList& arguments);

}  // namespace desktop
