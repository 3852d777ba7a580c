// A small topic table for the export tests, written through the table cursor:
//
//   1 "Root <&> \"one\""   tutorial: a heading, a list, a table, code, red text, a picture and
//   |                      links to topic 2 (inside), 9 (outside), 999 (no topic) and a web
//   |                      address; example; notes
//   +- 3 "Child B"         (Sequence 5: before Child A) tutorial stored as a content archive
//   +- 2 "Child A"         (Sequence 10) links back to the root
//      +- 4 "Grandchild"
//   9 "Outside"            not below the root
#pragma once

#include <string>

namespace tarvalo::testing {

inline constexpr const char* kRootTitle = "Root <&> \"one\"";
inline constexpr const char* kPngHex =
    "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c63f8"
    "cfc0c000c220e23f03001ef003fd6f4190390000000049454e44ae426082";

// The PNG's bytes.
std::string FixturePng();

// Writes the table "Teknar-E" into `directory` (ending in "/"); returns the data file's path.
std::string WriteExportFixture(const std::string& directory);

}  // namespace tarvalo::testing
