#include "modules/image_decode.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro::modules {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIcoHeaderBytes = 6;
constexpr std::size_t kIcoEntryBytes = 16;
constexpr std::size_t kBitmapInfoBytes = 40;
constexpr std::uint32_t kBitmapUncompressed = 0;

std::uint16_t le16(ByteSpan bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t le32(ByteSpan bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint32_t be32(ByteSpan bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

bool startsWith(ByteSpan bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool isPng(ByteSpan bytes) {
  return bytes.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

bool isIco(ByteSpan bytes) {
  return bytes.size() >= 4 && le16(bytes, 0) == 0 && le16(bytes, 2) == 1;
}

// Names a format we recognise but do not decode, so the error says what the page sent.
std::optional<std::string_view> otherFormatName(ByteSpan bytes) {
  using namespace std::string_view_literals;
  if (startsWith(bytes, "\xFF\xD8\xFF"sv)) return "JPEG";
  if (startsWith(bytes, "GIF8"sv)) return "GIF";
  if (startsWith(bytes, "BM"sv)) return "BMP";
  if (startsWith(bytes, "RIFF"sv) && bytes.size() >= 12 && startsWith(bytes.subspan(8), "WEBP"sv)) {
    return "WebP";
  }
  if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv)) return "TIFF";
  if (bytes.size() >= 4 && le16(bytes, 0) == 0 && le16(bytes, 2) == 2) return "CUR";
  if (startsWith(bytes, "<svg"sv) || startsWith(bytes, "<?xml"sv)) return "SVG";
  return std::nullopt;
}

std::string sizeText(ImageSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels";
}

// ---- PNG ----

// The size IHDR states; it is always the first chunk, so a bomb is refused before libpng runs.
shell::Result<ImageSize> pngSize(ByteSpan png) {
  constexpr std::size_t kIhdrEnd = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kIhdrEnd || be32(png, 8) != 13 || !startsWith(png.subspan(12), "IHDR")) {
    return shell::fail("malformed PNG: it does not start with an IHDR chunk");
  }
  return ImageSize{be32(png, 16), be32(png, 20)};
}

// What the decode shares with libpng's callbacks. Lives in the caller's frame, so nothing the
// longjmp skips owns memory.
struct PngJob {
  ByteSpan input;
  std::size_t position = 0;
  ImageSize size;
  const ImageLimits* limits = nullptr;
  char error[200] = {};
  shell::Image image;
  std::vector<png_bytep> rows;
};

void failPng(png_structp png, const char* message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->input.size() - job->position) png_error(png, "the data ends early");
  std::memcpy(out, job->input.data() + job->position, length);
  job->position += length;
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// The only frame between setjmp and libpng's longjmp: it holds no object with a destructor.
bool runPngDecode(PngReader& reader, PngJob& job) {
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &job, readPngBytes);
  png_set_user_limits(png, job.limits->maxSide, job.limits->maxSide);
  // Text, colour profiles and unknown chunks are never needed for icon pixels; skipping them
  // also skips their decompression.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_cache_max(png, 64);
  png_set_chunk_malloc_max(png, 1 << 20);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  if (width != job.size.width || height != job.size.height) png_error(png, "IHDR changed");

  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to an alpha channel
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row layout");

  job.image.width = width;
  job.image.height = height;
  job.image.rgba.resize(stride * height);
  job.rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) job.rows[y] = job.image.rgba.data() + y * stride;
  png_read_image(png, job.rows.data());
  return true;
}

shell::Result<shell::Image> decodePng(ByteSpan bytes, const ImageLimits& limits) {
  auto size = pngSize(bytes);
  if (!size) return std::unexpected(size.error());
  if (auto checked = checkImageSize(*size, limits); !checked) {
    return std::unexpected(checked.error());
  }

  PngJob job;
  job.input = bytes;
  job.size = *size;
  job.limits = &limits;
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, failPng, ignorePngWarning);
  if (reader.png == nullptr) return shell::fail("cannot decode PNG: libpng is unavailable");
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return shell::fail("cannot decode PNG: out of memory");
  try {
    if (!runPngDecode(reader, job)) return shell::fail(std::string("malformed PNG: ") + job.error);
  } catch (const std::bad_alloc&) {
    return shell::fail("cannot decode PNG: out of memory");
  }
  return std::move(job.image);
}

