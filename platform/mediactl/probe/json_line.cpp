/*
 * Builds one JSON object as text: each field method appends the quoted name and its value to
 * body_, then returns the object so that calls chain. The outer braces are added only in print, so
 * an empty body_ means no field yet and no comma is due. A repeated name is written twice, not
 * replaced.
 */
#include "json_line.h"

#include <cstdio>

namespace probe {

namespace {

void appendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars they
    // would fall below 0x20 and be escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

}  // namespace

void JsonLine::key(std::string_view name)
{
    if (!body_.empty()) body_ += ',';
    appendQuoted(body_, name);
    body_ += ':';
}

JsonLine& JsonLine::text(std::string_view name, std::string_view value)
{
    key(name);
    appendQuoted(body_, value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view name, double value)
{
    key(name);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.4f", value);
    body_ += digits;
    return *this;
}

JsonLine& JsonLine::integer(std::string_view name, std::int64_t value)
{
    key(name);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view name, bool value)
{
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

void JsonLine::printError(std::string_view file, int number, std::string_view description)
{
    JsonLine().text("file", file).integer("error_number", number).text("error", description).print();
}

void JsonLine::print() const
{
    std::printf("{%s}\n", body_.c_str());
    std::fflush(stdout);
}

}  // namespace probe
