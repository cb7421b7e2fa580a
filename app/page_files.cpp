#include "app/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orvel6::pagefiles {
namespace {

namespace fs = std::filesystem;

class Fd {
public:
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    // Closes now and tells whether the close succeeded (a write may fail only there).
    bool close() {
        int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }

private:
    int fd;
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A name beside the target that no one else uses; created here, so it is ours alone.
int createTemporary(const fs::path& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target.parent_path() /
                             ("." + target.filename().string() + ".saving-" + std::to_string(getpid()) + "-" +
                              std::to_string(counter.fetch_add(1)));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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

std::string lowered(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit) {
    if (path.empty()) return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return false;
    const fs::path target = resolvedTarget(path);
    if (target.filename().empty()) return false;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return false;

    std::string temporary;
    Fd fd(createTemporary(target, temporary));
    if (fd.get() < 0) return false;
    bool ok = writeAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    if (ok && replacing) ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    ok = fd.close() && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

std::string fileNameOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

FolderImport collectPresetFiles(const std::string& folder) {
    FolderImport result;
    std::error_code ec;
    const fs::path root(folder);
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    size_t total = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && int(result.files.size()) < maxFolderFiles;
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) || entryError) continue;
        if (lowered(entry.path().extension().string()) != ".orv6") continue;
        const uintmax_t size = entry.file_size(entryError);
        if (entryError || size < 1 || size > maxFolderFileBytes) continue;
        if (size > maxFolderTotalBytes - total) {
            ++result.leftOut;
            continue;
        }
        auto data = readRegularFile(entry.path().string(), maxFolderFileBytes);
        if (!data || data->empty()) continue;
        if (data->size() > maxFolderTotalBytes - total) {
            ++result.leftOut;
            continue;
        }
        total += data->size();
        const std::string relative = entry.path().lexically_relative(root).string();
        result.files.push_back({fileNameOf(relative), relative, std::move(*data)});
    }
    return result;
}

}  // namespace orvel6::pagefiles
