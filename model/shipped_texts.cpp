/*
 * Hands out views of byte arrays linked into the program, without copying, so the texts stay valid
 * for the whole run.
 */
#include "model/shipped_texts.h"

#include <cstddef>

// Defined by the build from the files under data/ (cmake/EmbedText.cmake).
namespace orvel6::embedded {
// The arrays are declared without a bound, so sizeof cannot give their length here and each is
// paired with its own size constant.
extern const unsigned char configuratorChangelogText[];
extern const std::size_t configuratorChangelogTextSize;
extern const unsigned char firmwareChangelogText[];
extern const std::size_t firmwareChangelogTextSize;
extern const unsigned char firmwareListText[];
extern const std::size_t firmwareListTextSize;
}  // namespace orvel6::embedded

namespace {

// The view carries the length, so a caller has to pass size() along with data() and not treat the
// bytes as a C string.
std::string_view asText(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::string_view configuratorChangelog() {
    using namespace orvel6::embedded;
    return asText(configuratorChangelogText, configuratorChangelogTextSize);
}

std::string_view firmwareChangelogShipped() {
    using namespace orvel6::embedded;
    return asText(firmwareChangelogText, firmwareChangelogTextSize);
}

std::string_view firmwareListShipped() {
    using namespace orvel6::embedded;
    return asText(firmwareListText, firmwareListTextSize);
}

namespace orvel6 {

std::string_view configuratorVersion() {
    return ORVEL6_VERSION;
}

}  // namespace orvel6
