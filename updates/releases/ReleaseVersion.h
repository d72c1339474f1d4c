// A release version: three decimal numbers of 1 to 6 digits, "1.3.20". Made only
// by the strict parse below; ordered by its numbers, most significant first.
#ifndef QUORVANE_RELEASE_VERSION_H
#define QUORVANE_RELEASE_VERSION_H

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class ReleaseVersion {
  public:
    // One leading "v" or "V" is dropped; the rest must be exactly N.N.N, each N
    // 1 to 6 ASCII digits (leading zeros allowed), and nothing else: no blanks,
    // no suffix, no second letter. Never throws.
    static std::optional<ReleaseVersion> parse(std::string_view text);
    static std::optional<ReleaseVersion> parse(const QString& text);
    static std::optional<ReleaseVersion> parse(const char* text) { return parse(std::string_view(text)); }
    static std::optional<ReleaseVersion> parse(const std::string& text) {
        return parse(std::string_view(text));
    }

    // The numbers without leading zeros joined by "." ("1.2.30").
    const std::string& label() const { return label_; }
    // The three numbers, each 0 to 999999.
    const std::vector<std::int64_t>& parts() const { return parts_; }

    // Equal when label and parts are equal.
    friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) {
        return a.label_ == b.label_ && a.parts_ == b.parts_;
    }
    // Decided by parts alone: the first differing number; a shorter list that
    // runs out first is smaller.
    friend bool operator<(const ReleaseVersion& a, const ReleaseVersion& b);
    friend bool operator>(const ReleaseVersion& a, const ReleaseVersion& b) { return b < a; }
    friend bool operator<=(const ReleaseVersion& a, const ReleaseVersion& b) { return !(b < a); }
    friend bool operator>=(const ReleaseVersion& a, const ReleaseVersion& b) { return !(a < b); }

  private:
    ReleaseVersion(std::string label, std::vector<std::int64_t> parts)
        : label_(std::move(label)), parts_(std::move(parts)) {}
    std::string label_;
    std::vector<std::int64_t> parts_;
};

}  // namespace quorvane

#endif
