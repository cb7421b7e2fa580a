/*
 * Maps a URL path to a regular file under a root folder, and a file name to its MIME type. The
 * path is decoded first, then split into segments, then resolved on disk and compared with the
 * real root. A failure at any step gives no path.
 */
#include "framework/web_resolver.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace iplug {

namespace {

namespace fs = std::filesystem;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end is refused, while "%2F" gives 2 * 16 + 15
            // = 47, a slash.
            if (i + 2 >= in.size()) return std::nullopt;
            int hi = hexValue(in[i + 1]);
            int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        }
        // A zero byte, plain or as "%00", would cut the name short in system calls.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// Relative path of plain segments; nothing when a segment is "..".
std::optional<fs::path> relativeOf(const std::string& decoded) {
    fs::path rel;
    size_t start = 0;
    // Empty and "." segments are dropped, so "/a//./b/" becomes "a/b", and "/" leaves nothing and
    // gets the index page. As the text is already decoded, "%2e%2e" is caught as "..".
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string segment = decoded.substr(start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") rel /= segment;
        start = end + 1;
    }
    if (rel.empty()) rel = "index.html";
    return rel;
}

// Compares whole path components: with the root "/srv/web", "/srv/web/a.js" is inside, but
// "/srv/web2/a.js" and the root itself are not.
bool inside(const fs::path& root, const fs::path& candidate) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return r == root.end() && c != candidate.end();
}

}  // namespace

std::optional<std::string> ResolveWebPath(const std::string& root, const std::string& encodedPath) {
    if (root.empty()) return std::nullopt;
    std::optional<std::string> decoded = percentDecode(encodedPath);
    if (!decoded) return std::nullopt;
    std::optional<fs::path> rel = relativeOf(*decoded);
    if (!rel) return std::nullopt;
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // Resolves symbolic links and fails when the file does not exist. A link that leads out of the
    // root is thus refused by the check below.
    fs::path real = fs::canonical(realRoot / *rel, ec);
    if (ec || !inside(realRoot, real)) return std::nullopt;
    if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
    return real.string();
}

std::string MimeTypeForPath(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
        {".svg", "image/svg+xml"},    {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
        {".ico", "image/x-icon"},     {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},         {".otf", "font/otf"},          {".txt", "text/plain"},
        {".md", "text/plain"},        {".wasm", "application/wasm"},
    };
    // Only the last extension counts, in any case: "app.min.JS" is looked up as ".js".
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [e, type] : types) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

}  // namespace iplug
