// Reads PSF console fonts: used by the window layer's font (pm_font.cpp) and
// by the generator of the built-in font (tools/fontgen.cpp).
#pragma once

#include <cstdint>

// The first 256 glyphs (code page 437 order) of an 8 x 16 PSF1 or PSF2 font,
// plain or gzip; false when path is no such font.
bool ReadPsf8x16(const char* path, std::uint8_t glyphs[256][16]);
