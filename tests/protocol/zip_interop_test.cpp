// Our archives against other ZIP programs, both ways, with fixtures made as the test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/zip.h"

namespace orvel6::zip {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test a folder of its own, where fixtures are written, outside programs run and
// results are read back. The folder is removed with everything in it after the test.
class ZipInterop : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvel6-zip-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string. dir_ is set only once
        // that worked; TearDown also runs after a failed SetUp and must not be handed the
        // unexpanded pattern.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    void writeFile(const std::string& name, const std::vector<uint8_t>& data) const {
        fs::create_directories(path(name).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a command can read it.
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                          std::streamsize(data.size()));
    }
    std::vector<uint8_t> readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        // A file that could not be opened reads as empty.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs a command in the fixture folder; its exit status.
    int run(const std::string& command) const {
        // With && the command does not run elsewhere when cd fails, and the quotes keep a path
        // with spaces whole. Callers compare the result with 0 only.
        return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
    }

    fs::path dir_;
};

// The archive reads as exactly these members, in this order.
void expectMembers(const std::vector<uint8_t>& archive, const std::vector<Entry>& expected) {
    std::string error;
    auto entries = read(archive, error);
    ASSERT_TRUE(entries) << error;
    // Must stop here on a mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(entries->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].data, expected[i].data) << expected[i].name;
    }
}

std::vector<uint8_t> compressible(size_t size) {
    std::vector<uint8_t> out(size);
    // The phrase has 12 characters, so the index never reaches the terminating zero. Its
    // repetition makes deflate worthwhile for the other programs.
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t("preset data "[i % 12]);
    return out;
}

std::vector<uint8_t> incompressible(size_t size) {
    std::vector<uint8_t> out(size);
    uint32_t x = 12345;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // fixed start value gives the same bytes on every run.
    for (auto& b : out) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

TEST_F(ZipInterop, OurArchivesPassUnzipAndPythonZipfile) {
    // The name outside ASCII comes back intact only if the header marks it as UTF-8; zipfile
    // otherwise decodes names as code page 437.
    const std::vector<Entry> entries = {
        {"settings.txt", bytesOf("channel=1\n")}, {"1.1.1 Präset ✓.orv6", incompressible(3000)}, {"empty", {}}};
    writeFile("ours.zip", write(entries, 0x5A21, 0x6B5A));
    EXPECT_EQ(run("unzip -tqq ours.zip"), 0);

    // zipfile checks every CRC in testzip() and lists what it found.
    writeFile("list.py", bytesOf("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "with open(sys.argv[2], 'w', encoding='utf-8') as out:\n"
                                 "    for i in z.infolist():\n"
                                 "        out.write('%s %d %d\\n' % (i.filename, i.file_size, i.compress_type))\n"));
    ASSERT_EQ(run("python3 list.py ours.zip list.txt"), 0);
    std::string expected;
    // The trailing 0 is zipfile's number for a stored member, so this also fixes that the writer
    // does not compress.
    for (const Entry& e : entries) expected += e.name + " " + std::to_string(e.data.size()) + " 0\n";
    const std::vector<uint8_t> listed = readFile("list.txt");
    EXPECT_EQ(std::string(listed.begin(), listed.end()), expected);
}

TEST_F(ZipInterop, ReadsArchivesMadeByPythonZipfile) {
    const std::vector<uint8_t> notes = bytesOf("stored as it is"), preset = compressible(20000);
    writeFile("notes.txt", notes);
    writeFile("preset.bin", preset);
    writeFile("make.py", bytesOf("import zipfile\n"
                                 "with zipfile.ZipFile('python.zip', 'w') as z:\n"
                                 "    z.write('notes.txt', 'notes.txt', zipfile.ZIP_STORED)\n"
                                 "    z.writestr(zipfile.ZipInfo('presets/'), b'')\n"
                                 "    z.write('preset.bin', 'presets/1.1.1.orv6', zipfile.ZIP_DEFLATED)\n"
                                 "    z.comment = b'made for the test'\n"));
    ASSERT_EQ(run("python3 make.py"), 0);
    // Two members, not three: the folder entry presets/ is left out by the reader. The comment
    // moves the end record away from the last 22 bytes, so it has to be searched for.
    expectMembers(readFile("python.zip"), {{"notes.txt", notes}, {"presets/1.1.1.orv6", preset}});
}

TEST_F(ZipInterop, ReadsArchivesMadeByZip) {
    const std::vector<uint8_t> inner = compressible(30000), plain = bytesOf("kept stored");
    writeFile("folder/inner.bin", inner);
    writeFile("plain.txt", plain);
    // zip -r also adds an entry for the folder itself, which must not show up among the members.
    // -0 stores plain.txt, and -z takes the comment from standard input.
    ASSERT_EQ(run("zip -q -r made.zip folder && zip -q -0 made.zip plain.txt && "
                  "echo 'a comment' | zip -q -z made.zip"),
              0);
    expectMembers(readFile("made.zip"), {{"folder/inner.bin", inner}, {"plain.txt", plain}});
}

}  // namespace
}  // namespace orvel6::zip
