// Build-time tool: decodes a PNG into straight RGBA bytes, written as a C initializer list.
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png_to_rgba <in.png> <out.inc>\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  // Set between the two reads: libpng converts to this format on finish, and PNG_IMAGE_SIZE
  // depends on it, giving four bytes per pixel here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// %u x %u RGBA from %s\n", image.width, image.height, argv[1]);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Breaks the line after every 16 values, which is four pixels.
    std::fprintf(out, "%u,%s", pixels[i], (i % 16 == 15) ? "\n" : "");
  }
  // Closing writes out what is still buffered, so a failure here also has to fail the build step.
  return std::fclose(out) == 0 ? 0 : 1;
}
