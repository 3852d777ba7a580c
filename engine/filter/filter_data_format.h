// The filter data: the binary expression tree that a filter text or a locate request becomes
// and that the engine's filters decode. One contiguous buffer, all integers little-endian.
//
//   offset 0   u16  0
//   offset 2   u16  total size of the buffer in bytes
//   offset 4   u16  0xFFFF
//   offset 6   u16  offset of the node area (always 10)
//   offset 8   u16  offset of the literal area (10 + size of the node area)
//   offset 10       node area: the nodes one after the other, the root first (pre-order)
//   ...             literal area: field names and constant values, in the order written
//
// Node references are byte offsets from the start of the node area, literal references byte
// offsets from the start of the literal area. Every node is a u32 node class, a u32 operator
// code and u16 operands:
//
//   class 1 unary             operator 1, 2, 9     operand node                    (10 bytes)
//   class 2 binary            operator 3-8, 10, 11 left node, right node           (12 bytes)
//   class 3 string comparison operator 3, 4        case-insensitive (0/1), partial length,
//                                                  field node, constant node       (16 bytes)
//   class 4 field             operator 13          field number, literal offset of the
//                                                  zero-terminated name            (12 bytes)
//   class 5 constant          operator 14          type code, size in bytes, literal offset
//                                                  of the value                    (14 bytes)
//
// A string constant is its characters followed by a zero byte; one of size 1 is the empty
// string, which the evaluator treats as null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr size_t kFilterHeaderSize = 10;
constexpr uint16_t kFilterMarker = 0xFFFF;
// The size field is 16 bits wide, and so is every reference.
constexpr size_t kMaxFilterDataSize = 65535;
// Deepest expression tree accepted from a text, a locate request or filter data: deep enough
// for any filter a person writes, shallow enough that recursion over it cannot exhaust a stack.
constexpr int kMaxFilterDepth = 128;
// A constant value (and an evaluated value) has at most this many bytes.
constexpr size_t kMaxFilterValueSize = 255;

// Operator codes, shared by the parser's nodes, the filter data and the evaluator.
enum : int32_t {
  kOpIsBlank = 1,
  kOpIsNotBlank = 2,
  kOpEqual = 3,
  kOpNotEqual = 4,
  kOpGreater = 5,
  kOpLess = 6,
  kOpGreaterOrEqual = 7,
  kOpLessOrEqual = 8,
  kOpNot = 9,
  kOpAnd = 10,
  kOpOr = 11,
  kOpField = 13,
  kOpConstant = 14,
};

// Node classes of the filter data.
enum : uint32_t {
  kNodeUnary = 1,
  kNodeBinary = 2,
  kNodeStringCompare = 3,
  kNodeField = 4,
  kNodeConstant = 5,
};

// Header offsets.
constexpr size_t kFilterSizeOffset = 2;
constexpr size_t kFilterMarkerOffset = 4;
constexpr size_t kFilterNodeAreaOffset = 6;
constexpr size_t kFilterLiteralAreaOffset = 8;

// Bytes of one node of each class: the class and operator words, then 16-bit operands.
constexpr size_t kNodeHeadSize = 8;
constexpr size_t NodeSizeOf(uint32_t nodeClass) {
  switch (nodeClass) {
    case kNodeUnary: return kNodeHeadSize + 2;
    case kNodeBinary: return kNodeHeadSize + 4;
    case kNodeStringCompare: return kNodeHeadSize + 8;
    case kNodeField: return kNodeHeadSize + 4;
    case kNodeConstant: return kNodeHeadSize + 6;
    default: return 0;
  }
}

inline bool IsComparisonOperator(int32_t op) { return op >= kOpEqual && op <= kOpLessOrEqual; }

}  // namespace tarn