// ---- ICO ----

enum class EntryKind { Png, Bitmap32, Unsupported };

// What one icon entry holds, read from its own header (the directory's sizes are only hints).
struct IcoEntry {
  std::size_t number = 0;  // from 1, as the errors name it
  ByteSpan data;
  EntryKind kind = EntryKind::Unsupported;
  ImageSize size;
  std::uint16_t bitCount = 0;
};

shell::Result<IcoEntry> probeEntry(std::size_t number, ByteSpan data) {
  const std::string where = "malformed ICO: entry " + std::to_string(number);
  IcoEntry entry;
  entry.number = number;
  entry.data = data;
  if (isPng(data)) {
    auto size = pngSize(data);
    if (!size) return shell::fail(where + ": " + size.error().message);
    entry.kind = EntryKind::Png;
    entry.size = *size;
    return entry;
  }
  if (data.size() < kBitmapInfoBytes || le32(data, 0) < kBitmapInfoBytes) {
    return shell::fail(where + " is neither a PNG nor a bitmap");
  }
  const auto width = static_cast<std::int32_t>(le32(data, 4));
  const auto doubledHeight = static_cast<std::int32_t>(le32(data, 8));
  // An icon bitmap is bottom-up and twice as high: the colour rows, then the AND mask rows.
  if (width <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0) {
    return shell::fail(where + ": the bitmap size " + std::to_string(width) + "x" +
                       std::to_string(doubledHeight) + " is not an icon's");
  }
  entry.size =
      ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(doubledHeight / 2)};
  entry.bitCount = le16(data, 14);
  entry.kind = entry.bitCount == 32 && le32(data, 16) == kBitmapUncompressed
                   ? EntryKind::Bitmap32
                   : EntryKind::Unsupported;
  return entry;
}

shell::Result<shell::Image> decodeBitmap32(const IcoEntry& entry, const ImageLimits& limits) {
  auto checked = checkImageSize(entry.size, limits);
  if (!checked) return std::unexpected(checked.error());
  const ByteSpan data = entry.data;
  const std::uint64_t width = entry.size.width;
  const std::uint64_t height = entry.size.height;
  const std::uint64_t colourStride = width * 4;
  const std::uint64_t maskStride = (width + 31) / 32 * 4;
  // Sizes are bounded by the limits above, so none of this can overflow 64 bits.
  const std::uint64_t pixelsAt = std::uint64_t{le32(data, 0)} + std::uint64_t{le32(data, 32)} * 4;
  const std::uint64_t maskAt = pixelsAt + colourStride * height;
  const std::uint64_t end = maskAt + maskStride * height;
  if (end > data.size()) {
    return shell::fail("malformed ICO: entry " + std::to_string(entry.number) + ": the bitmap of " +
                       sizeText(entry.size) + " and its mask need " + std::to_string(end) +
                       " bytes, the entry has " + std::to_string(data.size()));
  }

  shell::Image image{entry.size.width, entry.size.height, std::vector<std::uint8_t>(*checked)};
  bool anyAlpha = false;
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* source = data.data() + pixelsAt + (height - 1 - y) * colourStride;
    std::uint8_t* target = image.rgba.data() + y * colourStride;
    for (std::uint64_t x = 0; x < width; ++x, source += 4, target += 4) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
      anyAlpha = anyAlpha || source[3] != 0;
    }
  }
  // Old 32-bit icons leave the alpha bytes zero and draw their shape with the mask alone.
  if (!anyAlpha) {
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint8_t* mask = data.data() + maskAt + (height - 1 - y) * maskStride;
      std::uint8_t* target = image.rgba.data() + y * colourStride;
      for (std::uint64_t x = 0; x < width; ++x) {
        const bool transparent = (mask[x / 8] >> (7 - x % 8) & 1) != 0;
        target[x * 4 + 3] = transparent ? 0 : 0xFF;
      }
    }
  }
  return image;
}

