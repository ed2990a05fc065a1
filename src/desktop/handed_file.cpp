/*
 * Turns text from the desktop into an absolute host path, and a host path back into a file: URI.
 * Plain paths and URIs come in separately but meet in absolute, which checks and normalises them.
 * Refusals are thrown as runtime errors quoting the original text. Whether the file exists is not
 * looked at here.
 */
#include "desktop/handed_file.h"

#include <cctype>
#include <climits>
#include <string>
#include <system_error>

#include <QByteArray>

#include "automation/runtime_error.h"

namespace desktop {
namespace {

constexpr std::string_view kScheme = "file:";
// What a report shows of a text given: its start and its end, so that a megabyte of it neither
// holds the report nor hides which file was meant.
constexpr std::size_t kShownBytes = 160;

bool startsWithScheme(std::string_view text)
{
    if (text.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    return true;
}

// Up to 160 bytes pass whole; of a 200-byte text the first 80 and the last 80 stay, with an
// ellipsis for the 40 between.
std::string shown(std::string_view text)
{
    if (text.size() <= kShownBytes) return std::string(text);
    return std::string(text.substr(0, kShownBytes / 2)) + "\xE2\x80\xA6" +
           std::string(text.substr(text.size() - kShownBytes / 2));
}

[[noreturn]] void refuse(std::string_view text, std::string_view why)
{
    throw automation::RuntimeError::withDetail(automation::err::BadFileNameOrNumber,
                                               "\"" + shown(text) + "\" " + std::string(why));
}

std::filesystem::path absolute(std::string_view given, std::string_view path)
{
    if (path.empty()) refuse(given, "names no file");
    // PATH_MAX counts the closing null, so a path of exactly that many bytes is already too long.
    if (path.size() >= PATH_MAX) refuse(given, "is longer than a path can be");
    std::filesystem::path host(path);
    if (host.is_relative()) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (error) refuse(given, "is relative, and the working directory is gone");
        host = here / host;
    }
    return host.lexically_normal();
}

std::filesystem::path fromUri(std::string_view uri)
{
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && QByteArray(host.data(), qsizetype(host.size())).toLower() != "localhost")
            refuse(uri, "names a file on another computer");
        if (slash == std::string_view::npos) refuse(uri, "names no file");
        rest.remove_prefix(slash);
    }
    // Neither a query nor a fragment belongs to a file.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with('/')) refuse(uri, "names no file");
    // Decoding comes after the cut at ? and #, so an encoded %3F or %23 stays part of the name.
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray(rest.data(), qsizetype(rest.size())));
    // A decoded %00 would end the name early in host calls that take C strings.
    if (bytes.contains('\0')) refuse(uri, "names no file");
    return absolute(uri, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace

std::filesystem::path handedFile(std::string_view text)
{
    if (startsWithScheme(text)) return fromUri(text);
    return absolute(text, text);
}

std::filesystem::path handedUri(std::string_view uri)
{
    if (!startsWithScheme(uri)) refuse(uri, "is no file: URI");
    return fromUri(uri);
}

QString fileUri(const std::filesystem::path& hostPath)
{
    const std::string& bytes = hostPath.native();
    return QString::fromLatin1("file://" + QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding("/"));
}

}  // namespace desktop
