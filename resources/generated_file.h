// Writing the files the build-time generators make: through a temporary file renamed over the
// target, so that an interrupted build leaves no half-written file behind.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

inline bool writeGeneratedFile(const std::string& path, const void* data, size_t size) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
