// mediactl-probe: the media engine from the command line, for benchmarks and checks by hand.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: mediactl-probe open FILE...\n"
                 "       mediactl-probe render FILE (OUT.wav | -n) [--rate HZ]\n"
                 "       mediactl-probe play FILE [--seconds N]\n");
    return 2;
}

// The value after option name, if args holds it at position i; advances i past it.
bool optionValue(const std::vector<std::string>& args, std::size_t& i, const char* name,
                 std::string& value)
{
    if (args[i] != name || i + 1 >= args.size())
        return false;
    value = args[i + 1];
    i += 1;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);

    if (command == "open")
        return probe::openFiles(args);

    if (command == "render" && args.size() >= 2) {
        int rate = 0;
        for (std::size_t i = 2; i < args.size(); ++i) {
            std::string value;
            if (!optionValue(args, i, "--rate", value))
                return usage();
            rate = std::atoi(value.c_str());
            if (rate <= 0)
                return usage();
        }
        return probe::renderFile(args[0], args[1], rate);
    }

    if (command == "play") {
        double seconds = 1e9;
        for (std::size_t i = 1; i < args.size(); ++i) {
            std::string value;
            if (!optionValue(args, i, "--seconds", value))
                return usage();
            seconds = std::atof(value.c_str());
            if (seconds <= 0)
                return usage();
        }
        return probe::playFile(args[0], seconds);
    }
    return usage();
}
