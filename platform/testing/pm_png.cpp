// A small PNG writer for screenshots: 8-bit RGB, one IDAT chunk compressed
// with zlib, no filtering.
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "platform/testing/pm_png.h"

namespace {

// Highest byte first, whatever the machine's own order: 640 (0x280) goes out as 00 00 02 80.
void PutBe32(std::vector<unsigned char>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<unsigned char>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data, so start is taken after
// the length is written.
void PutChunk(std::vector<unsigned char>* out, const char* type, const std::vector<unsigned char>& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  uLong crc = crc32(0L, out->data() + start, static_cast<uInt>(out->size() - start));
  PutBe32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool WritePng(const char* path, LONG width, LONG height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return false;
  std::vector<unsigned char> raw;
  // Each row takes its filter byte plus three bytes a pixel: 7 for a row two pixels wide.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
  for (LONG y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (LONG x = 0; x < width; ++x) {
      std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      raw.push_back(static_cast<unsigned char>(p >> 16));
      raw.push_back(static_cast<unsigned char>(p >> 8));
      raw.push_back(static_cast<unsigned char>(p));
    }
  }
  // packedSize goes in as the worst-case room and comes back as the length used, which the resize
  // then cuts the buffer to.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBe32(&header, static_cast<std::uint32_t>(width));
  PutBe32(&header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", {});

  // Opened only once the whole image is in memory, so a failed compression leaves an existing file
  // untouched.
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose stands first so that it runs even after a short write; its result counts because
  // buffered bytes may fail only on closing.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}
