/*
 * Turns command-line text into an int without overflowing on the way, and checks a resolution and
 * quality against three fixed pairs.
 */
#include "arguments.h"

#include <climits>

namespace pdfopt {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<int> parseDecimalArgument(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a negative number so INT_MIN fits.
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 - (*p - '0');
        // Checking after each digit keeps the next multiplication far inside long long.
        // "2147483648" passes here as -2147483648, then fails the positive check below unless a
        // minus sign came first.
        if (value < static_cast<long long>(INT_MIN)) return std::nullopt;
    }
    if (!negative) {
        if (-value > static_cast<long long>(INT_MAX)) return std::nullopt;
        return static_cast<int>(-value);
    }
    return static_cast<int>(value);
}

bool isAcceptedPair(int dpi, int quality) {
    return (dpi == 300 && quality == 65) || (dpi == 144 && quality == 75) || (dpi == 72 && quality == 50);
}

}  // namespace pdfopt
