#pragma once
// The program's command line, as a desktop's file manager and "Open with" use it:
//   mellorin [--new-instance] [FILE...]     FILE a path or a file: URL; only the first is opened
//   mellorin --help | --version
// Qt's own options (-platform and the like) are taken by the application before this reads the
// rest.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct CommandLine {
    enum class Ask { Run, Help, Version, Mistake };
    Ask ask = Ask::Run;
    // What to print for Help, Version (stdout) and Mistake (stderr, with the usage).
    std::string text;
    bool newInstance = false;
    std::optional<std::filesystem::path> file;  // absolute
};

// arguments as the process got them, their bytes as they are, once the application has taken
// Qt's own: the program's name first. Relative paths are taken from the working directory; a
// file argument that names no file (see handed_file.h) is a Mistake.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// Whether arguments ask for help or the version alone, so that it can be answered before the
// application connects to a display. Qt's own options may still be among them.
bool asksHelpOrVersion(const std::vector<std::string>& arguments);

}  // namespace desktop
