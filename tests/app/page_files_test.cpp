// Plain file names, and gathering a folder's presets.
#include "app/page_files.h"
#include "support/temp_folder.h"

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

using PageFiles = TempFolderTest;

// Both kinds of slash separate, on every platform. A path that ends in one has an empty name.
TEST(PageFileNames, TheTextAfterTheLastSeparator) {
    EXPECT_EQ(fileNameOf("/home/u/Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("sub\\Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("Pad.orv6"), "Pad.orv6");
    EXPECT_EQ(fileNameOf("dir/"), "");
}

// What the page suggests reaches the save chooser as a plain name only.
TEST(PageFileNames, SuggestedNamesArePlainNames) {
    // Folders are cut off at either kind of slash, and control characters such as the line break
    // and the tab are removed. ".." and a path ending in a separator leave an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"ORVEL 6 backup 2026-12-19.orv6-backup", "ORVEL 6 backup 2026-12-19.orv6-backup"},
        {"../../.config/autostart/x.orv6-backup", "x.orv6-backup"},
        {"C:\\Users\\x.orv6", "x.orv6"},
        {"line\nbreak\t.orv6", "linebreak.orv6"},
        {"..", ""},
        {"folder/", ""},
    };
    for (const auto& [suggested, plain] : cases) EXPECT_EQ(plainFileName(suggested), plain) << suggested;
}

TEST_F(PageFiles, FolderImportTakesPresetsOfEveryCaseWithinTheirSizes) {
    write("a.orv6", 10);
    write("B.ORV6", 20);
    write("c.orv6.bak", 10);
    write("empty.orv6", 0);
    // One byte over the cap is left out while the exact size below is taken, so the limit is
    // inclusive.
    write("big.orv6", maxFolderFileBytes + 1);
    write("exact.Orv6", maxFolderFileBytes);
    write("sub/d.orv6", 5);
    write("elsewhere/e.orv6", 5);
    fs::create_symlink(root / "a.orv6", root / "link.orv6");
    fs::create_directories(root / "linked");
    // Were this link followed, e.orv6 would also turn up as "linked/folder/e.orv6". A link to a
    // file, like link.orv6 above, is read and listed under the link's own name.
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
    // Files skipped for their ending, for being empty or for their own size are not counted here.
    EXPECT_EQ(found.leftOut, 0);
    EXPECT_TRUE(collectPresetFiles((root / "missing").string()).files.empty());
}

TEST_F(PageFiles, FolderImportStopsAtTheThousandthFile) {
    for (int i = 0; i < maxFolderFiles + 5; ++i) write("p" + std::to_string(i) + ".orv6", 1);
    // Only the number is checked, since which files are taken depends on the order in which the
    // folder is walked.
    EXPECT_EQ(collectPresetFiles(root.string()).files.size(), size_t(maxFolderFiles));
}

TEST_F(PageFiles, FolderImportLeavesOutWhatPassesTheTotalCap) {
    // The division gives the number of full-size files that fill the total cap exactly, so the six
    // extra ones must be turned away and counted in leftOut.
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
    // After the child changes its user, "open" is still readable through the rights for others,
    // while 0700 shuts it out of "closed".
    fs::permissions(root / "open", fs::perms(0755));
    fs::permissions(root / "closed", fs::perms(0700));
    // Root reads everything: the walk runs in a child that has given up its rights.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // The group goes first, because a process that has given up root may no longer change it.
        // Without root at the start the child exits with 2 and the test fails.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string result;
        for (const auto& f : collectPresetFiles(root.string()).files) result += f.path + "\n";
        if (::write(pipeFds[1], result.data(), result.size()) < 0) _exit(3);
        // _exit ends the child without running the destructors and exit handlers it copied from
        // the test program, which belong to the parent.
        _exit(0);
    }
    // The parent's copy of the write end has to be closed, or the read loop below would never see
    // the end of the data.
    close(pipeFds[1]);
    std::string got;
    char buffer[256];
    // The pipe is emptied before waitpid: a child blocked on a full pipe would never exit.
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
