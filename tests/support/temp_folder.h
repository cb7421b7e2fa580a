// A fresh folder for each test of file work, removed afterwards, with small helpers to fill
// and read it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace orvel6 {

struct TempFolderTest : ::testing::Test {
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("orvel6-files-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::filesystem::permissions(root, std::filesystem::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path write(const std::string& relative, size_t size, char fill = 'p') {
        std::filesystem::path p = root / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
        return p;
    }
    static std::string contents(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names directly in the folder (temporaries left behind show here).
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(root)) all.insert(e.path().filename().string());
        return all;
    }
    std::filesystem::path root;
};

}  // namespace orvel6
