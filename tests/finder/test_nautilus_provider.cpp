// The Nautilus menu provider, loaded the way Nautilus loads it from an installed
// layout (<prefix>/<extension folder>/libtorvik-nautilus.so beside a stand-in
// <prefix>/libexec/quorvane/TorvikFinder): which selections get the item, and
// what its activation starts.
#include <dlfcn.h>
#include <sys/stat.h>

#include <nautilus-extension.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "test_files.h"

namespace {

// A GTypeModule that loads nothing itself: the test calls the module's entry.
struct TestModule {
    // parent comes first because GObject treats a pointer to the instance as a pointer to its
    // parent type; the class structs and FakeFile rely on the same layout.
    GTypeModule parent;
};
struct TestModuleClass {
    GTypeModuleClass parent;
};
gboolean testModuleLoad(GTypeModule*) {
    return TRUE;
}
void testModuleUnload(GTypeModule*) {}
void testModuleClassInit(gpointer klass, gpointer) {
    G_TYPE_MODULE_CLASS(klass)->load = testModuleLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = testModuleUnload;
}
// GTypeModule is abstract, so an instance needs a subclass. A type name can be registered only
// once per process, hence the static.
GType testModuleType() {
    static GType type =
        g_type_register_static_simple(G_TYPE_TYPE_MODULE, "QvTestModule", sizeof(TestModuleClass),
                                      testModuleClassInit, sizeof(TestModule), nullptr, GTypeFlags(0));
    return type;
}

// A file as Nautilus describes it: a location, a MIME type, folder or not.
struct FakeFile {
    GObject parent;
    char* uri;
    char* type;
    gboolean folder;
};
struct FakeFileClass {
    GObjectClass parent;
};
GFile* fakeLocation(NautilusFileInfo* info) {
    return g_file_new_for_uri(reinterpret_cast<FakeFile*>(info)->uri);
}
char* fakeMimeType(NautilusFileInfo* info) {
    return g_strdup(reinterpret_cast<FakeFile*>(info)->type);
}
gboolean fakeIsDirectory(NautilusFileInfo* info) {
    return reinterpret_cast<FakeFile*>(info)->folder;
}
// Fills just the three functions the provider is given to work with. If the provider comes to ask
// a file anything else, its function has to be added here.
void fakeFileInfoInit(gpointer iface, gpointer) {
    auto* i = static_cast<NautilusFileInfoInterface*>(iface);
    i->get_location = fakeLocation;
    i->get_mime_type = fakeMimeType;
    i->is_directory = fakeIsDirectory;
}
void fakeFinalize(GObject* object) {
    auto* f = reinterpret_cast<FakeFile*>(object);
    g_free(f->uri);
    g_free(f->type);
    // Chaining up comes last because the parent's finalize ends the object. The parent is looked
    // up from the object's own class, which works as long as nothing derives from FakeFile.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
void fakeClassInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = fakeFinalize;
}
GType fakeFileType() {
    static GType type = [] {
        GType t = g_type_register_static_simple(G_TYPE_OBJECT, "QvFakeFile", sizeof(FakeFileClass),
                                                fakeClassInit, sizeof(FakeFile), nullptr, GTypeFlags(0));
        static const GInterfaceInfo info = {fakeFileInfoInit, nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &info);
        return t;
    }();
    return type;
}
GObject* fakeFile(const std::string& path, const char* type, bool folder) {
    auto* f = reinterpret_cast<FakeFile*>(g_object_new(fakeFileType(), nullptr));
    GFile* file = g_file_new_for_path(path.c_str());
    // Going through a GFile escapes the path: a space becomes %20 and the byte 0xFF becomes %FF,
    // so a name that is not UTF-8 survives in the URI.
    f->uri = g_file_get_uri(file);
    g_object_unref(file);
    f->type = g_strdup(type);
    f->folder = folder;
    return G_OBJECT(f);
}

class NautilusProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto folder = prefix / QV_NAUTILUS_EXTENSION_SUBDIR;
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(prefix / "libexec/quorvane");
        std::filesystem::copy_file(QV_NAUTILUS_MODULE, folder / "libtorvik-nautilus.so");
        const auto helper = prefix / "libexec/quorvane/TorvikFinder";
        std::ofstream(helper) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record
                              << ".part'; done\nmv '" << record << ".part' '" << record << "'\n";
        ::chmod(helper.c_str(), 0755);
        handle = dlopen((folder / "libtorvik-nautilus.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
        auto initialize =
            reinterpret_cast<void (*)(GTypeModule*)>(dlsym(handle, "nautilus_module_initialize"));
        auto list =
            reinterpret_cast<void (*)(const GType**, int*)>(dlsym(handle, "nautilus_module_list_types"));
        ASSERT_TRUE(initialize && list);
        module = G_TYPE_MODULE(g_object_new(testModuleType(), nullptr));
        g_type_module_use(module);
        initialize(module);
        const GType* types = nullptr;
        int count = 0;
        list(&types, &count);
        ASSERT_EQ(1, count);
        provider = g_object_new(types[0], nullptr);
        ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(provider));
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when provider may still be null.
        if (provider) g_object_unref(provider);
    }

    // The items offered for the files (released with the list).
    GList* items(std::initializer_list<GObject*> files) {
        GList* list = nullptr;
        for (GObject* f : files) list = g_list_append(list, f);
        GList* offered = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), list);
        // Drops the test's own references to the files, so an offered item must itself hold
        // whatever its activation needs.
        g_list_free_full(list, g_object_unref);
        return offered;
    }

    qvtest::TempDir dir;
    std::filesystem::path prefix = dir.file("prefix");
    std::string record = dir.file("record");
    void* handle = nullptr;
    GTypeModule* module = nullptr;
    gpointer provider = nullptr;
};

}  // namespace

TEST_F(NautilusProviderTest, OffersTheItemForImagesAndFoldersOnly) {
    // One unsupported file is enough to withhold the item from the whole selection, even next to a
    // PNG.
    GList* none = items({fakeFile(dir.file("a.png"), "image/png", false),
                         fakeFile(dir.file("d.pdf"), "application/pdf", false)});
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(nullptr, items({}));
    auto* remote = reinterpret_cast<FakeFile*>(fakeFile("/x.png", "image/png", false));
    // Replaces the file URI with a remote one; the old string is freed here because fakeFinalize()
    // frees only the string it finds.
    g_free(remote->uri);
    remote->uri = g_strdup("sftp://host/x.png");
    EXPECT_EQ(nullptr, items({G_OBJECT(remote)}));

    // A space, a byte that is not valid UTF-8 and Chinese characters have to reach the helper
    // unchanged.
    const std::string photo = dir.file("b c.png"), odd = dir.file("\xFF.heic"), album = dir.file("相册");
    GList* offered = items({fakeFile(photo, "image/png", false), fakeFile(album, "inode/directory", true),
                            fakeFile(odd, "image/heic", false)});
    ASSERT_EQ(1u, g_list_length(offered));
    auto* item = NAUTILUS_MENU_ITEM(offered->data);
    char* label = nullptr;
    g_object_get(item, "label", &label, nullptr);
    EXPECT_STREQ("用Torvik压缩", label);
    g_free(label);

    nautilus_menu_item_activate(item);
    // The helper is a separate process, so its record may appear after activation returns. On a
    // timeout lines stays empty and the comparison below fails instead of the test hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ((std::vector<std::string>{photo, album, odd}), lines);
    g_list_free_full(offered, g_object_unref);
}
