// Helpers of the filter tests: a reader that writes filter data out as text (and checks its
// layout on the way), and a small table of every comparable field type with record images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file_format.h"

namespace filtertest {

// The filter data as text, root first:
//   (L op R)                    binary node; op is = <> > < >= <= AND OR
//   ISBLANK(X) NOTBLANK(X) NOT(X)
//   STR(op ci=0|1 p=N L R)      string comparison node
//   Name#3                      field node with its field number
//   'text'                      string constant; "NULL''" for the empty one
//   T6:05000000                 any other constant: type code and value bytes in hex
// Returns "BAD: why" when the layout breaks a rule of the writer: header words, nodes in
// pre-order one after the other from offset 0, literals one after the other in the order the
// nodes use them, and nothing left over.
std::string Disassemble(std::span<const uint8_t> data);

// Fields (number: name type): 1 Name string[20], 2 Qty integer, 3 Price BCD(2), 4 Active
// Boolean, 5 Born date, 6 Small smallint, 7 W word, 8 F float, 9 T time, 10 Stamp date-time,
// 11 Cur currency, 12 Notes memo, 13 ID autoincrement, 14 Code string[4].
std::vector<tarn::TFieldDescriptor> FixtureFields();

// A record image of FixtureFields, written byte by byte from the layout: every field blank
// until set.
class TRecordImage {
 public:
  explicit TRecordImage(const std::vector<tarn::TFieldDescriptor>& fields, int32_t recordID = 1);
  TRecordImage& Str(int field, const std::string& text);
  TRecordImage& I16(int field, int16_t v);
  TRecordImage& U16(int field, uint16_t v);
  TRecordImage& I32(int field, int32_t v);
  TRecordImage& I64(int field, int64_t v);
  TRecordImage& F64(int field, double v);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  uint8_t* Value(int field);
  const std::vector<tarn::TFieldDescriptor>& fields_;
  std::vector<uint8_t> bytes_;
};

}  // namespace filtertest
