// SHA-256 (FIPS 180-4). HMAC and PBKDF2 built on it are in hmac.h and pbkdf2.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel6::sha256 {

using Digest = std::array<uint8_t, 32>;
using State = std::array<uint32_t, 8>;

inline constexpr size_t blockBytes = 64;

// Incremental hashing over a 64-byte block buffer with a 64-bit byte count.
class Context {
public:
    Context();
    // Continues from a state that has already absorbed `bytesSoFar` bytes (a whole number of blocks).
    Context(const State& state, uint64_t bytesSoFar);
    ~Context();
    Context(const Context&) = default;
    Context& operator=(const Context&) = default;

    void update(const uint8_t* data, size_t length);
    Digest finish();

private:
    State state_;
    std::array<uint8_t, blockBytes> buffer_{};
    size_t buffered_ = 0;
    uint64_t bytes_ = 0;
};

Digest hash(const uint8_t* data, size_t length);

// 64 lower-case hexadecimal digits, most significant digit of each byte first.
std::string hex(const Digest& digest);
std::string hex(const uint8_t* data, size_t length);

// Overwrites memory holding key material in a way the compiler may not drop.
void wipe(void* data, size_t length);

// The compression function either runs portable code or the processor's SHA extensions.
// The faster one available is chosen on first use; tests switch between them to check both.
enum class Engine { portable, cpuExtensions };
bool cpuExtensionsAvailable();
Engine activeEngine();
// False (and nothing changes) when the processor lacks the extensions.
bool useEngine(Engine engine);

}  // namespace orvel6::sha256
