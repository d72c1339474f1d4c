/*
 * Reads a strict three-part version into numbers and rebuilds its label from them, so ordering
 * works on values rather than text.
 */
#include "ReleaseVersion.h"

namespace quorvane {

namespace {

constexpr int kMaxDigits = 6;
constexpr int kParts = 3;

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    std::vector<std::int64_t> parts;
    std::size_t i = 0;
    for (int p = 0; p < kParts; ++p) {
        if (p > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        std::int64_t value = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Counting before the multiplication keeps the value at 999999 or less, so it cannot
            // overflow.
            if (++digits > kMaxDigits) return std::nullopt;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (digits == 0) return std::nullopt;
        parts.push_back(value);
    }
    if (i != text.size()) return std::nullopt;
    // Built from the parsed numbers, so "v01.2.030" and "1.2.30" get the same label and compare
    // equal.
    std::string label =
        std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
    return ReleaseVersion(std::move(label), std::move(parts));
}

std::optional<ReleaseVersion> ReleaseVersion::parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool operator<(const ReleaseVersion& a, const ReleaseVersion& b) {
    const std::size_t n = std::min(a.parts_.size(), b.parts_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Numeric comparison puts 1.10.0 above 1.9.9, which comparing text would not.
        if (a.parts_[i] != b.parts_[i]) return a.parts_[i] < b.parts_[i];
    }
    return a.parts_.size() < b.parts_.size();
}

}  // namespace quorvane
