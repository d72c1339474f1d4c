/* The Nautilus menu provider: the item "用Torvik压缩" on a selection of local
 * images and folders (one other item withholds it), which starts the hand-off
 * helper TorvikFinder with their paths as its arguments, directly (no shell).
 * The helper checks the items again and talks to the program. */
#define _GNU_SOURCE
#include <nautilus-extension.h>

#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

/* Where the module lies below the prefix it was installed to; the helper is
 * <prefix>/libexec/quorvane/TorvikFinder. */
#ifndef QV_EXTENSION_SUBDIR
#error "QV_EXTENSION_SUBDIR names the module's folder below its prefix"
#endif

/* Ties the two halves of the menu item together: get_file_items stores the path array under this
   key and activate reads it back. */
#define TORVIK_PATHS_KEY "torvik-paths"

/* The parent must stay the first member, as GObject casts between the two by address. */
typedef struct {
    GObject parent;
} TorvikMenuProvider;

typedef struct {
    GObjectClass parent_class;
} TorvikMenuProviderClass;

/* Stays 0 until nautilus_module_initialize registers the type. */
static GType torvik_menu_provider_type = 0;

/* The item's local path when it is a folder or an image; NULL otherwise. */
static char* suitable_path(NautilusFileInfo* file) {
    GFile* location = nautilus_file_info_get_location(file);
    /* A location with no local path, such as some remote ones, yields NULL and so makes the item
       unsuitable. */
    char* path = location != NULL ? g_file_get_path(location) : NULL;
    if (location != NULL) g_object_unref(location);
    if (path == NULL) return NULL;
    /* The returned string belongs to the caller, who frees it with g_free. */
    if (nautilus_file_info_is_directory(file)) return path;
    char* type = nautilus_file_info_get_mime_type(file);
    const gboolean image = type != NULL && g_content_type_is_a(type, "image/*");
    g_free(type);
    if (image) return path;
    g_free(path);
    return NULL;
}

/* The helper of the prefix this module was installed to, found from the module's
 * own path; QV_TORVIK_FINDER, when given, names it instead. */
static char* helper_path(void) {
#ifdef QV_TORVIK_FINDER
    return g_strdup(QV_TORVIK_FINDER);
#else
    Dl_info info;
    /* Any address inside this module would do; dladdr reports the file it was loaded from. */
    if (dladdr((void*)helper_path, &info) == 0 || info.dli_fname == NULL) return NULL;
    char* folder = g_path_get_dirname(info.dli_fname);
    /* The leading slash makes the match begin at a whole folder name. */
    const char* sub = "/" QV_EXTENSION_SUBDIR;
    const size_t n = strlen(folder), m = strlen(sub);
    char* helper = NULL;
    /* With the subfolder lib/nautilus/ext, /usr/lib/nautilus/ext is cut after /usr and gives
       /usr/libexec/quorvane/TorvikFinder. A module lying elsewhere gives NULL. */
    if (n > m && strcmp(folder + n - m, sub) == 0) {
        folder[n - m] = '\0';
        helper = g_build_filename(folder, "libexec", "quorvane", "TorvikFinder", NULL);
    }
    g_free(folder);
    return helper;
#endif
}

