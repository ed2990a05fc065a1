#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QString>
#include <QtGlobal>

namespace shell {
namespace {

constexpr const char* kNeedsDesktop = "Mellorin needs a graphical desktop: ";

QtMessageHandler previousHandler = nullptr;

void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // Qt's own words suggest reinstalling the program, which would not help: say what would.
    std::fprintf(stderr, "%s\n", unreachableDisplay(processEnvironment()).c_str());
    std::fflush(stderr);
    // The application is half built: run no destructors.
    std::_Exit(1);
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

Environment processEnvironment()
{
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
}

std::optional<std::string> missingDisplay(const Environment& environment, int argc, const char* const* argv)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const auto value = environment(name); value && !value->empty()) return std::nullopt;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return std::nullopt;
    return std::string(kNeedsDesktop) + "no display was found (DISPLAY is not set).";
}

std::string unreachableDisplay(const Environment& environment)
{
    std::string named;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const auto value = environment(name);
        if (!value || value->empty()) continue;
        if (!named.empty()) named += ", ";
        named += std::string(name) + " is " + quoted(*value);
    }
    if (named.empty()) named = "DISPLAY is not set";
    return std::string(kNeedsDesktop) + "the display could not be opened (" + named + ").";
}

FatalDisplayGuard::FatalDisplayGuard() { previousHandler = qInstallMessageHandler(onStartupMessage); }

FatalDisplayGuard::~FatalDisplayGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

}  // namespace shell
