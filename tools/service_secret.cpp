// Makes the service page's salt and expected digest for a password the maintainer chooses, and
// prints them as the two CMake settings that build them in. The password is read from standard
// input (never from the command line, where other users could see it), without echo on a
// terminal, and is not printed.
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "protocol/admin.h"
#include "protocol/pbkdf2.h"

namespace {

using orvel6::admin::Salt;

bool randomSalt(Salt& salt) {
    return getrandom(salt.data(), salt.size(), 0) == ssize_t(salt.size());
}

// One line of standard input; on a terminal with echo switched off while it is typed.
bool readPassword(const char* prompt, std::string& password) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool ok = bool(std::getline(std::cin, password));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    return ok;
}

void clear(std::string& secret) {
    orvel6::sha256::wipe(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: orvel6-service-secret < password-file\n"
                     "Reads the service password from standard input and prints the CMake settings\n"
                     "-DORVEL6_SERVICE_SALT=... -DORVEL6_SERVICE_DIGEST=... for it.\n");
        return 2;
    }
    std::string password, again;
    if (!readPassword("Service password: ", password) || password.empty()) {
        std::fprintf(stderr, "orvel6-service-secret: no password given\n");
        return 1;
    }
    if (isatty(STDIN_FILENO) != 0) {
        const bool same = readPassword("Again: ", again) && again == password;
        clear(again);
        if (!same) {
            clear(password);
            std::fprintf(stderr, "orvel6-service-secret: the two passwords differ\n");
            return 1;
        }
    }
    Salt salt;
    if (!randomSalt(salt)) {
        clear(password);
        std::fprintf(stderr, "orvel6-service-secret: no random bytes for the salt\n");
        return 1;
    }
    orvel6::sha256::Digest digest =
        orvel6::sha256::pbkdf2(password, salt.data(), salt.size(), orvel6::admin::iterations);
    clear(password);
    std::printf("-DORVEL6_SERVICE_SALT=%s -DORVEL6_SERVICE_DIGEST=%s\n",
                orvel6::sha256::hex(salt.data(), salt.size()).c_str(), orvel6::sha256::hex(digest).c_str());
    return 0;
}
