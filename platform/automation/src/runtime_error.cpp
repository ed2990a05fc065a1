/*
 * Turns run-time error numbers into exceptions that carry both number and text. The switch is the
 * one source of standard wording: the number-only constructor takes its text from there, and so
 * does describe, which adds the detail and serves withDetail in turn. The two-argument
 * constructor, where the other ways of building an error end, stores whatever text it is given.
 */
#include "automation/runtime_error.h"

namespace automation {

std::string standardDescription(int number)
{
    switch (number) {
    case err::InvalidArgument: return "Invalid procedure call or argument";
    case err::Overflow: return "Overflow";
    case err::OutOfMemory: return "Out of memory";
    case err::TypeMismatch: return "Type mismatch";
    case err::InternalError: return "Internal error";
    case err::BadFileNameOrNumber: return "Bad file name or number";
    case err::FileNotFound: return "File not found";
    case err::DeviceIoError: return "Device I/O error";
    case err::DeviceUnavailable: return "Device unavailable";
    case err::PermissionDenied: return "Permission denied";
    case err::DiskNotReady: return "Disk not ready";
    case err::PathFileAccessError: return "Path/File access error";
    case err::PathNotFound: return "Path not found";
    case err::InvalidFileFormat: return "Invalid file format";
    case err::InvalidPropertyValue: return "Invalid property value";
    case err::ReadOnlyProperty: return "Set not supported (read-only property)";
    case err::CantCreateObject: return "ActiveX component can't create object";
    case err::NotSupported: return "Object doesn't support this property or method";
    case err::InvalidPicture: return "Invalid picture";
    // Only the text is generic here; the error keeps its number, so RuntimeError(9) still answers
    // 9 from number().
    default: return "Application-defined or object-defined error";
    }
}

RuntimeError::RuntimeError(int number) : RuntimeError(number, standardDescription(number)) {}

RuntimeError::~RuntimeError() = default;

RuntimeError RuntimeError::withDetail(int number, std::string_view detail)
{
    return RuntimeError(number, describe(number, detail));
}

std::string RuntimeError::describe(int number, std::string_view detail)
{
    return standardDescription(number) + ": " + std::string(detail);
}

// The base is initialised first and copies the text for what(); only then may description_ take it
// by move. Both therefore hold the same words.
RuntimeError::RuntimeError(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description))
{
}

}  // namespace automation
