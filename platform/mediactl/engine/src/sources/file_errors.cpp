/*
 * Turns a failed open or read, or a file of the wrong type, into an Error that names the file by
 * its last path component. The two file functions call each other: ENXIO is explained by the
 * file's mode, and a folder's mode comes back as EISDIR. This cannot loop, since EISDIR is
 * answered without another stat.
 */
#include "file_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace engine {

Error accessError(const std::filesystem::path& file, int error)
{
    const std::string name = file.filename().string();
    // ENOTDIR counts as not found: in a/b.wav, where a is itself a file, no b.wav can exist.
    if (error == ENOENT || error == ENOTDIR) return Error::withDetail(automation::err::FileNotFound, name);
    std::string why;
    switch (error) {
    case EACCES:
    case EPERM: why = "you do not have permission to read it"; break;
    case EISDIR: why = "it is a folder, not a file"; break;
    case ENXIO: {
        // A socket (or a device with no driver behind it) cannot even be opened: what it is
        // says more than the error.
        struct stat st {};
        // If the path is gone or regular by now, the text for ENXIO is used; stat's own errno does
        // not touch error.
        if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notARegularFile(file, st.st_mode);
        why = std::strerror(error);
        break;
    }
    default: why = std::strerror(error); break;
    }
    return Error::withDetail(automation::err::PathFileAccessError, "cannot read " + name + ": " + why);
}

Error notARegularFile(const std::filesystem::path& file, unsigned mode)
{
    if (S_ISDIR(mode)) return accessError(file, EISDIR);
    const char* what = S_ISFIFO(mode)                   ? "a pipe (FIFO)"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "a special file";
    return Error::withDetail(automation::err::PathFileAccessError,
                             "cannot read " + file.filename().string() + ": it is " + what + ", not a file");
}

Error invalidFormat(const std::string& reason) { return Error::withDetail(automation::err::InvalidFileFormat, reason); }

}  // namespace engine
