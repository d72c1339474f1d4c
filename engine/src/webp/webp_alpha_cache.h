// The alpha chunks of one shared picture, kept so that each is encoded once.
//
// Every lossy encode of a search that works on the search's shared picture
// (prepare_shared_picture) writes the same alpha plane into its file's "ALPH"
// chunk, and libwebp makes that chunk from the alpha plane, the alpha settings
// (quality 100, lossless compression, fast filter; the same for every encode of
// encode_webp) and the encode's method alone: the colour data, the quality and
// the size target play no part in it, and the alpha plays none in the colour
// data. With lossless alpha at the slowest methods that chunk costs more than
// the whole lossy colour encode of an icon. So the first encode at a method is
// made as usual and its alpha chunk kept here; every later encode at that method
// encodes the colour planes alone and gets the kept chunk put back in front of
// them, which gives the very file libwebp would have written.
//
// Threads: one cache may be used from the searching thread and the second-thread
// encode at once; a chunk, once kept, is never changed or dropped until the
// cache goes away.
#ifndef QV_WEBP_ALPHA_CACHE_H
#define QV_WEBP_ALPHA_CACHE_H

#include <webp/encode.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qv_engine.h"

class QVWebpAlphaCache {
  public:
    // shared: the search's shared picture; it must outlive the cache.
    explicit QVWebpAlphaCache(const WebPPicture* shared);
    QVWebpAlphaCache(const QVWebpAlphaCache&) = delete;
    QVWebpAlphaCache& operator=(const QVWebpAlphaCache&) = delete;

    // True when the picture's files carry an alpha chunk at all (some alpha
    // below 255); without one there is nothing to keep.
    bool has_alpha() const { return has_alpha_; }
    const WebPPicture* picture() const { return shared_; }

    // The kept alpha chunk payload of an encode at `method`, or null.
    const std::vector<uint8_t>* find(int method) const;

    // Keeps the alpha chunk of a file libwebp wrote at `method` from the shared
    // picture (RIFF header, VP8X, ALPH, VP8 in this order). A file of any other
    // layout is not kept.
    void keep(int method, const uint8_t* file, size_t size);

    // The file of an encode at `method`: `colour` is libwebp's file of the
    // colour planes alone ("RIFF", size, "WEBP", "VP8 " chunk), `alpha` the kept
    // chunk payload. Empty when the parts do not have that layout or the file
    // would be too large for a RIFF size.
    QVBuffer assemble(const std::vector<uint8_t>& alpha, const QVBuffer& colour) const;

  private:
    static constexpr int kMethods = 7;  // libwebp's methods 0 to 6
    const WebPPicture* shared_;
    bool has_alpha_;
    mutable std::mutex lock_;
    bool known_[kMethods] = {};
    std::vector<uint8_t> chunk_[kMethods];
};

#endif /* QV_WEBP_ALPHA_CACHE_H */
