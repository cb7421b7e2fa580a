// Reading chosen files within their limit, replacing files safely, and gathering a folder's presets.
#include "app/page_files.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace orvel6 {
namespace {

namespace fs = std::filesystem;
using namespace pagefiles;

struct PageFiles : ::testing::Test {
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("orvel6-pagefiles-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        fs::permissions(root, fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path write(const std::string& relative, size_t size, char fill = 'p') {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
        return p;
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Files of the folder whose names do not start with the given ones (temporaries left behind).
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const auto& e : fs::directory_iterator(root)) all.insert(e.path().filename().string());
        return all;
    }
    fs::path root;
};

TEST_F(PageFiles, ReadsOnlyRegularFilesWithinTheLimitAndNeverWaits) {
    const fs::path exact = write("exact.bin", maxOpenedFileBytes);
    const fs::path over = write("over.bin", maxOpenedFileBytes + 1);
    const fs::path empty = write("empty.bin", 0);
    const fs::path fifo = root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = [](const fs::path& p) { return readRegularFile(p.string(), maxOpenedFileBytes); };

    auto got = read(exact);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), maxOpenedFileBytes);
    EXPECT_FALSE(read(over));
    ASSERT_TRUE(read(empty));
    EXPECT_TRUE(read(empty)->empty());
    EXPECT_FALSE(read(fifo)) << "a FIFO with no writer is refused at once";
    EXPECT_FALSE(read("/dev/zero")) << "a device is never read (it would never end)";
    EXPECT_FALSE(read(root));
    EXPECT_FALSE(read(root / "missing"));
    EXPECT_FALSE(readRegularFile("", 10));
}

TEST_F(PageFiles, ReplacingKeepsThePermissionsAndLeavesNoTemporary) {
    const fs::path target = write("Pad.orv6", 10, 'o');
    fs::permissions(target, fs::perms(0640));
    ASSERT_TRUE(replaceFile(target.string(), {'n', 'e', 'w'}));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(names(), std::set<std::string>{"Pad.orv6"});

    const fs::path fresh = root / "Fresh.orv6";
    ASSERT_TRUE(replaceFile(fresh.string(), {}));
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(PageFiles, AChosenLinkIsWrittenThroughAndStaysALink) {
    const fs::path real = write("real.orv6", 3, 'o');
    const fs::path link = root / "link.orv6";
    fs::create_symlink(real, link);
    ASSERT_TRUE(replaceFile(link.string(), {'n'}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(real), "n");
}

TEST_F(PageFiles, AFailedSaveKeepsTheOldFile) {
    const fs::path target = write("Kept.orv6", 100, 'o');
    const std::string old = contents(target);
    bool saved2000 = true;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        saved2000 = replaceFile(target.string(), std::vector<uint8_t>(2000, 'n'));
    }
    EXPECT_FALSE(saved2000);
    EXPECT_EQ(contents(target), old);
    EXPECT_EQ(names(), std::set<std::string>{"Kept.orv6"}) << "the temporary file is removed";

    EXPECT_FALSE(replaceFile((root / "gone" / "New.orv6").string(), {'n'})) << "a folder that vanished";
    fs::create_directories(root / "Folder.orv6");
    EXPECT_FALSE(replaceFile((root / "Folder.orv6").string(), {'n'}));
    EXPECT_TRUE(fs::is_directory(root / "Folder.orv6"));
    EXPECT_FALSE(replaceFile("", {'n'}));
}

TEST(PageFileNames, TheTextAfterTheLastSeparator) {
    EXPECT_EQ(fileNameOf("/home/u/Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("sub\\Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("dir/"), "");
}

TEST_F(PageFiles, FolderImportTakesPresetsOfEveryCaseWithinTheirSizes) {
    write("a.orv6", 10);
    write("B.ORV6", 20);
    write("c.orv6.bak", 10);
    write("empty.orv6", 0);
    write("big.orv6", maxFolderFileBytes + 1);
    write("exact.Orv6", maxFolderFileBytes);
    write("sub/d.orv6", 5);
    write("elsewhere/e.orv6", 5);
    fs::create_symlink(root / "a.orv6", root / "link.orv6");
    fs::create_directories(root / "linked");
    fs::create_symlink(root / "elsewhere", root / "linked" / "folder");

    FolderImport found = collectPresetFiles(root.string());
    std::set<std::string> paths;
    for (const auto& f : found.files) {
        paths.insert(f.path);
        EXPECT_EQ(f.name, fs::path(f.path).filename().string());
    }
    EXPECT_EQ(paths, (std::set<std::string>{"a.orv6", "B.ORV6", "exact.Orv6", "sub/d.orv6", "elsewhere/e.orv6",
                                            "link.orv6"}))
        << "links to folders are not followed";
    for (const auto& f : found.files) {
        if (f.path == "B.ORV6") {
            EXPECT_EQ(f.data, std::vector<uint8_t>(20, 'p'));
        }
    }
    EXPECT_EQ(found.leftOut, 0);
    EXPECT_TRUE(collectPresetFiles((root / "missing").string()).files.empty());
}

TEST_F(PageFiles, FolderImportStopsAtTheThousandthFile) {
    for (int i = 0; i < maxFolderFiles + 5; ++i) write("p" + std::to_string(i) + ".orv6", 1);
    EXPECT_EQ(collectPresetFiles(root.string()).files.size(), size_t(maxFolderFiles));
}

TEST_F(PageFiles, FolderImportLeavesOutWhatPassesTheTotalCap) {
    const int files = int(maxFolderTotalBytes / maxFolderFileBytes) + 6;
    for (int i = 0; i < files; ++i) write("p" + std::to_string(i) + ".orv6", maxFolderFileBytes);
    FolderImport found = collectPresetFiles(root.string());
    size_t total = 0;
    for (const auto& f : found.files) total += f.data.size();
    EXPECT_EQ(total, maxFolderTotalBytes);
    EXPECT_EQ(found.files.size(), size_t(files - 6));
    EXPECT_EQ(found.leftOut, 6);
}

TEST_F(PageFiles, FolderImportSkipsFoldersItMayNotRead) {
    write("open/a.orv6", 3);
    write("closed/b.orv6", 3);
    fs::permissions(root / "open", fs::perms(0755));
    fs::permissions(root / "closed", fs::perms(0700));
    // Root reads everything: the walk runs in a child that has given up its rights.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string result;
        for (const auto& f : collectPresetFiles(root.string()).files) result += f.path + "\n";
        if (::write(pipeFds[1], result.data(), result.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "open/a.orv6\n");
}

}  // namespace
}  // namespace orvel6
