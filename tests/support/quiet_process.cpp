/*
 * Runs other programs in two ways: commandOutput goes through a shell and waits for the end, while
 * spawnQuiet returns as soon as it has forked. The caller of spawnQuiet has to reap the child, for
 * which endProcess serves.
 */
#include "quiet_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

extern char** environ;

namespace testsupport {

std::optional<std::string> commandOutput(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // Text printed before a failure is dropped: only exit status 0 gives a value.
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

pid_t spawnQuiet(std::vector<std::string> args, std::vector<std::string> settings)
{
    // Made before the fork: the child only replaces itself.
    std::vector<char*> argv;
    // These pointers lead into args and settings, which must therefore stay unchanged until the
    // fork.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& setting : settings) env.push_back(setting.data());
    for (char** e = environ; *e; ++e) {
        const std::string_view variable(*e);
        const bool named = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
            // Compares whole names up to the equals sign: a setting HOME=/tmp/x replaces the
            // inherited HOME but leaves HOMEPAGE alone.
            return variable.substr(0, variable.find('=')) == std::string_view(setting).substr(0, setting.find('='));
        });
        if (!named && !variable.starts_with("PULSE_")) env.push_back(*e);
    }
    env.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return 0;
    // The parent learns of a failed exec only from waitpid, as exit status 127.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvpe(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

void endProcess(pid_t pid, int signal)
{
    if (pid <= 0) return;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace testsupport
