#pragma once
// Errors of the run time, numbered as the classic Basic run time numbers them, so that a report
// reads "Run-time error '53':" for a missing file whatever layer raised it.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform_export.h"

namespace automation {

namespace err {
inline constexpr int InvalidArgument = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int TypeMismatch = 13;
inline constexpr int InternalError = 51;
inline constexpr int BadFileNameOrNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIoError = 57;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int PermissionDenied = 70;
inline constexpr int DiskNotReady = 71;  // also: a file system that does not answer
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidFileFormat = 321;
inline constexpr int InvalidPropertyValue = 380;
inline constexpr int ReadOnlyProperty = 383;
inline constexpr int CantCreateObject = 429;
inline constexpr int NotSupported = 438;
inline constexpr int InvalidPicture = 481;
}  // namespace err

// The standard description of an error number ("File not found" for 53), or
// "Application-defined or object-defined error" for a number the run time does not name.
PLATFORM_EXPORT std::string standardDescription(int number);

class PLATFORM_EXPORT RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(int number);
    RuntimeError(int number, std::string description);
    // The error whose description is the standard one, then ": " and detail, as every error
    // that names what it is about reads ("File not found: c:\home\ann\a.wav").
    static RuntimeError withDetail(int number, std::string_view detail);
    // That description alone, for an error carried as a value.
    static std::string describe(int number, std::string_view detail);
    // Out of line, so that the type's identity lives in the platform library alone.
    ~RuntimeError() override;

    int number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

private:
    int number_;
    std::string description_;
};

}  // namespace automation
