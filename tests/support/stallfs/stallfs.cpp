// stallfs: a FUSE file system over a directory of real files that stalls and crawls on command,
// as a network or USB mount does when its server or medium stops answering.
//
//   stallfs [--no-types] CONTROL_SOCKET BACKING_DIR MOUNT_POINT
//
// Runs in the foreground until SIGTERM, then unmounts. Every kernel call reaches it: attributes
// and entries are never cached, and readdir gives no attributes along, so each entry a listing
// wants to know the type of costs a lookup. --no-types leaves the entry types out of readdir as
// well (DT_UNKNOWN), so that a listing must stat every entry.
//
// Commands, one a line on the Unix stream socket CONTROL_SOCKET, which exists once the file
// system is mounted; each is answered with one line ("ok", a number, or "error: ..."):
//   delay OP PREFIX MICROSECONDS   every OP call on PREFIX or beneath it first sleeps that long
//   block OP PREFIX                every such call waits until its rule goes
//   fail OP PREFIX ERRNO           every such call fails with that error number (5 for EIO),
//                                  those waiting too
//   pass OP PREFIX                 the rule for OP on PREFIX goes
//   release                        every rule goes; waiting calls go on
//   blocked OP                     how many OP calls wait now
//   calls OP                       how many OP calls arrived so far
// OP is readdir (opening and reading a directory), getattr (stat and lookup), open or read.
// PREFIX is a path inside the file system, "/" for all of it.

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Op { Readdir, Getattr, Open, Read, kOps };
constexpr std::array<const char*, kOps> kOpNames = {"readdir", "getattr", "open", "read"};

struct Rule {
    bool block = false;
    long delayMicroseconds = 0;
    int error = 0;
};

struct Stalls {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<std::map<std::string, Rule>, kOps> rules;  // by prefix
    std::array<long, kOps> waiting{};
    std::array<long, kOps> calls{};
};

Stalls stalls;
std::string backing;
std::string controlPath;
bool noTypes = false;

bool beneath(const std::string& prefix, const char* path)
{
    if (prefix == "/") return true;
    const std::size_t n = prefix.size();
    return std::strncmp(path, prefix.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// The longest rule of op that holds path, or none.
const Rule* ruleFor(Op op, const char* path)
{
    const Rule* found = nullptr;
    std::size_t longest = 0;
    for (const auto& [prefix, rule] : stalls.rules[op])
        if (beneath(prefix, path) && prefix.size() >= longest) {
            found = &rule;
            longest = prefix.size();
        }
    return found;
}

// Applies the rules of op to a call on path: waits while a rule blocks it, then sleeps its delay.
// The call's error, as a negative errno, or 0 to go on.
int stall(Op op, const char* path)
{
    long delay = 0;
    int error = 0;
    {
        std::unique_lock lock(stalls.mutex);
        ++stalls.calls[op];
        ++stalls.waiting[op];
        stalls.changed.wait(lock, [&] {
            const Rule* rule = ruleFor(op, path);
            return !rule || !rule->block;
        });
        --stalls.waiting[op];
        if (const Rule* rule = ruleFor(op, path)) {
            delay = rule->delayMicroseconds;
            error = rule->error;
        }
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    return -error;
}

std::string hostPath(const char* path) { return backing + path; }

int fsGetattr(const char* path, struct stat* st, fuse_file_info*)
{
    if (const int error = stall(Getattr, path)) return error;
    return lstat(hostPath(path).c_str(), st) == 0 ? 0 : -errno;
}

int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (const int error = stall(Readdir, path)) return error;
    DIR* dir = opendir(hostPath(path).c_str());
    if (!dir) return -errno;
    while (const dirent* entry = readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = noTypes ? 0 : static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    closedir(dir);
    return 0;
}

int fsOpen(const char* path, fuse_file_info* fi)
{
    if (const int error = stall(Open, path)) return error;
    const int fd = ::open(hostPath(path).c_str(), fi->flags & ~O_CREAT);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (const int error = stall(Read, path)) return error;
    const ssize_t got = pread(static_cast<int>(fi->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int fsRelease(const char*, fuse_file_info* fi) { return close(static_cast<int>(fi->fh)); }

int fsStatfs(const char*, struct statvfs* st) { return statvfs(backing.c_str(), st) == 0 ? 0 : -errno; }

std::string command(const std::string& line)
{
    std::istringstream in(line);
    std::string verb, opName, prefix;
    long microseconds = 0;
    in >> verb;
    if (verb == "release") {
        std::lock_guard lock(stalls.mutex);
        for (auto& rules : stalls.rules) rules.clear();
        stalls.changed.notify_all();
        return "ok";
    }
    in >> opName;
    int op = 0;
    while (op < kOps && opName != kOpNames[static_cast<std::size_t>(op)]) ++op;
    if (op == kOps) return "error: no such operation: " + opName;
    std::lock_guard lock(stalls.mutex);
    if (verb == "blocked") return std::to_string(stalls.waiting[op]);
    if (verb == "calls") return std::to_string(stalls.calls[op]);
    if (!(in >> prefix) || prefix.empty() || prefix[0] != '/') return "error: no path given";
    if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    int error = 0;
    if (verb == "delay" && (in >> microseconds))
        stalls.rules[op][prefix] = Rule{false, microseconds, 0};
    else if (verb == "block")
        stalls.rules[op][prefix] = Rule{true, 0, 0};
    else if (verb == "fail" && (in >> error) && error > 0)
        stalls.rules[op][prefix] = Rule{false, 0, error};
    else if (verb == "pass")
        stalls.rules[op].erase(prefix);
    else
        return "error: unknown command: " + line;
    stalls.changed.notify_all();
    return "ok";
}

void serve(int client)
{
    std::string pending;
    char buffer[512];
    for (ssize_t got; (got = read(client, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string reply = command(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (write(client, reply.data(), reply.size()) < 0) break;
        }
    }
    close(client);
}

// Listens on the control socket, made only now that the kernel speaks to the file system, so
// that a client that can connect finds it mounted.
void* fsInit(fuse_conn_info* connection, fuse_config* config)
{
    connection->want &= ~FUSE_CAP_READDIRPLUS;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", controlPath.c_str());
    unlink(controlPath.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        std::perror("stallfs: control socket");
        std::exit(1);
    }
    std::thread([listener] {
        for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            std::thread(serve, client).detach();
    }).detach();
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--no-types") {
        noTypes = true;
        args.erase(args.begin());
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: stallfs [--no-types] CONTROL_SOCKET BACKING_DIR MOUNT_POINT\n");
        return 2;
    }
    controlPath = args[0];
    char* real = realpath(args[1].c_str(), nullptr);
    if (!real) {
        std::perror("stallfs: backing directory");
        return 1;
    }
    backing = real;
    std::free(real);

    fuse_operations operations{};
    operations.getattr = fsGetattr;
    operations.readdir = fsReaddir;
    operations.open = fsOpen;
    operations.read = fsRead;
    operations.release = fsRelease;
    operations.statfs = fsStatfs;
    operations.init = fsInit;
    // Foreground, many threads, so that a blocked call holds up no other.
    std::vector<std::string> fuseArgs = {"stallfs", "-f", "-o", "fsname=stallfs,default_permissions", args[2]};
    if (getuid() == 0) fuseArgs.insert(fuseArgs.end() - 1, {"-o", "allow_other"});
    std::vector<char*> fuseArgv;
    for (std::string& arg : fuseArgs) fuseArgv.push_back(arg.data());
    const int status = fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &operations, nullptr);
    // Unmounted: the control socket's threads may still be serving, so nothing is torn down.
    std::_Exit(status);
}
