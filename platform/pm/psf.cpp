/*
 * Turns a console font on disk into 256 glyphs of 16 bytes, one byte for each row of 8 pixels. The
 * file is first read whole into memory; when it begins with the gzip mark it is read again through
 * zlib, which is found at run time with dlopen. The header then gives the place and shape of the
 * glyphs, and bytes are copied out after shape and length have been checked, so a refused file
 * leaves glyphs untouched.
 */
#include "platform/pm/psf.h"

#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMaxFontBytes = 4u << 20;  // no console font is this large

// zlib's reading of gzip files, loaded the first time a compressed font is
// read: a program that never draws glyphs never loads the library.
struct GzipReader {
  bool tried = false;
  gzFile (*open)(const char*, const char*) = nullptr;
  int (*read)(gzFile, voidp, unsigned) = nullptr;
  int (*close)(gzFile) = nullptr;
};
GzipReader gzip;

// The open pointer doubles as the mark of success, so it is cleared when one of the three
// functions is missing; tried makes a failed load final.
bool LoadGzipReader() {
  if (!gzip.tried) {
    gzip.tried = true;
    if (void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL)) {
      gzip.open = reinterpret_cast<decltype(gzip.open)>(dlsym(lib, "gzopen"));
      gzip.read = reinterpret_cast<decltype(gzip.read)>(dlsym(lib, "gzread"));
      gzip.close = reinterpret_cast<decltype(gzip.close)>(dlsym(lib, "gzclose"));
      if (gzip.open == nullptr || gzip.read == nullptr || gzip.close == nullptr) gzip.open = nullptr;
    }
  }
  return gzip.open != nullptr;
}

bool ReadGzipFile(const char* path, std::vector<unsigned char>* data) {
  if (!LoadGzipReader()) return false;
  gzFile file = gzip.open(path, "rb");
  if (file == nullptr) return false;
  unsigned char buf[8192];
  int n;
  while ((n = gzip.read(file, buf, sizeof buf)) > 0) {
    data->insert(data->end(), buf, buf + n);
    if (data->size() > kMaxFontBytes) break;
  }
  gzip.close(file);
  // Here n is 0 at the end of the data, above 0 after the size limit and -1 on a zlib error.
  return n >= 0 && !data->empty();
}

// The file's bytes, uncompressed when it is a gzip file.
bool ReadWholeFile(const char* path, std::vector<unsigned char>* data) {
  std::FILE* file = std::fopen(path, "rbe");
  if (file == nullptr) return false;
  unsigned char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
    data->insert(data->end(), buf, buf + n);
    if (data->size() > kMaxFontBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || data->empty()) return false;
  if (data->size() >= 2 && (*data)[0] == 0x1F && (*data)[1] == 0x8B) {
    data->clear();
    return ReadGzipFile(path, data);
  }
  return true;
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
  // The first test keeps the subtraction from wrapping below zero. A PSF1 font has offset 4 and
  // needs 4 + 256 * 16 = 4100 bytes.
  if (offset > data.size() || data.size() - offset < 256 * glyphBytes) return false;
  for (int c = 0; c < 256; ++c) std::memcpy(glyphs[c], &data[offset + c * glyphBytes], 16);
  return true;
}
