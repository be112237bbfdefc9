// The layer's one bitmap face ("System VIO"): an 8 x 16 PC font in code page
// 437 order, read from a PSF console font at run time (plain or gzip, PSF1 or
// PSF2), else the same PC font built into the program (generated at build
// time from console-data's font), so that text never lacks its glyphs.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pm/pm_font_builtin.h"
#include "platform/pm/pm_internal.h"
#include "platform/pm/psf.h"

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
  if (!ReadPsf8x16(path, font->glyphs)) return false;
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
