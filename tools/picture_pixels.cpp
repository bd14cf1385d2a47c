// Turns the product's picture, rendered by the build at each size the
// windows and the notification icon use, into C arrays of 8-bit RGBA pixels
// that the GTK module is built with: its windows then get their picture
// without a file to find, a loader to start or a PNG to decode on the way to
// the first window.
//
//   picture_pixels OUTPUT PNG...
//
// Each PNG is square; OUTPUT lists them in the order given.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool append_picture(std::ostream& out, std::string& table, const char* png) {
  GError* error = nullptr;
  GdkPixbuf* read = gdk_pixbuf_new_from_file(png, &error);
  if (!read) {
    std::cerr << "picture_pixels: " << png << ": " << (error ? error->message : "unreadable") << "\n";
    if (error) g_error_free(error);
    return false;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
  g_object_unref(read);
  const int size = gdk_pixbuf_get_width(rgba);
  if (gdk_pixbuf_get_height(rgba) != size || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
    std::cerr << "picture_pixels: " << png << ": not a square picture of 8-bit channels\n";
    g_object_unref(rgba);
    return false;
  }
  const std::string name = "kPicture" + std::to_string(size);
  out << "// " << size << " x " << size << "\nconst guint8 " << name << "[] = {";
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < size; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < size * 4; ++x) {
      if (x % 16 == 0) out << "\n   ";
      out << ' ' << static_cast<unsigned>(row[x]) << ',';
    }
  }
  out << "\n};\n\n";
  table += "    {" + std::to_string(size) + ", " + name + "},\n";
  g_object_unref(rgba);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: picture_pixels OUTPUT PNG...\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "// Made by the build (tools/picture_pixels.cpp) from installer/zorel.svg: the\n"
         "// product's picture at each size, 8-bit RGBA, rows top to bottom.\n\n";
  std::string table;
  for (int i = 2; i < argc; ++i)
    if (!append_picture(out, table, argv[i])) return 1;
  out << "const ProductPictureData kProductPictures[] = {\n" << table << "};\n";
  out.close();
  if (!out) {
    std::cerr << "picture_pixels: " << argv[1] << ": could not be written\n";
    return 1;
  }
  return 0;
}
