// Turns the path of an "orvel6" address into a file of the web folder, and names its type.
#pragma once

#include <optional>
#include <string>

namespace iplug {

// The real path of the file that the (still percent-encoded) address path names inside `root`,
// or nothing: a malformed escape, an encoded NUL, a ".." segment, a path that is not a regular
// file, or one whose real path (links followed) lies outside the root's real path. An empty path
// names "index.html".
std::optional<std::string> ResolveWebPath(const std::string& root, const std::string& encodedPath);

// The content type for a file name, from its extension (any case); binary data when unknown.
std::string MimeTypeForPath(const std::string& path);

}  // namespace iplug
