// mediactl-probe: the media engine from the command line, for benchmarks and checks by hand.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/runtime_error.h"
#include "commands.h"
#include "json_line.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: mediactl-probe open FILE...\n"
                 "       mediactl-probe render FILE (OUT.wav | -n) [--rate HZ]\n"
                 "       mediactl-probe play FILE [--seconds N]\n");
    return 2;
}

// Reads the option a command takes after its files (--rate HZ, --seconds N) from args[first]
// on; false unless every argument there is that option with a number above 0 after it.
bool positiveOption(const std::vector<std::string>& args, std::size_t first, const char* name, double& value)
{
    for (std::size_t i = first; i < args.size(); i += 2) {
        if (args[i] != name || i + 1 >= args.size()) return false;
        value = std::atof(args[i + 1].c_str());
        if (value <= 0) return false;
    }
    return true;
}

// Runs a command on one file; an error it raises becomes the file's error line and status 1.
template <typename Command>
int reportingErrors(const std::string& file, Command&& command)
{
    try {
        return command();
    } catch (const automation::RuntimeError& error) {
        probe::JsonLine::printError(file, error.number(), error.description());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);

    if (command == "open") return probe::openFiles(args);

    if (command == "render" && args.size() >= 2) {
        double rate = 0;
        if (!positiveOption(args, 2, "--rate", rate) || (rate != 0 && rate < 1)) return usage();
        return reportingErrors(args[0], [&] { return probe::renderFile(args[0], args[1], static_cast<int>(rate)); });
    }

    if (command == "play") {
        double seconds = 1e9;
        if (!positiveOption(args, 1, "--seconds", seconds)) return usage();
        return reportingErrors(args[0], [&] { return probe::playFile(args[0], seconds); });
    }
    return usage();
}
