#pragma once
// What a shell command line prints on its standard output, for tests that ask command-line tools
// (playerctl, dbus-send, xdotool) what they see. "" when the shell cannot be started.

#include <cstdio>
#include <string>

namespace testsupport {

inline std::string shellOutput(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

}  // namespace testsupport
