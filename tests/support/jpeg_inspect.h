// Reading JPEG output back in tests: header facts and decoded RGBA pixels.
#ifndef QV_TEST_JPEG_INSPECT_H
#define QV_TEST_JPEG_INSPECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct JpegFacts {
    bool ok = false;  // false: the library refused the data
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    bool progressive = false;
    int h_samp = 0;  // sampling factors of the first component
    int v_samp = 0;
    std::vector<uint8_t> rgba;  // decoded, 4 bytes a pixel
};

// Header facts and pixels of a JPEG; library messages are swallowed.
JpegFacts inspect_jpeg(const uint8_t* data, size_t size);
inline JpegFacts inspect_jpeg(const std::vector<uint8_t>& b) {
    return inspect_jpeg(b.data(), b.size());
}

// Start and end of a capture of file descriptor 2 into a temporary file; the end
// returns what was written. Use captured_stderr.
std::string begin_stderr_capture();
std::string end_stderr_capture(const std::string& token);

// Runs fn with file descriptor 2 redirected and returns what was written there.
template <class Fn>
std::string captured_stderr(Fn&& fn) {
    std::string token = begin_stderr_capture();
    fn();
    return end_stderr_capture(token);
}

}  // namespace qvtest

#endif
