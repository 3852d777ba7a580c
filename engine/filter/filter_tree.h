// The engine's side of filter data: the expression tree decoded against a table's field
// descriptors, and its classification by what the table's indexes can answer.
//
// Invariants of a decoded tree:
//  - unary nodes have Left only, binary and string comparison nodes Left and Right, field and
//    constant nodes neither;
//  - a field node's Field is the table's descriptor of that name;
//  - a constant's Value has Size bytes (at most kMaxFilterValueSize), the width its type needs;
//    a string constant of size 1 (the empty string) has Null set and no value bytes;
//  - the tree is no deeper than kMaxFilterDepth.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file_format.h"

namespace tarn {

// Optimisation classes.
enum : uint8_t {
  kIndexAnswerable = 0,   // an index range answers it
  kPartlyAnswerable = 1,  // an AND of which one side is answerable
  kPerRecord = 2,         // must be evaluated record by record
};

struct TFilterNode {
  uint32_t NodeClass = 0;  // kNodeUnary .. kNodeConstant
  int32_t Operator = 0;
  uint8_t OptimisationClass = kPerRecord;
  // Field nodes.
  std::string FieldName;
  TFieldDescriptor Field;
  // Constant nodes.
  uint8_t Type = 0;
  uint16_t Size = 0;
  bool Null = false;
  std::vector<uint8_t> Value;
  // String comparison nodes.
  uint16_t PartialLength = 0;
  bool CaseInsensitive = false;

  std::unique_ptr<TFilterNode> Left;
  std::unique_ptr<TFilterNode> Right;
};

// Decodes filter data. Damaged data (a reference or size outside its area, an unknown class,
// an operator its class does not have, a node used twice, a tree too deep) raises 10051
// naming `fileName`; a field name the table does not know raises 9985.
std::unique_ptr<TFilterNode> DecodeFilterData(std::span<const uint8_t> filterData,
                                              std::span<const TFieldDescriptor> fields,
                                              std::string_view fileName);

// Which indexes a table has, as classification asks.
enum class TIndexCase : uint8_t { Any, Sensitive, Insensitive };

class TFilterIndexInfo {
 public:
  virtual ~TFilterIndexInfo() = default;
  // True when the table has a primary index and an index whose first field is `field` and,
  // for a string field, whose case-insensitivity suits `indexCase`.
  virtual bool FieldIndexable(const TFieldDescriptor& field, TIndexCase indexCase) const = 0;
  // True when the keys of all strings that begin with a text lie together in an index, so
  // that a range answers a partial comparison; under a locale's collation they do not.
  virtual bool PrefixesContiguous() const { return true; }
};

// Sets the optimisation class of every node and returns the root's. Without index
// information (nullptr) every node is evaluated record by record. Within an AND the operand
// of the lower class is moved to the left.
uint8_t ClassifyTree(TFilterNode& root, const TFilterIndexInfo* indexes);

}  // namespace tarn
