#pragma once
// A library opened by its soname at run time, as if the program were linked with it, and its
// functions looked up by name. Never closed: what it hands out stays valid for the process.

#include <string>
#include <type_traits>

#include "engine/result.h"

namespace engine {

class SharedLibrary {
public:
    // Opens soname with RTLD_GLOBAL, so that the library's own plugins find it as if linked.
    explicit SharedLibrary(const char* soname);

    bool opened() const { return handle_ != nullptr; }
    // Why it could not be opened, as the loader says.
    const std::string& whyNot() const { return whyNot_; }

    // Looks name up into function; a name not found is added to missing().
    template <typename Function>
    void resolve(Function*& function, const char* name)
    {
        static_assert(std::is_function_v<Function>);
        function = reinterpret_cast<Function*>(lookUp(name));
    }
    // The names looked up and not found, separated by commas; empty when all were.
    const std::string& missing() const { return missing_; }

private:
    void* lookUp(const char* name);

    void* handle_ = nullptr;
    std::string whyNot_;
    std::string missing_;
};

// A library the engine loads, and the words of its two errors.
struct LibraryUse {
    const char* soname;
    int errorNumber;        // as automation::err numbers it, of either error
    const char* notLoaded;  // what the error says first when it cannot be opened
    const char* package;    // the Debian package that installs it
    const char* neededFor;  // what the engine uses it for, named when it lacks functions
};

// Opens use.soname and fills a Functions with resolve(library, functions), or says why it cannot:
// "<notLoaded>: <the loader's why>. Install the package <package>", or
// "<soname> lacks what <neededFor> needs: <the names not found>".
template <typename Functions, typename Resolve>
Result<Functions> loadFunctions(const LibraryUse& use, Resolve resolve)
{
    SharedLibrary library(use.soname);
    if (!library.opened())
        return Error{use.errorNumber,
                     std::string(use.notLoaded) + ": " + library.whyNot() + ". Install the package " + use.package};
    Functions functions{};
    resolve(library, functions);
    if (!library.missing().empty())
        return Error{use.errorNumber,
                     std::string(use.soname) + " lacks what " + use.neededFor + " needs: " + library.missing()};
    return functions;
}

}  // namespace engine
