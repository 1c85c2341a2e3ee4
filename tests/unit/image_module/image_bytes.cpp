/*
 * Builds small PNG and ICO files in memory and reads files from the source tree. PNGs are written
 * by libpng: a Writer owns its structs, appendBytes collects the output in a Bytes vector, and a
 * libpng error jumps back to the setjmp and leaves as a std::runtime_error. ICO containers are
 * laid out by hand around whatever bytes they are given, so an entry may be malformed on purpose.
 */
#include "unit/image_module/image_bytes.hpp"

#include <png.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace selvaro::modules::testing {
namespace {

void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  // The pointer given to png_set_write_fn, here the caller's local `out`, which has to outlive the
  // writing.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Passed because libpng would replace a null flush function with its default, which treats the
// pointer as a FILE.
void flushNothing(png_structp) {}

// Members are initialised in declaration order, and `info` is created from `png`, so `png` must
// stay first.
struct Writer {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

void put32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes encodePng(const PngPlan& plan) {
  // Everything with a destructor exists before setjmp, so a longjmp skips none.
  Bytes out;
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < plan.palette.size(); i += 3) {
    palette.push_back({plan.palette[i], plan.palette[i + 1], plan.palette[i + 2]});
  }
  // Each row gets an equal share of the samples, whatever the bit depth, so the height must be at
  // least 1.
  const std::size_t stride = plan.samples.size() / plan.height;
  std::vector<png_bytep> rows;
  for (std::uint32_t y = 0; y < plan.height; ++y) {
    rows.push_back(const_cast<png_bytep>(plan.samples.data() + y * stride));
  }
  Writer writer;
  // The throw unwinds normally from here, so ~Writer still frees the structs.
  if (setjmp(png_jmpbuf(writer.png))) throw std::runtime_error("cannot write the test PNG");
  png_set_write_fn(writer.png, &out, appendBytes, flushNothing);
  png_set_IHDR(writer.png, writer.info, plan.width, plan.height, plan.bitDepth, plan.colorType,
               plan.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(writer.png, writer.info, palette.data(), static_cast<int>(palette.size()));
  }
  if (!plan.paletteAlpha.empty()) {
    png_set_tRNS(writer.png, writer.info, plan.paletteAlpha.data(),
                 static_cast<int>(plan.paletteAlpha.size()), nullptr);
  }
  png_write_info(writer.png, writer.info);
  // Runs all the Adam7 passes itself when interlacing is on.
  png_write_image(writer.png, rows.data());
  png_write_end(writer.png, nullptr);
  return out;
}

Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  Writer writer;
  if (setjmp(png_jmpbuf(writer.png))) throw std::runtime_error("cannot write the test PNG");
  png_set_write_fn(writer.png, &out, appendBytes, flushNothing);
  png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Without image data or png_write_end, the output stops after 33 bytes.
  png_write_info(writer.png, writer.info);
  return out;
}

Bytes icoOf(const std::vector<Bytes>& entries) {
  Bytes out = {0,
               0,
               1,
               0,
               static_cast<std::uint8_t>(entries.size()),
               static_cast<std::uint8_t>(entries.size() >> 8)};
  // Image data begins after the whole directory: at 6 + 3 x 16 = 54 for three entries. The offsets
  // hold only if the data is appended in directory order.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& entry : entries) {
    // Width, height, colours, reserved, planes, bits: hints only.
    out.insert(out.end(), {0, 0, 0, 0, 1, 0, 32, 0});
    put32(out, static_cast<std::uint32_t>(entry.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(entry.size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

std::filesystem::path sourcePath(const std::string& relative) {
  return std::filesystem::path(SELVARO_SOURCE_DIR) / relative;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace selvaro::modules::testing
