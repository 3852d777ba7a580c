/*
 * Turns encoded filter data back into text and builds record images byte by byte, so that tests
 * can compare both with plain values. The disassembler checks the header, then follows the nodes
 * recursively from the root, while two running totals prove that nodes and literals lie without
 * gaps in the order of their use. A broken rule throws a runtime_error, which Disassemble returns
 * as text. The record images rely on the field list for offsets, and store a presence byte in
 * front of each value.
 */
#include "tests/engine/filter/filter_test_support.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace filtertest {
namespace {

// Words are little-endian: the bytes 34 12 give 0x1234. Truncated data throws here and so ends as
// a BAD text.
uint16_t U16At(std::span<const uint8_t> d, size_t at) {
  if (at + 2 > d.size()) throw std::runtime_error("read past the end");
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

uint32_t U32At(std::span<const uint8_t> d, size_t at) {
  return U16At(d, at) | (static_cast<uint32_t>(U16At(d, at + 2)) << 16);
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

const char* OperatorText(uint32_t op) {
  // The position is the operator code, so 3 gives = and 11 gives OR; codes from 12 up become a
  // question mark.
  static const char* const kTexts[] = {"?",  "ISBLANK", "NOTBLANK", "=",  "<>", ">",
                                       "<",  ">=",      "<=",       "NOT", "AND", "OR"};
  return op < 12 ? kTexts[op] : "?";
}

class TDisassembler {
 public:
  explicit TDisassembler(std::span<const uint8_t> d) : d_(d) {}

  std::string Run() {
    if (d_.size() < 10) throw std::runtime_error("no header");
    // The header is five words: 0, the total size, 0xFFFF, the node area's offset (10, right after
    // the header) and the literal area's offset, read below.
    if (U16At(d_, 0) != 0 || U16At(d_, 2) != d_.size() || U16At(d_, 4) != 0xFFFF ||
        U16At(d_, 6) != 10) {
      throw std::runtime_error("header words");
    }
    literalArea_ = U16At(d_, 8);
    std::string text = Node(0);
    // Both totals must meet their area's end, which exposes bytes that no node refers to. A lone
    // field node named F3 takes 12 bytes plus a 3-byte literal: the literal area starts at 22 and
    // the data ends at 25.
    if (10 + nextNode_ != literalArea_) throw std::runtime_error("node area size");
    if (literalArea_ + nextLiteral_ != d_.size()) throw std::runtime_error("literal area size");
    return text;
  }

 private:
  // References count from the start of the node area and must equal the sum of the sizes claimed
  // so far. A node referred to twice, or a cycle, fails on the second visit, so the recursion
  // ends.
  size_t Claim(uint16_t ref, size_t size) {
    if (ref != nextNode_) throw std::runtime_error("node out of pre-order");
    nextNode_ += size;
    return 10 + ref;
  }

  // Keeps the same rule for literals, and checks the end so that the caller can take the returned
  // range from the data.
  size_t Literal(uint16_t ref, size_t size) {
    if (ref != nextLiteral_) throw std::runtime_error("literal out of order");
    nextLiteral_ += size;
    if (literalArea_ + nextLiteral_ > d_.size()) throw std::runtime_error("literal past the end");
    return literalArea_ + ref;
  }

  std::string Node(uint16_t ref) {
    // Covers the 8 bytes of class and operator that each node starts with. Operands reaching into
    // the literal area show up as a size mismatch in Run.
    if (size_t{10} + ref + 8 > literalArea_) throw std::runtime_error("node past its area");
    uint32_t nodeClass = U32At(d_, 10 + ref);
    uint32_t op = U32At(d_, 10 + ref + 4);
    // Whole node sizes by class: 8 bytes plus 2 for each operand word, so a binary node with two
    // words takes 12 and a string comparison with four takes 16.
    static const size_t kSizes[] = {0, 10, 12, 16, 12, 14};
    if (nodeClass < 1 || nodeClass > 5) throw std::runtime_error("node class");
    // Claimed before the children are read, which is what makes the required order pre-order.
    size_t at = Claim(ref, kSizes[nodeClass]) + 8;
    switch (nodeClass) {
      case 1: return std::string(OperatorText(op)) + "(" + Node(U16At(d_, at)) + ")";
      case 2: {
        // Read in a statement of its own: the operands of + have no fixed evaluation order, and
        // Claim accepts the left subtree only before the right one.
        std::string left = Node(U16At(d_, at));
        return "(" + left + " " + OperatorText(op) + " " + Node(U16At(d_, at + 2)) + ")";
      }
      case 3: {
        std::string head = std::string("STR(") + OperatorText(op) +
                           " ci=" + std::to_string(U16At(d_, at)) +
                           " p=" + std::to_string(U16At(d_, at + 2)) + " ";
        std::string left = Node(U16At(d_, at + 4));
        return head + left + " " + Node(U16At(d_, at + 6)) + ")";
      }
      case 4: {
        if (op != 13) throw std::runtime_error("field operator");
        uint16_t number = U16At(d_, at);
        size_t start = literalArea_ + U16At(d_, at + 2);
        std::string name;
        for (size_t i = start; i < d_.size() && d_[i] != 0; ++i) name.push_back(static_cast<char>(d_[i]));
        // The extra byte is the terminating zero. If the name ran to the end of the data without
        // one, this size goes past the end and Literal throws.
        Literal(U16At(d_, at + 2), name.size() + 1);
        return name + "#" + std::to_string(number);
      }
      default: {
        if (op != 14) throw std::runtime_error("constant operator");
        uint16_t type = U16At(d_, at);
        uint16_t size = U16At(d_, at + 2);
        size_t start = Literal(U16At(d_, at + 4), size);
        std::span<const uint8_t> value = d_.subspan(start, size);
        if (type == 1) {
          // The size of a string includes its terminating zero, so 'ab' has size 3, and size 1 is
          // the empty string.
          if (size == 0 || value[size - 1] != 0) throw std::runtime_error("string without zero");
          if (size == 1) return "NULL''";
          return "'" + std::string(value.begin(), value.end() - 1) + "'";
        }
        return "T" + std::to_string(type) + ":" + Hex(value);
      }
    }
  }

  std::span<const uint8_t> d_;
  size_t literalArea_ = 0;
  size_t nextNode_ = 0;
  size_t nextLiteral_ = 0;
};

tarn::TFieldDescriptor Field(const char* name, uint8_t type, uint8_t subType = 0,
                             uint8_t size = 0, uint8_t decimals = 0) {
  tarn::TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSubType = subType;
  field.FieldSize = size;
  field.FieldDecimals = decimals;
  return field;
}

}  // namespace

std::string Disassemble(std::span<const uint8_t> data) {
  try {
    return TDisassembler(data).Run();
  } catch (const std::runtime_error& e) {
    return std::string("BAD: ") + e.what();
  }
}

std::vector<tarn::TFieldDescriptor> FixtureFields() {
  using namespace tarn;
  std::vector<TFieldDescriptor> fields = {
      Field("Name", kTypeString, 0, 20), Field("Qty", kTypeInteger),
      Field("Price", kTypeBCD, 0, 0, 2), Field("Active", kTypeBoolean),
      Field("Born", kTypeDate),          Field("Small", kTypeSmallint),
      Field("W", kTypeWord),             Field("F", kTypeFloat),
      Field("T", kTypeTime),             Field("Stamp", kTypeDateTime),
      Field("Cur", kTypeFloat, kSubCurrency), Field("Notes", kTypeBlob, kSubMemo),
      Field("ID", kTypeInteger, kSubAutoInc), Field("Code", kTypeString, 0, 4)};
  // Numbers follow the list order from 1, because TRecordImage looks a field up at field - 1.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  DeriveLayout(fields);
  return fields;
}

// Keeps a reference to the field list, which must outlive the image.
TRecordImage::TRecordImage(const std::vector<tarn::TFieldDescriptor>& fields, int32_t recordID)
    : fields_(fields) {
  // Nine bytes precede the fields, with the record ID in bytes 5 to 8. Autoincrement fields add no
  // space; each other field adds its value and one presence byte.
  size_t size = 9;
  for (const auto& f : fields) {
    if (!f.IsAutoInc()) size += f.PhysicalSize + 1;
  }
  bytes_.assign(size, 0);
  // Lowest byte first: ID 258 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes_[5 + i] = static_cast<uint8_t>(recordID >> (8 * i));
}

// Marks the field present and returns its first value byte. An unknown field number throws, but
// the length of what the caller then writes is not checked.
uint8_t* TRecordImage::Value(int field) {
  const tarn::TFieldDescriptor& f = fields_.at(static_cast<size_t>(field - 1));
  bytes_.at(f.FieldOffset) = 1;
  return &bytes_.at(f.FieldOffset + 1u);
}

TRecordImage& TRecordImage::Str(int field, const std::string& text) {
  uint8_t* p = Value(field);
  // Writes neither a length nor a terminator, so the text must fit the field; bytes after it keep
  // their earlier content, zero in a new image.
  std::copy(text.begin(), text.end(), p);
  return *this;
}

TRecordImage& TRecordImage::I16(int field, int16_t v) { return U16(field, static_cast<uint16_t>(v)); }

TRecordImage& TRecordImage::U16(int field, uint16_t v) {
  uint8_t* p = Value(field);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return *this;
}

TRecordImage& TRecordImage::I32(int field, int32_t v) {
  uint8_t* p = Value(field);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return *this;
}

TRecordImage& TRecordImage::I64(int field, int64_t v) {
  uint8_t* p = Value(field);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  return *this;
}

TRecordImage& TRecordImage::F64(int field, double v) {
  uint64_t bits;
  // Takes the bit pattern of the double; a cast to an integer would convert the value and lose the
  // fraction.
  std::memcpy(&bits, &v, sizeof bits);
  return I64(field, static_cast<int64_t>(bits));
}

}  // namespace filtertest
