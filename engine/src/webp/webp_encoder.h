// The WebP encoder: every WebP file the engine produces is made by encode_webp,
// and every lossy WebP candidate is judged by accept_webp_candidate.
//
// encode_webp drives libwebp's advanced interface with one fixed configuration
// (see webp_encoder_config), collects the file in memory and can be aborted from
// another thread through a cancel byte. A search prepares one shared picture
// (prepare_shared_picture): the image converted once to YUV 4:2:0 with the sharp
// (iterative) conversion; every encode of that search then works on a view of it
// and copies no pixels. The small thread machinery that the WebP searches and the
// parallel PNG jobs share lives here too: thread_trampoline and the second-thread
// quality-75 encode.
//
// Threads: encode_webp keeps no state and may run on several threads at once,
// also on one shared picture (each encode reads it through its own view and never
// writes it). Each encode lets libwebp run one worker thread of its own
// (thread_level 1), which libwebp joins before WebPEncode returns.
#ifndef QV_WEBP_ENCODER_H
#define QV_WEBP_ENCODER_H

#include <pthread.h>
#include <webp/encode.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "metric.h"
#include "qv_engine.h"

class QVWebpAlphaCache;

/* ---- Limits -------------------------------------------------------------- */

/* Largest side libwebp can encode (WEBP_MAX_DIMENSION). */
constexpr uint32_t kWebpMaxSide = 16383;
/* Quality of the default preset the configuration starts from. */
constexpr float kWebpPresetQuality = 75.0f;

/* Acceptance limits the WebP searches judge their candidates with
   (max_rgb_rmse / max_luma_rmse / max_lost_edge_pct), never in semi-transparent
   mode unless the search says otherwise. */
/* Target-size candidates, the raised candidate and the upward ladder. */
constexpr QVAcceptLimits kWebpTargetLimits = {10, 6.0, 12};
/* The descending ladder and the alpha-level variant (semi-transparent mode). */
constexpr QVAcceptLimits kWebpLadderLimits = {14, 8.5, 12};
/* The lossy candidates of the lossless mode. */
constexpr QVAcceptLimits kWebpLosslessLimits = {6, 4.0, 5};

/* ---- Encoding ------------------------------------------------------------ */

/* The cancel byte of an encode: 0 while the work may go on; the owning thread
   stores 1 to abort it. Read by libwebp's progress calls on the encoding thread. */
using QVCancelByte = std::atomic<uint8_t>;

/*
 * The encoder configuration of one encode: the default preset at quality 75,
 * then exactly these fields changed (every other field keeps the preset's value):
 *   lossless          the argument
 *   quality           the argument (lossy: 0..100 quality; lossless: effort)
 *   method            6 when slower or a target size is given, else 5
 *   target_size       the argument (0 = none)
 *   sns_strength      0    } only when a target size is given
 *   filter_strength   18   }
 *   filter_sharpness  3    }
 *   pass              5 with a target size, else 1
 *   alpha_quality     100
 *   thread_level      1
 *   exact             1 with a shared picture (its transparent areas were
 *                     flattened once when it was prepared), else 0
 *   use_sharp_yuv     1
 * False when libwebp refuses the preset or the finished configuration.
 */
bool webp_encoder_config(WebPConfig* config, bool lossless, int target_size, bool slower, bool shared_picture,
                         float quality);

/*
 * One encode of the whole image.
 *
 * image        straight RGBA; never changed. Used for its pixels only when
 *              there is no shared picture (its size must then be the picture's).
 * lossless     lossless instead of lossy.
 * target_size  bytes the library aims at; 0 = none.
 * cancel       null, or a byte another thread may set to 1 to abort the encode
 *              at libwebp's next progress report (then the result is empty).
 * slower       libwebp's slowest method (6).
 * shared       null, or the search's shared picture (prepare_shared_picture);
 *              only read.
 * quality      lossy quality 0..100, or the lossless effort.
 * alpha_cache  null, or the alpha chunks of `shared` (webp_alpha_cache.h): a
 *              lossy encode of it then makes its alpha chunk only when none is
 *              kept for its method yet, and keeps it. The file is the same.
 *
 * Every failure (configuration, import, a side above 16,383, out of memory,
 * an abort) gives an empty result; nothing is printed.
 */
QVBuffer encode_webp(const QVImage* image, bool lossless, int target_size, const QVCancelByte* cancel,
                     bool slower, const WebPPicture* shared, float quality,
                     QVWebpAlphaCache* alpha_cache = nullptr);

/* The progress hook installed when a cancel byte is given (user_data = the
   byte): 1 (go on) while the byte is 0, 0 (abort) once it is set. */
int webp_cancel_hook(int percent, const WebPPicture* picture);

/* The writer hook: appends the bytes to the QVBuffer named by the picture's
   custom_ptr with one reallocation. Returns 0 and leaves the buffer as it was
   when memory runs out, which stops the encode. */
int webp_memory_writer(const uint8_t* data, size_t data_size, const WebPPicture* picture);

/*
 * Prepares a search's shared picture: ARGB import of the image's rows, converted
 * in place to YUV 4:2:0 with alpha by the sharp conversion, fully transparent
 * areas flattened. True when *picture holds it; the owner releases it with
 * WebPPictureFree after the last encode that uses it. False when the picture
 * could not be made (the picture is then released, and the search goes on
 * without one).
 */
bool prepare_shared_picture(const QVImage* image, WebPPicture* picture);

/* ---- Judging ------------------------------------------------------------- */

/* Decodes a candidate and judges it against the image with accept_with_limits
   (the calling thread's metric hook applies). False for an empty candidate,
   one that does not decode, or one of another size. */
bool accept_webp_candidate(const QVImage* image, const uint8_t* data, size_t size, bool semi_transparent,
                           const QVAcceptLimits& limits);

/* ---- Threads ------------------------------------------------------------- */

/* What a thread the engine starts runs: function(context). */
struct QVThreadCall {
    void (*function)(void*);
    void* context;
};

/* The start routine of every thread the engine starts (argument: a QVThreadCall
   that outlives the thread). Threads are created with default attributes and
   always joined by their creator; they begin with an empty metric hook slot. */
extern "C" void* thread_trampoline(void* call);

/* Starts call->function(call->context) on a new thread with default attributes.
   False when the thread could not be created: the caller then goes on without
   it. A started thread must be joined (pthread_join) by the caller. */
bool start_engine_thread(pthread_t* thread, QVThreadCall* call);

/* One quality-75 encode run on a second thread. The owner fills image, picture
   and target_size, keeps the record alive until it has joined the thread, then
   owns result. */
struct QVWebpJob {
    const QVImage* image = nullptr;
    const WebPPicture* picture = nullptr;    /* the shared picture, only read; may be null */
    QVWebpAlphaCache* alpha_cache = nullptr; /* the search's alpha chunks of picture; may be null */
    int32_t target_size = 0;                 /* bytes handed to the library */
    QVCancelByte cancel{0};                  /* the owner stores 1 to abort the encode */
    QVBuffer result = {nullptr, 0};          /* the file; empty when it failed or was aborted */
};

/* The body of the second-thread encode: encode_webp (lossy, target_size, the
   job's cancel byte, not slower, picture, quality 75, alpha_cache) into result. No acceptance
   test is made here. */
void webp_q75_worker(void* job);

#endif /* QV_WEBP_ENCODER_H */
