// Build tool: draws the launcher's icon (the interface's SVG favicon) into a PNG at the SVG's own
// size, so the desktop window and the tray take a PNG, which gdk-pixbuf decodes itself, and the
// launcher maps no SVG renderer at run time.
//   orvi-icon-png <input .svg> <output .png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvi-icon-png <input .svg> <output .png>\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(argv[1], &error);
  if (icon == nullptr) {
    // The SVG loader of gdk-pixbuf comes with librsvg2-common (scripts/setup installs it).
    std::fprintf(stderr, "orvi-icon-png: cannot draw %s: %s\n", argv[1], error ? error->message : "unknown error");
    return 1;
  }
  const gboolean saved = gdk_pixbuf_save(icon, argv[2], "png", &error, nullptr);
  g_object_unref(icon);
  if (!saved) {
    std::fprintf(stderr, "orvi-icon-png: cannot write %s: %s\n", argv[2], error ? error->message : "unknown error");
    return 1;
  }
  return 0;
}
