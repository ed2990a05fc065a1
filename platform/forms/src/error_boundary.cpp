#include "forms/error_boundary.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <set>
#include <string_view>

#include <QGuiApplication>
#include <QMessageBox>

namespace forms {

ErrorReporter::~ErrorReporter() = default;

namespace {

class MessageBoxReporter : public ErrorReporter {
public:
    void report(const automation::RuntimeError& error) override
    {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(reportTitle()),
                        QString::fromUtf8(reportText(error)), QMessageBox::Ok);
        // Descriptions hold paths and names from outside.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

MessageBoxReporter messageBox;
ErrorReporter* current = &messageBox;

}  // namespace

namespace {

// What a report shows of a description: descriptions hold paths and names from outside, and a
// box lays out all it is given (a megabyte held the window for seconds). A longer line keeps
// its start and end, where a path shows its volume and its file; more lines keep the first.
constexpr std::size_t kShownLineBytes = 240;
constexpr std::size_t kShownLines = 24;
const std::string kElision = "\xE2\x80\xA6";

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::string shownLine(std::string_view line)
{
    if (line.size() <= kShownLineBytes) return std::string(line);
    // Cut between characters of UTF-8, never inside one.
    std::size_t head = kShownLineBytes / 2;
    while (head > 0 && continuesCharacter(line[head])) --head;
    std::size_t tail = line.size() - kShownLineBytes / 2;
    while (tail < line.size() && continuesCharacter(line[tail])) ++tail;
    return std::string(line.substr(0, head)) + kElision + std::string(line.substr(tail));
}

std::string shownDescription(std::string_view description)
{
    std::string shown;
    std::size_t lines = 0;
    for (std::size_t from = 0; from <= description.size(); ++lines) {
        if (lines == kShownLines) return shown + "\n" + kElision;
        const std::size_t end = std::min(description.find('\n', from), description.size());
        if (lines > 0) shown += '\n';
        shown += shownLine(description.substr(from, end - from));
        from = end + 1;
    }
    return shown;
}

}  // namespace

std::string reportText(const automation::RuntimeError& error)
{
    return "Run-time error '" + std::to_string(error.number()) + "':\n\n" + shownDescription(error.description());
}

ErrorReporter* setErrorReporter(ErrorReporter* reporter)
{
    ErrorReporter* previous = current;
    current = reporter ? reporter : &messageBox;
    return previous == &messageBox ? nullptr : previous;
}

std::string reportTitle() { return QGuiApplication::applicationDisplayName().toStdString(); }

namespace {

// The procedures whose report is open now.
std::set<const void*>& reportsOpen()
{
    static std::set<const void*> open;
    return open;
}

}  // namespace

automation::RuntimeError errorOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const automation::RuntimeError& e) {
        return e;
    } catch (const std::exception& e) {
        return automation::RuntimeError::withDetail(automation::err::InternalError, e.what());
    } catch (...) {
        return automation::RuntimeError(automation::err::InternalError);
    }
}

bool runEventProcedure(const void* procedureKey, const std::function<void()>& procedure)
{
    std::optional<automation::RuntimeError> error;
    try {
        procedure();
        return true;
    } catch (...) {
        error = errorOf(std::current_exception());
    }
    // One report per procedure at a time: a run under its open report is abandoned silently.
    if (!reportsOpen().insert(procedureKey).second) return false;
    struct OpenReport {
        const void* key;
        ~OpenReport() { reportsOpen().erase(key); }
    } open{procedureKey};
    current->report(*error);
    return false;
}

void runOrExit(const std::function<void()>& create)
{
    if (!runEventProcedure(&create, create)) std::exit(1);
}

}  // namespace forms
