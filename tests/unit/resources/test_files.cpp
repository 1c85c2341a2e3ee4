/*
 * Reads files from the source tree and decodes PNGs held in memory with libpng, for tests that
 * compare stored bytes and pixels. decodePng checks the signature, then runs readHeader and
 * readRows, each under its own setjmp, and sizes the pixel buffer between them from the row length
 * libpng reports. An error inside libpng reaches onError, which leaves its text in the ErrorSink
 * and jumps back to the running step; that step returns false and decodePng returns the text as
 * its failure.
 */
#include "test_files.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#ifndef SELVARO_SOURCE_DIR
#error "SELVARO_SOURCE_DIR must name the source tree"
#endif

namespace selvaro::test {

std::filesystem::path sourcePath(const std::string& relative) {
  return std::filesystem::path(SELVARO_SOURCE_DIR) / relative;
}

shell::Result<Bytes> readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return shell::fail("cannot open " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DecodedPng::isRgba8() const {
  return bitDepth == 8 && colorType == PNG_COLOR_TYPE_RGB_ALPHA;
}

namespace {

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

struct ErrorSink {
  char message[200] = "PNG decoding failed";
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // at never passes the end of data, so the subtraction cannot wrap, whereas at + count could.
  // png_error does not return, so a short input never reaches the copy.
  if (count > reader->data.size() - reader->at) png_error(png, "truncated PNG");
  std::memcpy(out, reader->data.data() + reader->at, count);
  reader->at += count;
}

void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  // Copied before the jump unwinds libpng's frames, and cut to 199 characters and a null.
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The two steps below hold only trivially destructible locals, so libpng's longjmp on an error
// skips no destructor. The pixel buffer is sized between them, outside any setjmp scope.
bool readHeader(png_structp png, png_infop info, MemoryReader& reader, DecodedPng& out,
                int& passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int interlace = PNG_INTERLACE_NONE;
  png_get_IHDR(png, info, &width, &height, &out.bitDepth, &out.colorType, &interlace, nullptr,
               nullptr);
  out.width = width;
  out.height = height;
  out.interlaced = interlace != PNG_INTERLACE_NONE;
  // Must come before png_read_update_info. The result is 7 for an Adam7 image and 1 otherwise.
  passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool readRows(png_structp png, DecodedPng& out, std::size_t rowBytes, int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < out.height; ++y) {
      // Later passes of an interlaced image fill in pixels of the same rows, so the buffer has to
      // keep what earlier passes wrote.
      png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

shell::Result<DecodedPng> decodePng(std::span<const std::uint8_t> file) {
  // The size test comes first because png_sig_cmp reads eight bytes.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return shell::fail("not a PNG");
  ErrorSink sink;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return shell::fail("out of memory");
  }
  MemoryReader reader{file, 0};
  DecodedPng out;
  int passes = 1;
  bool ok = readHeader(png, info, reader, out, passes);
  if (ok) {
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // A 32 by 32 RGBA image at 8 bits has 128-byte rows, so 4096 bytes in all.
    out.pixels.resize(rowBytes * out.height);
    ok = readRows(png, out, rowBytes, passes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return shell::fail(sink.message);
  return out;
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

}  // namespace selvaro::test
