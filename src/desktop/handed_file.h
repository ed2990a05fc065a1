#pragma once
// What the desktop hands over as a file (a command-line argument, a second launch's, an MPRIS
// OpenUri, an org.freedesktop.Application Open) is outside input: read here into the host path
// it names, or refused. The bytes of a name pass as they are, so that a name that is no UTF-8
// names its own file and never a look-alike with replacement characters.

#include <filesystem>
#include <string_view>

#include <QString>

namespace desktop {

// text: a path (a relative one from the working directory) or a file: URI, whose host must be
// empty or localhost. Error 52 "Bad file name or number" for an empty text, a file: URI without
// a path, a URI of another host, or a path longer than a host path can be; the report shows at
// most the start and end of what was given.
std::filesystem::path handedFile(std::string_view text);

// A URI alone, as the bus hands them: anything but a file: URI is refused as handedFile refuses.
std::filesystem::path handedUri(std::string_view uri);

// The file: URI of an absolute host path, every byte of its names kept (percent-encoded where
// it is no plain ASCII).
QString fileUri(const std::filesystem::path& hostPath);

}  // namespace desktop
