// Windows code pages for 8-bit RTF text, through ICU converters, and the UTF-8 helpers the
// reader and writer share. Unknown code pages fall back to windows-1252, the system's own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace platform::richtext {

inline constexpr int kWindowsLatin1 = 1252;

// The code page of a Windows character set, or nothing for the default set (1) and unknown ones.
std::optional<int> CodePageOfCharset(int charset);
// The code page of a font's character set; `documentCodePage` where the set names none.
int CodePageForCharset(int charset, int documentCodePage);

// Appends `codePoint` as UTF-8; surrogates and values beyond U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);
// Decodes the code point at `pos` and moves `pos` past it; malformed bytes give U+FFFD.
// REQUIRES: pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Converts between code pages and Unicode, keeping one ICU converter per code page.
class CodePageConverter {
 public:
  CodePageConverter();
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  // Appends `bytes` in `codePage` to `out` as UTF-8; bytes that do not decode give the code
  // page's substitution character (U+FFFD, or U+001A where ICU's table says so).
  void Decode(int codePage, std::string_view bytes, std::string& out);
  // The bytes of `codePoint` in `codePage`, when it has them and they decode back to it.
  std::optional<std::string> Encode(int codePage, char32_t codePoint);

 private:
  struct ConverterCloser {
    void operator()(UConverter* converter) const;
  };
  using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

  UConverter& ConverterFor(int codePage);

  std::map<int, ConverterPtr> converters_;
};

}  // namespace platform::richtext
