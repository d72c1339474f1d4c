// The WebP encoder wrapper, the shared picture, the candidate check and the
// engine's thread start routine (see webp_encoder.h).
#include "webp_encoder.h"

#include <webp/decode.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "trace.h"
#include "webp_alpha_cache.h"

namespace {

constexpr int kMethodDefault = 5;
constexpr int kMethodSlowest = 6;
constexpr int kPassesWithTarget = 5;
constexpr int kPassesWithoutTarget = 1;
// Settings of a target-size encode: no spatial noise shaping, a light loop
// filter, so that the bytes go into detail rather than into smoothing.
constexpr int kTargetSnsStrength = 0;
constexpr int kTargetFilterStrength = 18;
constexpr int kTargetFilterSharpness = 3;
constexpr int kAlphaQuality = 100;
constexpr int kThreadLevel = 1;

// The picture dimensions and the RGBA row stride must fit libwebp's int fields.
bool image_fits_picture(const QVImage* image) {
    return image != nullptr && image->rgba != nullptr && image->width != 0 && image->height != 0 &&
           image->width <= static_cast<uint32_t>(INT_MAX / 4) &&
           image->height <= static_cast<uint32_t>(INT_MAX);
}

// ARGB input of the image's size with its RGBA rows imported. False (picture not
// released) when libwebp refuses.
bool import_rgba(const QVImage* image, WebPPicture* picture) {
    if (!image_fits_picture(image)) return false;
    picture->use_argb = 1;
    picture->width = static_cast<int>(image->width);
    picture->height = static_cast<int>(image->height);
    return WebPPictureImportRGBA(picture, image->rgba, static_cast<int>(image->width) * 4) != 0;
}

#ifdef QV_TRACE
// Trace names: a lossless encode (setting = effort), a lossy one without a target
// (setting = quality) and a target-size one (setting = the target in bytes).
const char* trace_name(bool lossless, int target_size) {
    if (lossless) return "webp_lossless";
    return target_size != 0 ? "webp_target" : "webp_lossy";
}
#endif

}  // namespace

bool webp_encoder_config(WebPConfig* config, bool lossless, int target_size, bool slower, bool shared_picture,
                         float quality) {
    if (config == nullptr || target_size < 0) return false;
    if (!WebPConfigPreset(config, WEBP_PRESET_DEFAULT, kWebpPresetQuality)) return false;
    const bool has_target = target_size != 0;
    config->lossless = lossless ? 1 : 0;
    config->quality = quality;
    config->method = slower || has_target ? kMethodSlowest : kMethodDefault;
    config->target_size = target_size;
    if (has_target) {
        config->sns_strength = kTargetSnsStrength;
        config->filter_strength = kTargetFilterStrength;
        config->filter_sharpness = kTargetFilterSharpness;
    }
    config->pass = has_target ? kPassesWithTarget : kPassesWithoutTarget;
    config->alpha_quality = kAlphaQuality;
    config->thread_level = kThreadLevel;
    config->exact = shared_picture ? 1 : 0;
    config->use_sharp_yuv = 1;
    return WebPValidateConfig(config) != 0;
}

int webp_cancel_hook(int /*percent*/, const WebPPicture* picture) {
    const auto* cancel = static_cast<const QVCancelByte*>(picture->user_data);
    return cancel->load(std::memory_order_acquire) == 0 ? 1 : 0;
}

int webp_memory_writer(const uint8_t* data, size_t data_size, const WebPPicture* picture) {
    auto* out = static_cast<QVBuffer*>(picture->custom_ptr);
    if (data_size == 0) return 1;
    if (out->size > SIZE_MAX - data_size) return 0;
    auto* grown = static_cast<uint8_t*>(std::realloc(out->data, out->size + data_size));
    if (grown == nullptr) return 0;
    std::memcpy(grown + out->size, data, data_size);
    out->data = grown;
    out->size += data_size;
    return 1;
}

