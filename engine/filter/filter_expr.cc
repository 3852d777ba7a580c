/*
 * Builds an expression tree and writes it out as binary filter data. AddTreeNode creates the nodes
 * and links them into a chain that owns them, while Left and Right merely point at nodes in that
 * chain. SerializeTree then walks down from the root: each Emit method reserves its own node,
 * emits its operands and stores their offsets, which yields the root-first layout. TWriter keeps
 * nodes and literals apart because the start of the literal area is known only once the last node
 * is written. BuildLocateFilter takes lists of fields and values through the same steps.
 */
#include "engine/filter/filter_expr.h"

#include <algorithm>

#include "engine/base/byte_order.h"
#include "engine/filter/filter_data_format.h"
#include "engine/filter/filter_messages.h"

namespace tarn {

// Builds the two areas of the filter data side by side: nodes are appended to the node area
// (so a node written before its operands precedes them), literals to the literal area.
class TFilterExpr::TWriter {
 public:
  // Returns an offset, not a pointer, because nodes added later may move the vector's storage. The
  // operands stay zero until SetOperand fills them in.
  uint16_t ReserveNode(uint32_t nodeClass, int32_t op) {
    size_t offset = nodes_.size();
    nodes_.resize(offset + NodeSizeOf(nodeClass), 0);
    PutU32(&nodes_[offset], nodeClass);
    PutU32(&nodes_[offset + 4], static_cast<uint32_t>(op));
    // Has to come before the cast below: within the size limit, every offset fits 16 bits.
    CheckSize();
    return static_cast<uint16_t>(offset);
  }

  void SetOperand(uint16_t node, int index, uint16_t value) {
    // The index counts 16-bit operands after the 8-byte head: operand 1 of the node at offset 12
    // lies at 12 + 8 + 2 = 22.
    PutU16(&nodes_[node + kNodeHeadSize + 2 * static_cast<size_t>(index)], value);
  }

  uint16_t AppendLiteral(const std::vector<uint8_t>& bytes) {
    // The offset counts from the start of the literal area, so it stays valid however many nodes
    // follow. Equal literals are not shared.
    size_t offset = literals_.size();
    literals_.insert(literals_.end(), bytes.begin(), bytes.end());
    CheckSize();
    return static_cast<uint16_t>(offset);
  }

  std::vector<uint8_t> Finish() const {
    // Comparing a field with an integer takes a binary, a field and a constant node, 12 + 12 + 14
    // = 38 bytes, so the literals start at 48.
    size_t literalArea = kFilterHeaderSize + nodes_.size();
    std::vector<uint8_t> data(literalArea + literals_.size());
    PutU16(&data[0], 0);
    PutU16(&data[kFilterSizeOffset], static_cast<uint16_t>(data.size()));
    PutU16(&data[kFilterMarkerOffset], kFilterMarker);
    PutU16(&data[kFilterNodeAreaOffset], static_cast<uint16_t>(kFilterHeaderSize));
    PutU16(&data[kFilterLiteralAreaOffset], static_cast<uint16_t>(literalArea));
    std::copy(nodes_.begin(), nodes_.end(), data.begin() + kFilterHeaderSize);
    std::copy(literals_.begin(), literals_.end(),
              data.begin() + static_cast<std::ptrdiff_t>(literalArea));
    return data;
  }

 private:
  // Sizes and references are 16-bit; a larger tree cannot be written.
  void CheckSize() const {
    if (kFilterHeaderSize + nodes_.size() + literals_.size() > kMaxFilterDataSize) {
      FilterError(SExprIncorrect);
    }
  }

