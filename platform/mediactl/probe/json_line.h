#pragma once
// One JSON object per output line, built field by field: {"file":"a.wav","length_ms":1500}.

#include <cstdint>
#include <string>
#include <string_view>

namespace probe {

class JsonLine {
public:
    JsonLine& text(std::string_view key, std::string_view value);
    JsonLine& number(std::string_view key, double value);
    JsonLine& integer(std::string_view key, std::int64_t value);
    JsonLine& boolean(std::string_view key, bool value);
    // Writes the line to standard output and flushes it.
    void print() const;

    // The line a command prints for a file it could not take: its error number and description.
    static void printError(std::string_view file, int number, std::string_view description);

private:
    void key(std::string_view name);
    std::string body_;
};

}  // namespace probe
