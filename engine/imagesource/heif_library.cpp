/*
 * Binds to libheif at run time instead of link time, so a process can start on a system that lacks
 * the library. The first call to heif_library opens the shared object, fills a table of function
 * pointers by symbol name and initialises libheif; later calls return the same result. Callers
 * must check for null, which means that HEIF support is unavailable, and otherwise reach libheif
 * through the table.
 */
#include "heif_library.h"

#include <dlfcn.h>
#include <libheif/heif_version.h>

namespace qv {

namespace {

// The library's file name as the dynamic loader knows it (its SONAME); libheif 1.x
// keeps one.
static_assert((LIBHEIF_NUMERIC_VERSION >> 24) == 1, "the library name below belongs to libheif 1.x");
constexpr const char* kHeifLibraryName = "libheif.so.1";

// Function is deduced from the pointer passed in, so the cast gives the symbol whatever signature
// that pointer declares. dlsym matches the name alone, so a wrong declaration would go unnoticed
// until the call.
template <typename Function>
bool resolve(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    return out != nullptr;
}

HeifLibrary* load() {
    // Found by the loader's own search (the system's library folders), never by a
    // path from outside input. The handle stays open for the process's life.
    void* handle = dlopen(kHeifLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    // Static because its address is returned and must outlive this call.
    static HeifLibrary lib;
    // Kept out of the table because it is called just once, below.
    decltype(&heif_init) init = nullptr;
    // The chain stops at the first missing symbol and leaves the later pointers unfilled, so a
    // partly filled table must not reach callers. One absent function, as in an older libheif,
    // therefore turns the whole library off.
    const bool all =
        resolve(handle, "heif_init", init) && resolve(handle, "heif_context_alloc", lib.context_alloc) &&
        resolve(handle, "heif_context_free", lib.context_free) &&
        resolve(handle, "heif_context_read_from_memory_without_copy",
                lib.context_read_from_memory_without_copy) &&
        resolve(handle, "heif_context_get_number_of_top_level_images",
                lib.context_get_number_of_top_level_images) &&
        resolve(handle, "heif_context_get_list_of_top_level_image_IDs",
                lib.context_get_list_of_top_level_image_IDs) &&
        resolve(handle, "heif_context_get_primary_image_ID", lib.context_get_primary_image_ID) &&
        resolve(handle, "heif_context_get_primary_image_handle", lib.context_get_primary_image_handle) &&
        resolve(handle, "heif_context_get_image_handle", lib.context_get_image_handle) &&
        resolve(handle, "heif_image_handle_release", lib.image_handle_release) &&
        resolve(handle, "heif_image_handle_get_width", lib.image_handle_get_width) &&
        resolve(handle, "heif_image_handle_get_height", lib.image_handle_get_height) &&
        resolve(handle, "heif_image_handle_has_alpha_channel", lib.image_handle_has_alpha_channel) &&
        resolve(handle, "heif_image_handle_is_premultiplied_alpha",
                lib.image_handle_is_premultiplied_alpha) &&
        resolve(handle, "heif_image_handle_get_color_profile_type",
                lib.image_handle_get_color_profile_type) &&
        resolve(handle, "heif_image_handle_get_raw_color_profile_size",
                lib.image_handle_get_raw_color_profile_size) &&
        resolve(handle, "heif_image_handle_get_raw_color_profile", lib.image_handle_get_raw_color_profile) &&
        resolve(handle, "heif_decoding_options_alloc", lib.decoding_options_alloc) &&
        resolve(handle, "heif_decoding_options_free", lib.decoding_options_free) &&
        resolve(handle, "heif_decode_image", lib.decode_image) &&
        resolve(handle, "heif_image_release", lib.image_release) &&
        resolve(handle, "heif_image_get_width", lib.image_get_width) &&
        resolve(handle, "heif_image_get_height", lib.image_get_height) &&
        resolve(handle, "heif_image_get_plane_readonly", lib.image_get_plane_readonly);
    if (!all) return nullptr;
    // Runs before the table is handed out, so no caller can use libheif uninitialised. Null asks
    // for the default parameters.
    init(nullptr);
    return &lib;
}

}  // namespace

const HeifLibrary* heif_library() {
    // C++ runs this initialiser once even when several threads arrive together. A null result is
    // kept too, so a failed load is not retried.
    static const HeifLibrary* const lib = load();
    return lib;
}

}  // namespace qv
