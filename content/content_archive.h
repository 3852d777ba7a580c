// Reading a topic's `Content` value: the value is either the tutorial text itself or a content
// archive, a zip archive whose entry "Test.ddd" holds the text. This header is the whole API of
// the reader; tarvalo_content links only zlib and libdeflate.
//
// UnpackContent never returns text that the archive's CRC-32 does not vouch for: a damaged
// entry simply does not count. It reads nothing outside the value it is given, and the memory
// it takes is bounded by what the value's bytes can really produce, never by a size field alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvalo {

// Raised for archives that cannot be read at all; what() is the message shown to the user
// ("Incomplete Zip File", "Not a valid zip file!", or empty for a cut stored entry).
class EContentError : public std::runtime_error {
 public:
  explicit EContentError(const std::string& message) : std::runtime_error(message) {}
};

// How a `Content` value is to be read.
enum class TContentClass {
  Null,     // the field is null: no tutorial text
  Raw,      // the bytes are the text itself
  Archive,  // a content archive: begins with 50 4B 03 04 14
};

// Looks at the first five bytes only; a value shorter than five bytes is raw.
TContentClass ClassifyContent(std::optional<std::span<const uint8_t>> field);

enum class TUnpackKind {
  Empty,    // the field is null
  Raw,      // `text` holds the field's bytes
  Archive,  // `text` holds the entry's text, `archiveSize` the size of the archive
  Nothing,  // an archive, but no entry "Test.ddd" passed extraction: keep what was shown
};

struct TUnpackResult {
  TUnpackKind kind = TUnpackKind::Empty;
  std::vector<uint8_t> text;
  size_t archiveSize = 0;
};

// Receives the percentage done (0 to 100) while an entry is extracted, and 0 once an entry
// has completed.
using TUnpackProgress = std::function<void(int percent)>;

// `field` is the field's bytes as read from its BLOB stream, or nullopt for a null field.
// Throws EContentError for the archive failures above.
TUnpackResult UnpackContent(std::optional<std::span<const uint8_t>> field,
                            const TUnpackProgress& progress = {});

}  // namespace tarvalo
