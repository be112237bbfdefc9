// A small PNG writer for the tests' screenshots; used by pm_test.cpp.
#pragma once

#include <cstdint>

#include "platform/pm/pm.h"

// Writes width x height 0x00RRGGBB pixels (top row first) as an RGB PNG.
bool WritePng(const char* path, LONG width, LONG height, const std::uint32_t* pixels);
