// Small value types shared by the control interfaces: colours, font styles and fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};

// Style bits of a font, as the formatting bar tests them.
enum FontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font as the font dialog and the rich-text view report it; size in points.
struct TextFont {
  std::string name;
  int size = 0;
  int style = 0;  // FontStyle bits
  Color color = kBlack;
  bool operator==(const TextFont&) const = default;
};

// A change of some parts of a font; the parts left empty keep their value.
struct FontChange {
  std::optional<std::string> name;
  std::optional<int> size;
  std::optional<int> style;
  std::optional<Color> color;
};

}  // namespace platform
