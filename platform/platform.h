// The few operations that need the operating system's own facilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

using PathDone = std::function<void(const std::string& path)>;
using FetchDone = std::function<void(bool ok, std::vector<uint8_t> body, std::string error)>;

// Dialogs start in the user's Documents folder and return at once; the completion runs later on
// the main thread, exactly once, with the chosen path or the empty text (cancelled, or no dialog
// could be shown).
void chooseFile(const std::string& message, const std::vector<std::string>& extensions, PathDone done);
void chooseFolder(const std::string& message, PathDone done);
void chooseSaveFile(const std::string& message, const std::string& suggestedName,
                    const std::string& extension, PathDone done);

// Open in the user's default application; never blocks, never builds a command line.
void openUrl(const std::string& address);
void openFile(const std::string& path);

// A download's bounds: a body larger than maxBytes, or one lasting longer than timeoutMs in all,
// ends as a failure.
struct FetchBounds {
    size_t maxBytes = 0;
    long timeoutMs = 0;
};

// Downloads the address on a worker thread. The completion runs exactly once: on the worker, or
// before fetch returns for an address that does not parse. The returned function (any thread)
// ends the transfer early; the completion then still runs, reporting it stopped.
std::function<void()> fetch(const std::string& address, const FetchBounds& bounds, FetchDone done);

// The whole file, when `path` names a regular file of at most `limit` bytes; never waits on a
// FIFO or a device, and never reads more than the limit and one byte. Empty when the file is
// not regular, cannot be opened or read, or is too large; an empty file gives an empty vector.
// Any thread.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit);

// The system calls the writer makes, replaceable so that tests can make each of them fail.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
const FileCalls& systemFileCalls();

// Replaces the file at `path` with `bytes`, never leaving it half written: a temporary file
// beside it with an unpredictable name (created exclusively, never through a link) is written
// in full, synced, given the old file's permissions, closed and renamed over it. A chosen link
// is written through. When the folder cannot take a temporary file but the file itself is
// writable, it is written in place, every step checked. True only when every step succeeded;
// otherwise no temporary file is left and, unless it was written in place, whatever was at
// `path` is as it was. Any thread.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         const FileCalls& calls = systemFileCalls());

// One entry of the system log, prefixed "ORVEL 6 Configurator: "; any thread.
void log(const std::string& text);

// Height of the primary monitor's work area; 900 when there is no monitor. Main thread.
int screenHeight();

// The variable's value, empty when unset; any thread.
std::string environment(const std::string& name);

}  // namespace platform