QVBuffer encode_webp(const QVImage* image, bool lossless, int target_size, const QVCancelByte* cancel,
                     bool slower, const WebPPicture* shared, float quality, QVWebpAlphaCache* alpha_cache) {
    const QVBuffer none = {nullptr, 0};
    WebPConfig config;
    if (!webp_encoder_config(&config, lossless, target_size, slower, shared != nullptr, quality)) return none;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return none;

    // A lossy encode of the shared picture with alpha: its alpha chunk is the
    // one every encode at this method writes, so it is made once.
    const bool alpha_reuse = alpha_cache != nullptr && shared != nullptr && !lossless &&
                             alpha_cache->picture() == shared && alpha_cache->has_alpha();
    const std::vector<uint8_t>* kept_alpha = alpha_reuse ? alpha_cache->find(config.method) : nullptr;

    if (shared != nullptr) {
        // A view: the shared planes are referenced, not copied, and never written
        // (exact is set, so libwebp does not flatten transparent areas in place).
        if (!WebPPictureView(shared, 0, 0, shared->width, shared->height, &picture)) return none;
        if (kept_alpha != nullptr) {
            // The colour planes alone; the kept alpha chunk goes back in below.
            picture.a = nullptr;
            picture.a_stride = 0;
            picture.colorspace = WEBP_YUV420;
        }
    } else if (!import_rgba(image, &picture)) {
        WebPPictureFree(&picture);
        return none;
    }

    if (cancel != nullptr) {
        picture.progress_hook = webp_cancel_hook;
        picture.user_data = const_cast<QVCancelByte*>(cancel);
    }
    QVBuffer out = {nullptr, 0};
    picture.writer = webp_memory_writer;
    picture.custom_ptr = &out;

    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);  // for a view this releases nothing of the shared picture
    if (!ok) {
        std::free(out.data);
        out = none;
    } else if (kept_alpha != nullptr) {
        const QVBuffer colour = out;
        out = alpha_cache->assemble(*kept_alpha, colour);
        std::free(colour.data);
    } else if (alpha_reuse) {
        alpha_cache->keep(config.method, out.data, out.size);
    }
    QV_TRACE_CANDIDATE(trace_name(lossless, target_size),
                       target_size != 0 && !lossless ? target_size : quality, 0, out.size);
    return out;
}

bool prepare_shared_picture(const QVImage* image, WebPPicture* picture) {
    if (picture == nullptr || !WebPPictureInit(picture)) return false;
    if (!import_rgba(image, picture) || !WebPPictureSharpARGBToYUVA(picture)) {
        WebPPictureFree(picture);
        return false;
    }
    WebPCleanupTransparentArea(picture);
    return true;
}

bool accept_webp_candidate(const QVImage* image, const uint8_t* data, size_t size, bool semi_transparent,
                           const QVAcceptLimits& limits) {
    if (size == 0 || data == nullptr || image == nullptr || image->rgba == nullptr) return false;
    int width = 0, height = 0;
    uint8_t* decoded = WebPDecodeRGBA(data, size, &width, &height);
    if (decoded == nullptr) return false;
    const bool same_size = width > 0 && height > 0 && static_cast<uint32_t>(width) == image->width &&
                           static_cast<uint32_t>(height) == image->height;
    const bool accepted = same_size && accept_with_limits(image, decoded, semi_transparent, &limits);
    WebPFree(decoded);
    return accepted;
}

extern "C" void* thread_trampoline(void* call) {
    auto* c = static_cast<QVThreadCall*>(call);
    c->function(c->context);
    return nullptr;
}

bool start_engine_thread(pthread_t* thread, QVThreadCall* call) {
    return pthread_create(thread, nullptr, thread_trampoline, call) == 0;
}

void webp_q75_worker(void* context) {
    auto* job = static_cast<QVWebpJob*>(context);
    job->result = encode_webp(job->image, false, job->target_size, &job->cancel, false, job->picture, 75.0f,
                              job->alpha_cache);
}