  std::vector<uint8_t> nodes_;
  std::vector<uint8_t> literals_;
};

namespace {

// Needed when the operands change places: 5 < A becomes A > 5. Equal and not equal are symmetric
// and stay as they are.
int32_t MirrorOperator(int32_t op) {
  switch (op) {
    case kOpGreater: return kOpLess;
    case kOpLess: return kOpGreater;
    case kOpGreaterOrEqual: return kOpLessOrEqual;
    case kOpLessOrEqual: return kOpGreaterOrEqual;
    default: return op;
  }
}

constexpr size_t kMaxStringCharacters = 255;

}  // namespace

// The partial length of an equality with a string, and whether it needs a string comparison
// node: a trailing "*" asks for a partial compare unless the options forbid it; a locate with
// partial key compares the whole given text as a prefix.
std::optional<TFilterExpr::TStringMatch> TFilterExpr::StringMatchOf(const TExprNode& node,
                                                                    std::string text) const {
  size_t partial = 0;
  if (node.Partial) {
    // The whole text is the prefix here, so a trailing "*" remains an ordinary character.
    partial = text.size();
  } else if ((options_ & kFilterNoPartialCompare) == 0 && text.size() >= 2 && text.back() == '*') {
    // "ab*" becomes "ab" with partial length 2. A lone "*" fails the size test and is compared
    // literally, since an empty prefix would give length 0, which means a full comparison.
    text.pop_back();
    partial = text.size();
  }
  // StringConstant cuts the text to the same 255, so the prefix must not claim more.
  partial = std::min(partial, kMaxStringCharacters);
  // A case-sensitive, full comparison needs nothing beyond a plain binary node, so no match is
  // returned.
  if ((options_ & kFilterCaseInsensitive) == 0 && partial == 0) return std::nullopt;
  return TStringMatch{std::move(text), static_cast<uint16_t>(partial)};
}

TFilterExpr::TFilterExpr(const TFilterFieldSource& dataSet, uint8_t options)
    : dataSet_(dataSet), options_(options) {}

// Unlinks the chain node by node: a chain of thousands would otherwise be freed recursively.
TFilterExpr::~TFilterExpr() {
  while (head_) head_ = std::move(head_->Next);
}

TExprNode* TFilterExpr::AddTreeNode(uint8_t kind, int32_t op, TExprNode* left, TExprNode* right,
                                    TExprValue data) {
  // A leaf has depth 1. Keeping the depth in each node allows the limit to be tested here, before
  // EmitExpression recurses over the tree.
  int depth = 1 + std::max(left ? left->Depth : 0, right ? right->Depth : 0);
  if (depth > kMaxFilterDepth) FilterError(SExprIncorrect);
  auto node = std::make_unique<TExprNode>();
  node->Kind = kind;
  node->Operator = op;
  node->Data = std::move(data);
  node->Left = left;
  node->Right = right;
  node->Depth = depth;
  // The new node takes over the old chain and becomes its head. The returned pointer is valid as
  // long as this TFilterExpr lives; callers must not delete it.
  node->Next = std::move(head_);
  head_ = std::move(node);
  return head_.get();
}

TExprNode* TFilterExpr::BuildEqualityNode(std::string_view fieldName, int32_t op,
                                          const TExprValue& value) {
  // The operator stays 0 because EmitField writes kOpField itself; the name is kept as text in
  // Data, where LookUpField expects it.
  TExprNode* field = AddTreeNode(kExprField, 0, nullptr, nullptr, std::string(fieldName));
  TExprNode* constant = AddTreeNode(kExprConstant, 0, nullptr, nullptr, value);
  return AddTreeNode(kExprOperator, op, field, constant, {});
}

std::vector<uint8_t> TFilterExpr::SerializeTree(const TExprNode* root) {
  TWriter writer;
  // A locate request without any field and value pair ends here, as its root is still null.
  if (root == nullptr) FilterError(SExprIncorrect);
  EmitExpression(writer, *root);
  return writer.Finish();
}

TFilterField TFilterExpr::LookUpField(const TExprNode& node) const {
  std::string name = ExprValueText(node.Data);
  std::optional<TFilterField> field = dataSet_.FindField(name);
  // A field that exists but is no data field gets the same error as an unknown name.
  if (!field || !field->DataField) FilterError(SExprBadField, name);
  return *field;
}

uint16_t TFilterExpr::EmitExpression(TWriter& writer, const TExprNode& node) {
  if (node.Kind == kExprField) {
    // A field used alone as a condition: a Boolean field stands for "field = true".
    TFilterField field = LookUpField(node);
    if (field.Type != TFilterFieldType::Boolean) FilterError(SExprNotBoolean, field.Name);
    uint16_t self = writer.ReserveNode(kNodeBinary, kOpEqual);
    writer.SetOperand(self, 0, EmitField(writer, field));
    // The bytes 1, 0 are the little-endian 16-bit 1 that ConvertConstant also produces for true.
    writer.SetOperand(self, 1, EmitConstant(writer, TFilterConstant{kTypeBoolean, {1, 0}}));
    return self;
  }
  if (node.Kind != kExprOperator) FilterError(SExprIncorrect);
  if (IsComparisonOperator(node.Operator)) return EmitComparison(writer, node);
  if ((node.Operator == kOpAnd || node.Operator == kOpOr) && node.Left && node.Right) {
    uint16_t self = writer.ReserveNode(kNodeBinary, node.Operator);
    // The argument is evaluated before SetOperand runs, so the child has been appended, and the
    // storage possibly moved, before the node is indexed.
    writer.SetOperand(self, 0, EmitExpression(writer, *node.Left));
    writer.SetOperand(self, 1, EmitExpression(writer, *node.Right));
    return self;
  }
  if (node.Operator == kOpNot && node.Left) {
    uint16_t self = writer.ReserveNode(kNodeUnary, kOpNot);
    writer.SetOperand(self, 0, EmitExpression(writer, *node.Left));
    return self;
  }
  // Reached by an and, or or not that lacks an operand, and by the blank operators, which are
  // written only for comparisons with null.
  FilterError(SExprIncorrect);
}

uint16_t TFilterExpr::EmitComparison(TWriter& writer, const TExprNode& node) {
  const TExprNode* left = node.Left;
  const TExprNode* right = node.Right;
  int32_t op = node.Operator;
  // A comparison compares values: a condition as an operand has no value to compare.
  if (!left || !right || left->Kind == kExprOperator || right->Kind == kExprOperator) {
    FilterError(SExprIncorrect);
  }
  // Puts the field on the left, where the code below expects it. Two fields keep their order.
  if (right->Kind == kExprField && left->Kind != kExprField) {
    std::swap(left, right);
    op = MirrorOperator(op);
  }
  if (left->Kind != kExprField) FilterError(SExprBadField, ExprValueText(left->Data));
  TFilterField field = LookUpField(*left);
  // The string options have no effect between two fields: the result is a plain binary node.
  if (right->Kind == kExprField) return EmitBinary(writer, op, field, LookUpField(*right));
  if (std::holds_alternative<std::monostate>(right->Data)) {
    if (op != kOpEqual && op != kOpNotEqual) FilterError(SExprBadNullTest);
    // A null has no constant form, so "= null" turns into a blank test and "<> null" into its
    // opposite.
    uint16_t self = writer.ReserveNode(kNodeUnary, op == kOpEqual ? kOpIsBlank : kOpIsNotBlank);
    writer.SetOperand(self, 0, EmitField(writer, field));
    return self;
  }
  // An empty text skips the string match and becomes a constant of size 1, which counts as null,
  // so an equality with it finds blank fields.
  const auto* text = std::get_if<std::string>(&right->Data);
  if ((op == kOpEqual || op == kOpNotEqual) && field.Type == TFilterFieldType::String && text &&
      !text->empty()) {
    if (std::optional<TStringMatch> match = StringMatchOf(node, *text)) {
      return EmitStringComparison(writer, op, field, *match);
    }
  }
  uint16_t self = writer.ReserveNode(kNodeBinary, op);
  writer.SetOperand(self, 0, EmitField(writer, field));
  writer.SetOperand(self, 1, EmitConstant(writer, ConvertConstant(right->Data, field, dataSet_)));
  return self;
}

uint16_t TFilterExpr::EmitStringComparison(TWriter& writer, int32_t op, const TFilterField& field,
                                           const TStringMatch& match) {
  uint16_t self = writer.ReserveNode(kNodeStringCompare, op);
  writer.SetOperand(self, 0, (options_ & kFilterCaseInsensitive) != 0 ? 1 : 0);
  writer.SetOperand(self, 1, match.PartialLength);
  writer.SetOperand(self, 2, EmitField(writer, field));
  // The text no longer has its trailing "*" if that asked for a partial compare, so the constant
  // holds just the characters to match.
  writer.SetOperand(self, 3, EmitConstant(writer, ConvertConstant(match.Text, field, dataSet_)));
  return self;
}

uint16_t TFilterExpr::EmitBinary(TWriter& writer, int32_t op, const TFilterField& left,
                                 const TFilterField& right) {
  uint16_t self = writer.ReserveNode(kNodeBinary, op);
  writer.SetOperand(self, 0, EmitField(writer, left));
  writer.SetOperand(self, 1, EmitField(writer, right));
  return self;
}

uint16_t TFilterExpr::EmitField(TWriter& writer, const TFilterField& field) {
  uint16_t self = writer.ReserveNode(kNodeField, kOpField);
  // The name is translated like string constants are, so both kinds of text in the literal area
  // share one encoding.
  std::string name = dataSet_.Translate(field.Name);
  std::vector<uint8_t> literal(name.begin(), name.end());
  literal.push_back(0);
  writer.SetOperand(self, 0, static_cast<uint16_t>(field.FieldNo));
  writer.SetOperand(self, 1, writer.AppendLiteral(literal));
  return self;
}

uint16_t TFilterExpr::EmitConstant(TWriter& writer, const TFilterConstant& constant) {
  uint16_t self = writer.ReserveNode(kNodeConstant, kOpConstant);
  writer.SetOperand(self, 0, constant.Type);
  // For a string the size includes the zero byte: "abc" is written with size 4 if translation
  // keeps its length.
  writer.SetOperand(self, 1, static_cast<uint16_t>(constant.Bytes.size()));
  writer.SetOperand(self, 2, writer.AppendLiteral(constant.Bytes));
  return self;
}

std::vector<uint8_t> BuildLocateFilter(const TFilterFieldSource& dataSet,
                                       const std::vector<std::string>& fieldNames,
                                       const std::vector<TExprValue>& values,
                                       bool caseInsensitive, bool partialKey) {
  // Partial compares by "*" are switched off, so a searched value that ends in an asterisk is
  // matched as it stands.
  uint8_t options = kFilterNoPartialCompare | (caseInsensitive ? kFilterCaseInsensitive : 0);
  TFilterExpr expr(dataSet, options);
  TExprNode* root = nullptr;
  // The shorter list decides; surplus names or values are ignored.
  size_t count = std::min(fieldNames.size(), values.size());
  for (size_t i = 0; i < count; ++i) {
    TExprNode* comparison = expr.BuildEqualityNode(fieldNames[i], kOpEqual, values[i]);
    // Only the last field is matched by prefix. The mark matters just for a String field with a
    // non-empty text, the case in which EmitComparison consults StringMatchOf.
    if (partialKey && i + 1 == count) comparison->Partial = true;
    // The tree grows to the left by one level per field: one field has depth 2, 127 fields reach
    // the limit of 128, and one more raises SExprIncorrect.
    root = root ? expr.AddTreeNode(kExprOperator, kOpAnd, root, comparison, {}) : comparison;
  }
  return expr.SerializeTree(root);
}

}  // namespace tarn
