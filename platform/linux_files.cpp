// Reading a file within a limit and replacing a file without ever destroying the old one on
// failure, for every folder that reads or writes the user's files.
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class Fd {
public:
    Fd(int f, const FileCalls& c) : fd(f), calls(c) {}
    ~Fd() {
        if (fd >= 0) calls.close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    // Closes now and tells whether the close succeeded (a write may fail only there).
    bool close() {
        int f = fd;
        fd = -1;
        return calls.close(f) == 0;
    }

private:
    int fd;
    const FileCalls& calls;
};

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

bool writeAll(const FileCalls& calls, int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = calls.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes everything, syncs it and closes the file, each step checked.
bool writeAndClose(const FileCalls& calls, Fd& fd, const std::vector<uint8_t>& bytes) {
    bool ok = writeAll(calls, fd.get(), bytes.data(), bytes.size()) && calls.fsync(fd.get()) == 0;
    return fd.close() && ok;
}

// Sixteen hex digits no one can guess.
std::string unpredictable() {
    uint8_t random[8] = {};
    size_t have = 0;
    while (have < sizeof random) {
        ssize_t n = ::getrandom(random + have, sizeof random - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : random) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// ".<the target's name, cut>.saving-<random>": within the file-name limit whatever the target's
// length, cut where no UTF-8 character is split.
std::string temporaryName(const std::string& target) {
    const std::string tail = ".saving-" + unpredictable();
    const size_t room = size_t(NAME_MAX) - 1 - tail.size();
    size_t keep = std::min(room, target.size());
    while (keep > 0 && keep < target.size() && (uint8_t(target[keep]) & 0xC0) == 0x80) --keep;
    return "." + target.substr(0, keep) + tail;
}

// A temporary file beside the target, ours alone; -1 with errno set when none can be made.
int createTemporary(const FileCalls& calls, const fs::path& target, std::string& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path candidate = target.parent_path() / temporaryName(target.filename().string());
        int fd = calls.open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            name = candidate.string();
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// A chosen link to a file is written through, so the link stays a link.
fs::path resolvedTarget(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        fs::path real = fs::canonical(p, ec);
        if (!ec) return real;
    }
    return p;
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The target itself, for a folder that takes no new files.
bool writeInPlace(const FileCalls& calls, const fs::path& target, const std::vector<uint8_t>& bytes) {
    Fd fd(calls.open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0), calls);
    if (fd.get() < 0) return false;
    return writeAndClose(calls, fd, bytes);
}

}  // namespace

const FileCalls& systemFileCalls() {
    static const FileCalls calls{openFile, ::write, ::fsync, ::close, ::rename};
    return calls;
}

std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit) {
    if (path.empty()) return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), systemFileCalls());
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || uint64_t(st.st_size) > limit) return std::nullopt;
    // The file may grow while it is read: never more than the limit and one byte.
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > limit) break;
            bytes.resize(std::min(limit + 1, have * 2 + 1));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += size_t(n);
    }
    if (have > limit) return std::nullopt;
    bytes.resize(have);
    return bytes;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, const FileCalls& calls) {
    if (path.empty()) return false;
    const fs::path target = resolvedTarget(path);
    if (target.filename().empty()) return false;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return false;

    std::string temporary;
    Fd fd(createTemporary(calls, target, temporary), calls);
    if (fd.get() < 0) {
        const bool folderClosed = errno == EACCES || errno == EPERM;
        return folderClosed && replacing && ::access(target.c_str(), W_OK) == 0 && writeInPlace(calls, target, bytes);
    }
    bool ok = !replacing || ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    ok = writeAndClose(calls, fd, bytes) && ok;
    if (ok) ok = calls.rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

}  // namespace platform