static void activate(NautilusMenuItem* item, gpointer unused) {
    (void)unused;
    /* Borrowed from the menu item, which keeps ownership, so nothing here frees the array or its
       strings. */
    GPtrArray* paths = g_object_get_data(G_OBJECT(item), TORVIK_PATHS_KEY);
    if (paths == NULL) return;
    char* helper = helper_path();
    if (helper == NULL) {
        g_warning("文件管理器 menu open failed: %s (%d)", "path", 0);
        return;
    }
    /* Made without a free function: it only borrows the helper's and the paths' strings, and
       freeing it below releases just the pointer array. */
    GPtrArray* argv = g_ptr_array_new();
    g_ptr_array_add(argv, helper);
    for (guint i = 0; i < paths->len; ++i) g_ptr_array_add(argv, g_ptr_array_index(paths, i));
    g_ptr_array_add(argv, NULL);
    GError* error = NULL;
    /* Returns once the child is started, so the file manager is not held up. Success says nothing
       about the helper's exit status, which is not collected here. */
    if (!g_spawn_async(NULL, (char**)argv->pdata, NULL, G_SPAWN_STDIN_FROM_DEV_NULL, NULL, NULL, NULL,
                       &error)) {
        g_warning("文件管理器 menu open failed: %s (%d)", g_quark_to_string(error->domain), error->code);
        g_error_free(error);
    }
    g_ptr_array_free(argv, TRUE);
    g_free(helper);
}

static GList* get_file_items(NautilusMenuProvider* provider, GList* files) {
    (void)provider;
    if (files == NULL) return NULL;
    /* The free function lets the early return below release every path gathered so far in one
       call. */
    GPtrArray* paths = g_ptr_array_new_with_free_func(g_free);
    for (GList* at = files; at != NULL; at = at->next) {
        char* path = suitable_path(NAUTILUS_FILE_INFO(at->data));
        if (path == NULL) {
            g_ptr_array_free(paths, TRUE);
            return NULL;
        }
        g_ptr_array_add(paths, path);
    }
    NautilusMenuItem* item = nautilus_menu_item_new("TorvikMenuProvider::compress", "用Torvik压缩",
                                                    "用Torvik压缩所选的图像和文件夹", NULL);
    /* The item takes over the array; when it is destroyed, or the key is replaced, the unref frees
       the paths. They therefore outlive this call and are still there when the item is clicked. */
    g_object_set_data_full(G_OBJECT(item), TORVIK_PATHS_KEY, paths, (GDestroyNotify)g_ptr_array_unref);
    g_signal_connect(item, "activate", G_CALLBACK(activate), NULL);
    /* The caller receives both the list and the item in it. */
    return g_list_append(NULL, item);
}

static GList* get_background_items(NautilusMenuProvider* provider, NautilusFileInfo* folder) {
    (void)provider;
    (void)folder;
    /* An empty list is NULL in GLib, so a click on the folder's background adds no item. */
    return NULL;
}

static void menu_provider_init(NautilusMenuProviderInterface* iface, gpointer data) {
    (void)data;
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

static void provider_class_init(gpointer klass, gpointer data) {
    (void)klass;
    (void)data;
}

static void provider_instance_init(GTypeInstance* instance, gpointer klass) {
    (void)instance;
    (void)klass;
}

void nautilus_module_initialize(GTypeModule* module) {
    /* Both size fields must match the structs above, since GObject allocates class and instance
       from them. */
    static const GTypeInfo info = {sizeof(TorvikMenuProviderClass),
                                   NULL,
                                   NULL,
                                   provider_class_init,
                                   NULL,
                                   NULL,
                                   sizeof(TorvikMenuProvider),
                                   0,
                                   provider_instance_init,
                                   NULL};
    static const GInterfaceInfo menu = {(GInterfaceInitFunc)menu_provider_init, NULL, NULL};
    torvik_menu_provider_type =
        g_type_module_register_type(module, G_TYPE_OBJECT, "TorvikMenuProvider", &info, 0);
    /* Needs the type id from the registration just before; the interface is what makes Nautilus
       ask this type for menu items. */
    g_type_module_add_interface(module, torvik_menu_provider_type, NAUTILUS_TYPE_MENU_PROVIDER, &menu);
}

void nautilus_module_shutdown(void) {}

void nautilus_module_list_types(const GType** types, int* num_types) {
    /* Static because the caller reads the array after this function has returned. */
    static GType list[1];
    /* Filled at call time, as the id is known only after nautilus_module_initialize has run. */
    list[0] = torvik_menu_provider_type;
    *types = list;
    *num_types = 1;
}