shell::Result<shell::Image> decodeIco(ByteSpan bytes, const ImageLimits& limits) {
  if (bytes.size() < kIcoHeaderBytes) return shell::fail("malformed ICO: the header is cut short");
  const std::size_t count = le16(bytes, 4);
  if (count == 0) return shell::fail("malformed ICO: it holds no images");
  const std::size_t directoryEnd = kIcoHeaderBytes + count * kIcoEntryBytes;
  if (directoryEnd > bytes.size()) {
    return shell::fail("malformed ICO: a directory of " + std::to_string(count) +
                       " entries needs " + std::to_string(directoryEnd) + " bytes, the data has " +
                       std::to_string(bytes.size()));
  }

  std::optional<IcoEntry> best;
  std::optional<IcoEntry> firstUnsupported;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kIcoHeaderBytes + i * kIcoEntryBytes;
    const std::uint64_t length = le32(bytes, at + 8);
    const std::uint64_t offset = le32(bytes, at + 12);
    if (offset < directoryEnd || length == 0 || offset + length > bytes.size()) {
      return shell::fail("malformed ICO: entry " + std::to_string(i + 1) + " (" +
                         std::to_string(length) + " bytes at " + std::to_string(offset) +
                         ") lies outside the image data after the directory");
    }
    auto entry = probeEntry(i + 1, bytes.subspan(offset, length));
    if (!entry) return std::unexpected(entry.error());
    if (entry->kind == EntryKind::Unsupported) {
      if (!firstUnsupported) firstUnsupported = *entry;
      continue;
    }
    const auto area = [](const IcoEntry& e) { return std::uint64_t{e.size.width} * e.size.height; };
    if (!best || area(*entry) > area(*best)) best = *entry;
  }
  if (best) {
    if (best->kind == EntryKind::Png) return decodePng(best->data, limits);
    return decodeBitmap32(*best, limits);
  }
  if (firstUnsupported) {
    return shell::fail("the ICO holds no PNG or 32-bit image (entry " +
                       std::to_string(firstUnsupported->number) + " is a " +
                       std::to_string(firstUnsupported->bitCount) + "-bit bitmap)");
  }
  return shell::fail("malformed ICO: it holds no images");
}

}  // namespace

shell::Result<std::size_t> checkImageSize(ImageSize size, const ImageLimits& limits) {
  if (size.width == 0 || size.height == 0) {
    return shell::fail("the image is " + sizeText(size) + "; width and height must be at least 1");
  }
  if (size.width > limits.maxSide || size.height > limits.maxSide) {
    return shell::fail("the image is " + sizeText(size) + "; at most " +
                       std::to_string(limits.maxSide) + " pixels a side are accepted");
  }
  const std::uint64_t bytes = std::uint64_t{size.width} * size.height * 4;
  if (bytes > limits.maxPixelBytes) {
    return shell::fail("the image is " + sizeText(size) + ", " + std::to_string(bytes) +
                       " bytes as RGBA; at most " + std::to_string(limits.maxPixelBytes) +
                       " bytes are accepted");
  }
  return static_cast<std::size_t>(bytes);
}

shell::Result<shell::Image> imageFromRgba(std::vector<std::uint8_t> rgba, ImageSize size,
                                          const ImageLimits& limits) {
  auto bytes = checkImageSize(size, limits);
  if (!bytes) return std::unexpected(bytes.error());
  if (rgba.size() != *bytes) {
    return shell::fail("rgba holds " + std::to_string(rgba.size()) + " bytes; a " + sizeText(size) +
                       " image needs " + std::to_string(*bytes) + " (width x height x 4)");
  }
  return shell::Image{size.width, size.height, std::move(rgba)};
}

shell::Result<shell::Image> decodeImage(std::span<const std::uint8_t> encoded,
                                        const ImageLimits& limits) {
  if (encoded.empty()) return shell::fail("the image data is empty");
  if (encoded.size() > limits.maxEncodedBytes) {
    return shell::fail("the image data is " + std::to_string(encoded.size()) + " bytes; at most " +
                       std::to_string(limits.maxEncodedBytes) + " are accepted");
  }
  if (isPng(encoded)) return decodePng(encoded, limits);
  if (isIco(encoded)) return decodeIco(encoded, limits);
  if (auto name = otherFormatName(encoded)) {
    return shell::fail("unsupported image format " + std::string(*name) + "; expected PNG or ICO");
  }
  return shell::fail("unknown image format; expected PNG or ICO");
}

}  // namespace selvaro::modules
