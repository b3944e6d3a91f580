// Colours as the system stores them: red in the low byte, green in the next, blue in the third
// (0x00BBGGRR). A high byte of 0xFF marks a system colour (the low byte is its number);
// 0x1FFFFFFF (clNoColor, kept in instance_object.h for now) means "no colour".
#pragma once

#include <cstdint>

namespace velora {

using TColor = int32_t;
inline constexpr TColor kColorNone = 0x1FFFFFFF;  // the value of clNoColor
inline constexpr TColor clBlack = 0x000000;

inline constexpr TColor RGBToColor(int r, int g, int b) {
  return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace velora
