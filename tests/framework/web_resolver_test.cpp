// The "orvel6" scheme's path resolver, tested directly: the web view normalises most hostile
// paths before they reach the scheme handler, so the handler's own checks are proven here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/web_resolver.h"

namespace {

namespace fs = std::filesystem;

// Every test gets a fresh tree: the served folder "web", with a file and a folder beside it that
// must stay out of reach.
struct WebResolver : ::testing::Test {
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; a tree left under
        // the same id is removed first.
        base = fs::temp_directory_path() / ("orvel6-resolver-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(root() / "js");
        // "webby" starts with "web", so a check that compares bare text prefixes, without a
        // separator, would wrongly accept its files.
        fs::create_directories(base / "webby");
        std::ofstream(root() / "index.html") << "<p>";
        std::ofstream(root() / "js" / "page.js") << "1";
        std::ofstream(root() / "a b.css") << "";
        std::ofstream(base / "secret.txt") << "outside";
        std::ofstream(base / "webby" / "x.txt") << "sibling with the same prefix";
        // The first two links lead out of the served folder. The third stays inside, and its
        // relative target is resolved from the folder that holds the link.
        fs::create_symlink(base / "secret.txt", root() / "out.txt");
        fs::create_symlink(base / "webby", root() / "sib");
        fs::create_symlink("js/page.js", root() / "alias.js");
    }
    void TearDown() override { fs::remove_all(base); }
    fs::path root() const { return base / "web"; }
    // Expected paths are made canonical because the results have their links resolved: "/alias.js"
    // must come back as js/page.js. The file has to exist, or canonical throws.
    fs::path real(const fs::path& p) const { return fs::canonical(p); }

    fs::path base;
};

TEST_F(WebResolver, ServesFilesOfTheFolderWithDecodedPaths) {
    struct Case {
        const char* path;
        fs::path expected;
    };
    // An empty path and "/" both mean index.html. In the escapes %6A is "j", %2E is "." and %20 is
    // a space; doubled slashes and "." segments collapse.
    for (const Case& c : {Case{"/index.html", "index.html"}, Case{"", "index.html"}, Case{"/", "index.html"},
                          Case{"/js/page.js", "js/page.js"}, Case{"/js//./page.js", "js/page.js"},
                          Case{"/%6As/page%2Ejs", "js/page.js"}, Case{"/a%20b.css", "a b.css"},
                          Case{"/alias.js", "js/page.js"}}) {
        auto got = iplug::ResolveWebPath(root().string(), c.path);
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(*got, real(root() / c.expected).string()) << c.path;
    }
}

TEST_F(WebResolver, RefusesEverythingOutsideTheFolderAndMalformedPaths) {
    // Climbing is tried plainly and with escaped dots and slashes, so the check has to hold for
    // the decoded path. The rest are links that lead out, a missing file, a folder, an encoded
    // zero byte and broken percent escapes.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/js/../../secret.txt",
                             "/..", "/out.txt", "/sib/x.txt", "/../webby/x.txt", "/missing.html", "/js",
                             "/index.html%00.png", "/index%2", "/index%zz.html", "/%"}) {
        EXPECT_FALSE(iplug::ResolveWebPath(root().string(), path)) << path;
    }
    // An empty folder name must not come to mean the current directory.
    EXPECT_FALSE(iplug::ResolveWebPath("", "/index.html"));
    EXPECT_FALSE(iplug::ResolveWebPath((base / "nowhere").string(), "/index.html"));
}

TEST(WebMimeType, ComesFromTheExtensionInAnyCase) {
    struct Case {
        const char* path;
        const char* type;
    };
    // Files with no extension or an unknown one get the general binary type.
    for (const Case& c : {Case{"/a/index.html", "text/html"}, Case{"x.JS", "text/javascript"}, Case{"s.css", "text/css"},
                          Case{"i.svg", "image/svg+xml"}, Case{"p.PNG", "image/png"}, Case{"d.json", "application/json"},
                          Case{"f.woff2", "font/woff2"}, Case{"noext", "application/octet-stream"},
                          Case{"x.exe", "application/octet-stream"}}) {
        EXPECT_EQ(iplug::MimeTypeForPath(c.path), c.type) << c.path;
    }
}

}  // namespace
