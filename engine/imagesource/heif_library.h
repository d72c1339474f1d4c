// libheif, loaded the first time a file of the HEIF family is read. Linked in, it
// would bring itself and the HEVC and AV1 codec libraries it depends on (libde265,
// x265, dav1d, aom) into every process at start, and run their set-up, about ten
// milliseconds a process, although most runs never read such a file.
#pragma once

#include <libheif/heif.h>

namespace qv {

// The libheif functions the image source calls, resolved from the loaded library.
struct HeifLibrary {
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
    decltype(&heif_context_get_number_of_top_level_images) context_get_number_of_top_level_images;
    decltype(&heif_context_get_list_of_top_level_image_IDs) context_get_list_of_top_level_image_IDs;
    decltype(&heif_context_get_primary_image_ID) context_get_primary_image_ID;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
    decltype(&heif_context_get_image_handle) context_get_image_handle;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_image_handle_get_width) image_handle_get_width;
    decltype(&heif_image_handle_get_height) image_handle_get_height;
    decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
    decltype(&heif_image_handle_is_premultiplied_alpha) image_handle_is_premultiplied_alpha;
    decltype(&heif_image_handle_get_color_profile_type) image_handle_get_color_profile_type;
    decltype(&heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size;
    decltype(&heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc;
    decltype(&heif_decoding_options_free) decoding_options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_release) image_release;
    decltype(&heif_image_get_width) image_get_width;
    decltype(&heif_image_get_height) image_get_height;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
};

// The library, loaded and initialised once per process; nullptr when it cannot be
// loaded or lacks a function (then no file of the family decodes).
const HeifLibrary* heif_library();

}  // namespace qv
