// Conversion of embedded ICC profiles to sRGB through lcms2, the way drawing an
// image into an sRGB bitmap treats it. Gray images are converted on the gray axis
// (to a gray profile with the sRGB tone curve) so they stay exactly gray.
#include <lcms2.h>

#include <algorithm>
#include <vector>

#include "source_internal.h"

namespace qv {

namespace {

// Largest embedded profile we read; real profiles are a few kilobytes, large
// CMYK ones about 2 MB.
constexpr size_t kMaxProfileBytes = 16u << 20;

cmsHPROFILE srgb_gray_profile() {
    // sRGB tone curve: the parametric type 4 curve with the IEC 61966-2-1 constants.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (curve == nullptr) return nullptr;
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return p;
}

// The data colour space field of an ICC header (big-endian, at byte 16); the
// caller has checked that the header is there.
uint32_t profile_colour_space(const uint8_t* icc) {
    return (uint32_t(icc[16]) << 24) | (uint32_t(icc[17]) << 16) | (uint32_t(icc[18]) << 8) | uint32_t(icc[19]);
}

// True when the transform maps every colour of a coarse RGB grid to itself (within
// one step): the profile is sRGB and drawing it changes nothing.
bool is_identity_rgb(cmsHTRANSFORM t) {
    std::vector<uint8_t> in, out;
    for (int r = 0; r <= 255; r += 17)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 17) in.insert(in.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
    out.resize(in.size());
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 4));
    for (size_t i = 0; i < in.size(); ++i) {
        int d = int(in[i]) - int(out[i]);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

bool is_identity_gray(cmsHTRANSFORM t) {
    uint8_t in[256], out[256];
    for (int i = 0; i < 256; ++i) in[i] = uint8_t(i);
    cmsDoTransform(t, in, out, 256);
    for (int i = 0; i < 256; ++i) {
        int d = int(in[i]) - int(out[i]);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

}  // namespace

ColourConverter::ColourConverter(const uint8_t* icc, size_t icc_size, Input input) : input_(input) {
    if (icc == nullptr || icc_size < 132 || icc_size > kMaxProfileBytes) return;
    cmsHPROFILE embedded = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(icc_size));
    if (embedded == nullptr) return;
    // The colour space is read from the header bytes, not through cmsGetColorSpace:
    // a damaged profile may carry any 32-bit value there, which is no valid value of
    // lcms2's enum type.
    const uint32_t space = profile_colour_space(icc);
    cmsHPROFILE target = nullptr;
    cmsUInt32Number in_format = 0, out_format = 0, flags = 0;
    switch (input) {
        case Input::RGBA:
            if (space != static_cast<uint32_t>(cmsSigRgbData)) break;
            target = cmsCreate_sRGBProfile();
            in_format = out_format = TYPE_RGBA_8;
            flags = cmsFLAGS_COPY_ALPHA;
            break;
        case Input::Gray:
            if (space != static_cast<uint32_t>(cmsSigGrayData)) break;
            target = srgb_gray_profile();
            in_format = out_format = TYPE_GRAY_8;
            break;
        case Input::CMYK:
        case Input::CMYKInverted:
            if (space != static_cast<uint32_t>(cmsSigCmykData)) break;
            target = cmsCreate_sRGBProfile();
            in_format = input == Input::CMYK ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
            out_format = TYPE_RGBA_8;
            break;
    }
    if (target != nullptr) {
        cmsHTRANSFORM t =
            cmsCreateTransform(embedded, in_format, target, out_format, INTENT_PERCEPTUAL, flags);
        if (t != nullptr) {
            bool identity =
                (input == Input::RGBA && is_identity_rgb(t)) || (input == Input::Gray && is_identity_gray(t));
            if (identity)
                cmsDeleteTransform(t);
            else
                transform_ = t;
        }
        cmsCloseProfile(target);
    }
    cmsCloseProfile(embedded);
}

ColourConverter::~ColourConverter() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColourConverter::convert_rgba(uint8_t* rgba, size_t n) const {
    if (transform_ == nullptr || n == 0) return;
    auto t = static_cast<cmsHTRANSFORM>(transform_);
    constexpr size_t kChunk = 4096;
    if (input_ == Input::RGBA) {
        std::vector<uint8_t> tmp(std::min(n, kChunk) * 4);
        for (size_t done = 0; done < n; done += kChunk) {
            size_t m = std::min(kChunk, n - done);
            cmsDoTransform(t, rgba + done * 4, tmp.data(), static_cast<cmsUInt32Number>(m));
            std::copy(tmp.begin(), tmp.begin() + m * 4, rgba + done * 4);
        }
    } else if (input_ == Input::Gray) {
        std::vector<uint8_t> in(std::min(n, kChunk)), out(in.size());
        for (size_t done = 0; done < n; done += kChunk) {
            size_t m = std::min(kChunk, n - done);
            uint8_t* p = rgba + done * 4;
            for (size_t i = 0; i < m; ++i) in[i] = p[i * 4];
            cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(m));
            for (size_t i = 0; i < m; ++i) p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = out[i];
        }
    }
}

void ColourConverter::convert_cmyk(const uint8_t* cmyk, uint8_t* rgba, size_t n) const {
    if (transform_ != nullptr) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgba, static_cast<cmsUInt32Number>(n));
        for (size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = 255;
        return;
    }
    const bool inverted = input_ == Input::CMYKInverted;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Now 255 means no ink.
        rgba[i * 4] = static_cast<uint8_t>((c * k + 127) / 255);
        rgba[i * 4 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgba[i * 4 + 2] = static_cast<uint8_t>((y * k + 127) / 255);
        rgba[i * 4 + 3] = 255;
    }
}

}  // namespace qv
