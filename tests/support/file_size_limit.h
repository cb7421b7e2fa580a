// Makes writes fail past a size, for tests of failing saves: the tests run as root, so file
// modes stop nothing. While it lives, this process may not write files larger than `bytes`
// (such a write fails with EFBIG instead of raising SIGXFSZ).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace orvel6 {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        held = getrlimit(RLIMIT_FSIZE, &saved) == 0;
        rlimit small = saved;
        small.rlim_cur = bytes;
        held = held && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (held) setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return held; }

private:
    rlimit saved{};
    bool held = false;
    void (*oldHandler)(int) = nullptr;
};

}  // namespace orvel6
