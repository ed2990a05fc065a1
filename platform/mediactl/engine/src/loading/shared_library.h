#pragma once
// A library opened by its soname at run time, as if the program were linked with it, and its
// functions looked up by name. Never closed: what it hands out stays valid for the process.

#include <string>
#include <type_traits>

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

}  // namespace engine
