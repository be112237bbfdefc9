/*
 * Loads the first 256 glyphs of an 8x16 PSF console font, gzipped or plain, into the caller's
 * table. The file is read whole into memory, its PSF1 or PSF2 header is reduced to the same five
 * values, and one set of checks on them guards the copy. The table is written only after those
 * checks pass, so a failed call leaves it as it was.
 */
#include "platform/psf.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

bool ReadWholeFile(const char* path, std::vector<unsigned char>* data) {
  gzFile file = gzopen(path, "rb");  // reads plain files unchanged too
  if (file == nullptr) return false;
  unsigned char buf[8192];
  int n;
  while ((n = gzread(file, buf, sizeof buf)) > 0) {
    data->insert(data->end(), buf, buf + n);
    if (data->size() > (4u << 20)) break;  // no console font is this large
  }
  gzclose(file);
  return n >= 0 && !data->empty();
}

std::uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool ReadPsf8x16(const char* path, std::uint8_t glyphs[256][16]) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, &data)) return false;
  std::size_t offset = 0, glyphCount = 0, glyphBytes = 0, height = 0, width = 8;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {  // PSF1
    glyphCount = (data[2] & 0x01) != 0 ? 512 : 256;
    height = glyphBytes = data[3];
    offset = 4;
  } else if (data.size() >= 32 && ReadLe32(&data[0]) == 0x864AB572u) {  // PSF2
    offset = ReadLe32(&data[8]);
    glyphCount = ReadLe32(&data[16]);
    glyphBytes = ReadLe32(&data[20]);
    height = ReadLe32(&data[24]);
    width = ReadLe32(&data[28]);
  } else {
    return false;
  }
  if (width != 8 || height != 16 || glyphBytes != 16 || glyphCount < 256) return false;
  // Comparing the offset first keeps the unsigned subtraction from wrapping. The 256 glyphs need
  // 4096 bytes after it, even in a font of 512.
  if (offset > data.size() || data.size() - offset < 256 * glyphBytes) return false;
  for (int c = 0; c < 256; ++c) std::memcpy(glyphs[c], &data[offset + c * glyphBytes], 16);
  return true;
}
