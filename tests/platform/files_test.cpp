// The one file reader and the one file writer: regular files within a limit, and replacing a
// file with each system call made to fail in turn through its seam: nothing is reported
// written that was not, the old file stays whole, and no temporary is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/platform.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace orvel6 {
namespace {

namespace fs = std::filesystem;

// What the seam's calls do wrong; errno values, 0 for none.
struct Faults {
    // The table of cases fills this structure by position, so the order of the members matters:
    // {0, 0, SIZE_MAX, ENOSPC} makes only the write fail.
    int temporaryOpen = 0;
    int interruptions = 0;  // writes answered EINTR first
    size_t chunk = SIZE_MAX;  // the most one write takes
    int write = 0;
    int fsync = 0;
    int close = 0;
    int rename = 0;
};
// Global because the replacement calls have the signatures of the system calls and no parameter
// through which to receive it.
Faults faults;

// O_EXCL tells the temporary file's open from the others. Those go to the system even with the
// fault set, so the way of writing in place stays open.
int failOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_EXCL) && faults.temporaryOpen) {
        errno = faults.temporaryOpen;
        return -1;
    }
    return ::open(path, flags, mode);
}
// Interruptions are used up first, then a set error applies to every call. Otherwise the size is
// cut to chunk, which gives real short writes: 5000 bytes at 7 a call take 715 calls.
ssize_t failWrite(int fd, const void* data, size_t size) {
    if (faults.interruptions > 0) {
        --faults.interruptions;
        errno = EINTR;
        return -1;
    }
    if (faults.write) {
        errno = faults.write;
        return -1;
    }
    return ::write(fd, data, std::min(size, faults.chunk));
}
int failFsync(int fd) {
    if (faults.fsync) {
        errno = faults.fsync;
        return -1;
    }
    return ::fsync(fd);
}
// The descriptor is really closed before the error is reported, so a simulated failure doesn't
// leave it open.
int failClose(int fd) {
    const int r = ::close(fd);
    if (faults.close) {
        errno = faults.close;
        return -1;
    }
    return r;
}
// On a fault nothing is renamed, so both files are still where they were.
int failRename(const char* from, const char* to) {
    if (faults.rename) {
        errno = faults.rename;
        return -1;
    }
    return ::rename(from, to);
}
// The order has to be that of the members of FileCalls.
const platform::FileCalls faulty{failOpen, failWrite, failFsync, failClose, failRename};

struct FileWriter : TempFolderTest {
    void SetUp() override {
        // Clears what an earlier test in the same process may have left set.
        faults = {};
        TempFolderTest::SetUp();
    }
};

TEST_F(FileWriter, ReadsOnlyRegularFilesWithinTheLimitAndNeverWaits) {
    static constexpr size_t limit = size_t(1) << 20;
    // The limit is inclusive: a file of exactly this size is read and one byte more is refused.
    const fs::path exact = write("exact.bin", limit);
    const fs::path over = write("over.bin", limit + 1);
    const fs::path empty = write("empty.bin", 0);
    const fs::path fifo = root / "fifo";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = [](const fs::path& p) { return platform::readRegularFile(p.string(), limit); };

    auto got = read(exact);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), limit);
    EXPECT_FALSE(read(over));
    // An empty file gives a value without bytes, which is different from the empty optional of a
    // refusal.
    ASSERT_TRUE(read(empty));
    EXPECT_TRUE(read(empty)->empty());
    EXPECT_FALSE(read(fifo)) << "a FIFO with no writer is refused at once";
    EXPECT_FALSE(read("/dev/zero")) << "a device is never read (it would never end)";
    EXPECT_FALSE(read(root));
    EXPECT_FALSE(read(root / "missing"));
    EXPECT_FALSE(platform::readRegularFile("", 10));
}

