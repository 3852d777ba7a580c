// TFilterExpr: the expression tree of a filter on the dataset side, and its filter data.
// The parser (TExprParser) and the locate requests (BuildEqualityNode) build the tree;
// SerializeTree checks it against the dataset's fields, converts the constants to the fields'
// types and writes the filter data (filter_data_format.h).
//
// Invariants:
//  - every node of the tree was made by AddTreeNode of this TFilterExpr and lives in its node
//    chain (head_, newest first) until the TFilterExpr is destroyed;
//  - a node's Depth is 1 + the larger Depth of its operands, and never exceeds kMaxFilterDepth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter/filter_constant.h"
#include "engine/filter/filter_fields.h"

namespace tarn {

enum : uint8_t {
  kExprField = 0,
  kExprConstant = 1,
  kExprOperator = 2,
};

// Filter options: the dataset's FilterOptions, or the locate request's.
enum : uint8_t {
  kFilterCaseInsensitive = 1,
  kFilterNoPartialCompare = 2,
};

struct TExprNode {
  std::unique_ptr<TExprNode> Next;  // the node allocated before this one
  uint8_t Kind = kExprField;
  bool Partial = false;  // the last comparison of a locate with partial key
  int32_t Operator = 0;  // kind kExprOperator
  TExprValue Data;       // field name (kind kExprField) or constant value (kind kExprConstant)
  TExprNode* Left = nullptr;
  TExprNode* Right = nullptr;  // unused by unary operators
  int Depth = 1;
};

class TFilterExpr {
 public:
  // `dataSet` must outlive this object.
  TFilterExpr(const TFilterFieldSource& dataSet, uint8_t options);
  ~TFilterExpr();
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;

  // Raises SExprIncorrect when the new node would make the tree deeper than kMaxFilterDepth.
  TExprNode* AddTreeNode(uint8_t kind, int32_t op, TExprNode* left, TExprNode* right,
                         TExprValue data);

  // The comparison `fieldName` op `value`, as a locate request builds it.
  TExprNode* BuildEqualityNode(std::string_view fieldName, int32_t op, const TExprValue& value);

  // The filter data of the tree under `root`. Raises the SExpr errors of a tree that does not
  // suit the dataset, the conversion error of a constant that is no value of its field's type,
  // and SExprIncorrect when the data would exceed kMaxFilterDataSize.
  std::vector<uint8_t> SerializeTree(const TExprNode* root);

 private:
  class TWriter;
  struct TStringMatch {
    std::string Text;
    uint16_t PartialLength = 0;
  };

  std::optional<TStringMatch> StringMatchOf(const TExprNode& node, std::string text) const;

  // Each writes its node (and the nodes under it) and returns the node's reference.
  uint16_t EmitExpression(TWriter& writer, const TExprNode& node);
  uint16_t EmitComparison(TWriter& writer, const TExprNode& node);
  uint16_t EmitStringComparison(TWriter& writer, int32_t op, const TFilterField& field,
                                const TStringMatch& match);
  uint16_t EmitBinary(TWriter& writer, int32_t op, const TFilterField& left,
                      const TFilterField& right);
  uint16_t EmitField(TWriter& writer, const TFilterField& field);
  uint16_t EmitConstant(TWriter& writer, const TFilterConstant& constant);
  TFilterField LookUpField(const TExprNode& node) const;

  const TFilterFieldSource& dataSet_;
  uint8_t options_;
  std::unique_ptr<TExprNode> head_;
};

// The filter data of a locate or lookup: each field equal to its value, joined by and in
// field order; with `partialKey` the last comparison is marked partial. REQUIRES: as many
// values as names, at least one.
std::vector<uint8_t> BuildLocateFilter(const TFilterFieldSource& dataSet,
                                       const std::vector<std::string>& fieldNames,
                                       const std::vector<TExprValue>& values,
                                       bool caseInsensitive, bool partialKey);

}  // namespace tarn
