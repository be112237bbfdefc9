// The layer's one bitmap face ("System VIO"): an 8 x 16 PC font in code page
// 437 order, read from a PSF console font at run time (plain or gzip, PSF1 or
// PSF2), else the same PC font built into the program (generated at build
// time from console-data's font), so that text never lacks its glyphs.
#include <zlib.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pm_font_builtin.h"
#include "platform/pm_internal.h"

namespace {

std::optional<PmFont> loadedFont;
std::optional<std::string> fontFileOverride;

// Fonts tried in order; the first is the console-data package's PC font.
const char* const kFontPaths[] = {
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/consolefonts/default8x16.psf",
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/share/kbd/consolefonts/default8x16.psf.gz",
};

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

// The PC font built into the program.
void UseBuiltinFont(PmFont* font) {
  std::memcpy(font->glyphs, kBuiltinGlyphs, sizeof font->glyphs);
  font->cellWidth = 8;
  font->cellHeight = 16;
  font->descender = 4;
  font->source = "builtin";
}

}  // namespace

bool LoadPsfFont(const char* path, PmFont* font) {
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
  // Only the 8 x 16 cell is used: the layer's text cells are that size.
  if (width != 8 || height != 16 || glyphBytes != 16 || glyphCount < 256) return false;
  if (offset > data.size() || data.size() - offset < 256 * glyphBytes) return false;
  for (int c = 0; c < 256; ++c) std::memcpy(font->glyphs[c], &data[offset + c * glyphBytes], 16);
  font->cellWidth = 8;
  font->cellHeight = 16;
  font->descender = 4;
  font->source = std::string("psf:") + path;
  return true;
}

int ScaleForDpi(double dpi) {
  if (dpi < 144) return 1;
  return std::clamp(static_cast<int>(dpi / 96 + 0.5), 2, kMaxScale);
}

namespace {

// TREVOX_SCALE (1 to kMaxScale) overrides the display's density.
int ChooseScale() {
  const char* forced = std::getenv("TREVOX_SCALE");
  if (forced != nullptr && forced[0] >= '1' && forced[0] < '1' + kMaxScale && forced[1] == '\0') return forced[0] - '0';
  return std::clamp(layer.backend->displayScale(), 1, kMaxScale);
}

void LoadFont(PmFont* font) {
  if (fontFileOverride) {
    if (LoadPsfFont(fontFileOverride->c_str(), font)) return;
  } else {
    for (const char* path : kFontPaths)
      if (LoadPsfFont(path, font)) return;
  }
  UseBuiltinFont(font);
}

}  // namespace

const PmFont& QueryFont() {
  if (loadedFont) return *loadedFont;
  loadedFont.emplace();
  PmFont* font = &*loadedFont;
  LoadFont(font);
  font->scale = ChooseScale();
  font->cellWidth = 8 * font->scale;
  font->cellHeight = 16 * font->scale;
  font->descender = 4 * font->scale;
  return *font;
}

const PmFont& QueryFontMetrics() {
  if (loadedFont || layer.backend->hasDisplay() || SurfaceWanted()) return QueryFont();
  static const PmFont kPcMetrics{};  // the PC font's 8 x 16 cells, no glyphs
  return kPcMetrics;
}

void ResetFont() {
  loadedFont.reset();
  fontFileOverride.reset();
}

void UseFontFile(const char* path) {
  loadedFont.reset();
  if (path != nullptr)
    fontFileOverride = path;
  else
    fontFileOverride.reset();
}
