// Saves the whole X screen, or a part of it, as a PNG and prints how many
// distinct colours it holds, so a script can tell a drawn window from a
// blank one, or see that something appeared in a part that was plain.
//
// Usage: orbisle-test-screenshot <out.png> [<x> <y> <width> <height>]

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: %s <out.png> [<x> <y> <width> <height>]\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    int x = 0;
    int y = 0;
    int width = gdk_window_get_width(root);
    int height = gdk_window_get_height(root);
    if (argc == 6) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
    }
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
    if (!shot) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 1;
    }
    GError* error = nullptr;
    if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[1], error->message);
        return 1;
    }
    std::set<unsigned> colours;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }
    }
    std::printf("%zu\n", colours.size());
    g_object_unref(shot);
    return 0;
}
