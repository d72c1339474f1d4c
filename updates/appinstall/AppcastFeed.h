// The update feed of an application release ("appcast.xml"): an RSS 2.0
// document whose items announce releases, read here into plain fields. Nothing
// of an item is believed yet: AppRelease::verify proves an item's signature.
//
// An item, with the feed's own namespace (AppcastFeed::namespaceURI) bound to
// any prefix:
//
//   <item>
//     <title>Torvik 1.3.21</title>
//     <description>release notes, plain text</description>
//     <torvik:version>1.3.21</torvik:version>
//     <enclosure url="https://…/Torvik-1.3.21-Linux.zip" length="31457280"
//                type="application/zip"
//                torvik:sha256="64 lower-case hexadecimal digits"
//                torvik:signature="128 hexadecimal digits"/>
//   </item>
//
// The document is at most 64 KiB of UTF-8. A document type declaration, an
// entity reference other than the five predefined ones and character
// references, and anything that is not well-formed make the whole feed
// unreadable; an item that lacks a field, names one twice or has an unusable
// length is left out, and the other items stand.
#ifndef QUORVANE_APPCAST_FEED_H
#define QUORVANE_APPCAST_FEED_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

struct AppcastItem {
    std::string version;      // <torvik:version>, as written
    std::string notes;        // <description>, plain text (may be empty)
    std::string url;          // enclosure url, as written
    std::int64_t length = 0;  // enclosure length, 1 or more
    std::string sha256;       // enclosure torvik:sha256, as written
    std::string signature;    // enclosure torvik:signature, as written

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// The feed could not be read at all.
class AppcastError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AppcastFeed {
  public:
    static constexpr std::size_t maximumBytes = 65536;
    static constexpr const char* namespaceURI = "urn:torvik:appcast:1";
    // The longest text of one field; a longer one leaves its item out.
    static constexpr std::size_t maximumFieldBytes = 16384;

    // The items in document order; throws AppcastError when the feed is too
    // long, not well-formed, not UTF-8, declares a document type or uses an
    // entity of its own, or is no RSS document with a channel.
    static std::vector<AppcastItem> parse(const std::vector<std::uint8_t>& bytes);
};

}  // namespace quorvane

#endif