TEST_F(FileWriter, ReplacingKeepsThePermissionsAndLeavesNoTemporary) {
    const fs::path target = write("Pad.orv6", 10, 'o');
    // The new contents arrive in another file that takes the old one's place, so the mode has to
    // be carried over to it.
    fs::permissions(target, fs::perms(0640));
    ASSERT_TRUE(platform::writeFileAtomically(target.string(), {'n', 'e', 'w'}));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(names(), std::set<std::string>{"Pad.orv6"});

    const fs::path fresh = root / "Fresh.orv6";
    // Saving no bytes to a name that doesn't exist still creates the file.
    ASSERT_TRUE(platform::writeFileAtomically(fresh.string(), {}));
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(FileWriter, AChosenLinkIsWrittenThroughAndStaysALink) {
    const fs::path real = write("real.orv6", 3, 'o');
    const fs::path link = root / "link.orv6";
    fs::create_symlink(real, link);
    // Renaming a file onto the link would replace the link itself, so the link has to be followed
    // to its target first.
    ASSERT_TRUE(platform::writeFileAtomically(link.string(), {'n'}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(real), "n");
}

TEST_F(FileWriter, AFailedSaveKeepsTheOldFile) {
    const fs::path target = write("Kept.orv6", 100, 'o');
    const std::string old = contents(target);
    // Starts as true, so the check below passes only if the call really reported failure.
    bool saved2000 = true;
    {
        // The limit ends with this block, before the results are checked. The 2000 bytes go past
        // it partway through the save.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        saved2000 = platform::writeFileAtomically(target.string(), std::vector<uint8_t>(2000, 'n'));
    }
    EXPECT_FALSE(saved2000);
    EXPECT_EQ(contents(target), old);
    EXPECT_EQ(names(), std::set<std::string>{"Kept.orv6"}) << "the temporary file is removed";

    EXPECT_FALSE(platform::writeFileAtomically((root / "gone" / "New.orv6").string(), {'n'})) << "a folder that vanished";
    // A folder with the target's name can't be replaced by a file and has to be left alone.
    fs::create_directories(root / "Folder.orv6");
    EXPECT_FALSE(platform::writeFileAtomically((root / "Folder.orv6").string(), {'n'}));
    EXPECT_TRUE(fs::is_directory(root / "Folder.orv6"));
    EXPECT_FALSE(platform::writeFileAtomically("", {'n'}));
}

TEST_F(FileWriter, EveryStepIsCheckedAndAFailureKeepsTheOldFile) {
    const std::vector<uint8_t> fresh(5000, 'n');
    const std::string old = "the user's preset";
    struct Case {
        const char* name;
        Faults faults;
        bool targetExists;
        bool written;
        // Left unchecked where a write in place fails, since the old contents are already being
        // overwritten by then and what remains is not defined.
        const char* after;  // "new", "old", "none", or "" (not checked)
    } cases[] = {
        {"interrupted and short writes", {0, 3, 7}, true, true, "new"},
        {"a write fails", {0, 0, SIZE_MAX, ENOSPC}, true, false, "old"},
        {"the sync fails", {0, 0, SIZE_MAX, 0, EIO}, true, false, "old"},
        {"the close fails", {0, 0, SIZE_MAX, 0, 0, EIO}, true, false, "old"},
        {"the rename fails", {0, 0, SIZE_MAX, 0, 0, 0, EXDEV}, true, false, "old"},
        {"no new file in the folder: written in place", {EACCES, 1, 100}, true, true, "new"},
        {"no new file in the folder, and the write in place fails", {EACCES, 0, SIZE_MAX, ENOSPC}, true, false, ""},
        {"no new file in the folder, and no file to write in place", {EACCES}, false, false, "none"},
        {"a read-only file system", {EROFS}, true, false, "old"},
    };
    // EACCES and EROFS on the temporary file lead to different ends. After EACCES an existing
    // target is written in place, but a missing one is not created. After EROFS the save is given
    // up at once: the simulated fault would let a write in place succeed, so the "old" in that row
    // shows that none was tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = root / "Kept.orv6";
        // Each case starts from the same state; removing a file that isn't there is no error.
        fs::remove(target);
        if (c.targetExists) std::ofstream(target, std::ios::binary) << old;
        faults = c.faults;
        EXPECT_EQ(platform::writeFileAtomically(target.string(), fresh, faulty), c.written);
        const std::string after = c.after;
        if (after == "none") {
            EXPECT_FALSE(fs::exists(target));
        } else if (!after.empty()) {
            EXPECT_EQ(contents(target), after == "new" ? std::string(fresh.begin(), fresh.end()) : old);
        }
        // Lists the whole folder, so a leftover under any name is found.
        EXPECT_EQ(names(), c.targetExists ? std::set<std::string>{"Kept.orv6"} : std::set<std::string>{})
            << "a temporary file is left";
    }
}

// The temporary file's name stays within the file-name limit however long the target's is.
TEST_F(FileWriter, ATargetNameAtTheLimitIsWrittenToo) {
    // A name of 245 bytes leaves ten for anything added to it before 255 is reached, and one of
    // 255 leaves none.
    for (size_t length : {size_t(245), size_t(255)}) {
        SCOPED_TRACE(length);
        for (const auto& e : fs::directory_iterator(root)) fs::remove(e.path());
        const std::string name = std::string(length - 5, 'n') + ".orv6";
        const fs::path target = root / name;
        ASSERT_TRUE(platform::writeFileAtomically(target.string(), {'a', 'b'}));
        EXPECT_EQ(contents(target), "ab");
        // The first save creates the file and this one replaces it, so both ways are tried with
        // the long name.
        ASSERT_TRUE(platform::writeFileAtomically(target.string(), {'c'}));
        EXPECT_EQ(contents(target), "c");
        EXPECT_EQ(names(), std::set<std::string>{name});
    }
    // Cut where no character of several bytes is split.
    const std::string accented = [] {
        std::string s;
        while (s.size() < 250) s += "\xC3\xA9";
        return s;
    }();
    // The name is 125 characters of two bytes each, 250 in all, so a cut after an odd number of
    // bytes would fall inside a character.
    ASSERT_TRUE(platform::writeFileAtomically((root / accented).string(), {'e'}));
    EXPECT_EQ(contents(root / accented), "e");
}

}  // namespace
}  // namespace orvel6
