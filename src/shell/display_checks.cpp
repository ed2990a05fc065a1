/*
 * Decides whether a display is worth trying and words the line printed when none can be used.
 * missingDisplay looks only at the environment and the arguments; a display that is named but
 * fails shows only as Qt starts, so FatalDisplayGuard puts onStartupMessage in place of the
 * message handler while it lives. The two share previousHandler, which carries the other messages
 * on.
 */
#include "shell/display_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtGlobal>

namespace shell {
namespace {

constexpr const char* kNeedsDesktop = "Mellorin needs a graphical desktop: ";

QtMessageHandler previousHandler = nullptr;

void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // Null until the guard's constructor has assigned it, which happens after the install: a
        // message in between is printed here.
        if (previousHandler)
            previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // Qt's own words suggest reinstalling the program, which would not help: say what would.
    std::fprintf(stderr, "%s\n", unreachableDisplay(processEnvironment(), waylandPluginInstalled()).c_str());
    // _Exit need not flush stdio's streams, so the line is pushed out first.
    std::fflush(stderr);
    // The application is half built: run no destructors.
    std::_Exit(1);
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

bool set(const Environment& environment, const char* name)
{
    const auto value = environment(name);
    return value && !value->empty();
}

bool contains(const Environment& environment, const char* name, const std::string& part)
{
    const auto value = environment(name);
    return value && value->find(part) != std::string::npos;
}

// Whether Qt was to open a Wayland display rather than an X one.
bool waylandAsked(const Environment& environment)
{
    // A platform chosen by name settles it: with "xcb" the answer is false even in a Wayland
    // session.
    if (set(environment, "QT_QPA_PLATFORM")) return contains(environment, "QT_QPA_PLATFORM", "wayland");
    if (contains(environment, "XDG_SESSION_TYPE", "wayland")) return true;
    // With both displays set and no session type naming Wayland, this counts as X.
    return set(environment, "WAYLAND_DISPLAY") && !set(environment, "DISPLAY");
}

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
    // argv[0] is the program's own name, so the search starts at 1.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return std::nullopt;
    return std::string(kNeedsDesktop) + "no display was found (DISPLAY is not set).";
}

bool waylandPluginInstalled()
{
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({QStringLiteral("libqwayland-*.so")}).isEmpty())
            return true;
    return false;
}

std::string unreachableDisplay(const Environment& environment, bool waylandInstalled)
{
    // WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 give: WAYLAND_DISPLAY is "wayland-0", DISPLAY is
    // ":0". Empty values are skipped as if unset.
    std::string named;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const auto value = environment(name);
        if (!value || value->empty()) continue;
        if (!named.empty()) named += ", ";
        named += std::string(name) + " is " + quoted(*value);
    }
    if (named.empty()) named = "DISPLAY is not set";
    if (!waylandInstalled && waylandAsked(environment))
        return std::string(kNeedsDesktop) + "Qt's Wayland support is not installed (" + named +
               "); install the package qt6-wayland.";
    return std::string(kNeedsDesktop) + "the display could not be opened (" + named + ").";
}

// One guard at a time: a second would save onStartupMessage as its own previous handler, which
// would then call itself without end.
FatalDisplayGuard::FatalDisplayGuard() { previousHandler = qInstallMessageHandler(onStartupMessage); }

FatalDisplayGuard::~FatalDisplayGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

}  // namespace shell
