/*
 * Turns filter data back into a tree of nodes and then rates how far indexes can answer it.
 * DecodeFilterData follows the 16-bit references from the root, checks each node before reading
 * its operands and binds field names to the table's descriptors. ClassifyTree works on the
 * finished tree, since it needs those descriptors: leaves are rated by field, constant and index,
 * and the operators above them combine the ratings of their operands. Classification may swap the
 * operands of an and.
 */
#include "engine/filter/filter_tree.h"

#include <algorithm>
#include <unordered_set>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/filter/filter_data_format.h"
#include "engine/filter/filter_fields.h"

namespace tarn {
namespace {

bool OperatorFitsClass(uint32_t nodeClass, int32_t op) {
  switch (nodeClass) {
    case kNodeUnary: return op == kOpIsBlank || op == kOpIsNotBlank || op == kOpNot;
    case kNodeBinary: return IsComparisonOperator(op) || op == kOpAnd || op == kOpOr;
    // String comparison nodes carry no orderings; a less or greater between strings has to come as
    // a binary node.
    case kNodeStringCompare: return op == kOpEqual || op == kOpNotEqual;
    case kNodeField: return op == kOpField;
    case kNodeConstant: return op == kOpConstant;
    default: return false;
  }
}

// The value width a constant of the type must have; 0 for types of any width.
size_t FixedWidthOf(uint8_t type) {
  switch (type) {
    case kTypeBoolean:
    case kTypeSmallint:
    case kTypeWord: return 2;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
    case kTypeInteger13: return 4;
    case kTypeFloat:
    case kTypeBCD:
    case kTypeDateTime: return 8;
    default: return 0;
  }
}

// Reads one tree out of the filter data, checking every reference against its area.
//
// Invariant: nodeArea_ <= nodeEnd_ == literalArea_ <= literalEnd_ <= data_.size().
class TDecoder {
 public:
  TDecoder(std::span<const uint8_t> data, std::span<const TFieldDescriptor> fields,
           std::string_view fileName)
      : data_(data), fields_(fields), fileName_(fileName) {
    // Must come first: the three header words below are read without a further check.
    if (data.size() < kFilterHeaderSize) Damaged();
    literalEnd_ = GetU16(&data[kFilterSizeOffset]);
    nodeArea_ = GetU16(&data[kFilterNodeAreaOffset]);
    literalArea_ = GetU16(&data[kFilterLiteralAreaOffset]);
    // The node area has no end of its own in the header; it stops where the literals start.
    nodeEnd_ = literalArea_;
    if (literalEnd_ > data.size() || nodeArea_ < kFilterHeaderSize || nodeArea_ > literalArea_ ||
        literalArea_ > literalEnd_) {
      Damaged();
    }
  }

  std::unique_ptr<TFilterNode> Node(size_t reference, int depth) {
    // The depth limit bounds the recursion. A reference may be visited once only, so a node that
    // refers back to itself or is shared by two parents is rejected instead of being decoded
    // again.
    if (depth > kMaxFilterDepth || !visited_.insert(reference).second) Damaged();
    size_t at = nodeArea_ + reference;
    // The class and operator must lie inside the area before they are read; the full size is known
    // only once the class is.
    if (at + kNodeHeadSize > nodeEnd_) Damaged();
    auto node = std::make_unique<TFilterNode>();
    node->NodeClass = GetU32(&data_[at]);
    node->Operator = GetI32(&data_[at + 4]);
    size_t size = NodeSizeOf(node->NodeClass);
    // Size 0 marks a class that has no known layout.
    if (size == 0 || at + size > nodeEnd_ || !OperatorFitsClass(node->NodeClass, node->Operator)) {
      Damaged();
    }
    ReadOperands(*node, at + kNodeHeadSize, depth);
    return node;
  }

 private:
  [[noreturn]] void Damaged() const { RaiseEngineError(errInvalidFilter, fileName_); }

  // Reads the 16-bit operand word at `index`, counted from the end of the node head. It makes no
  // range check, relying on Node having compared the node's whole size with nodeEnd_.
  uint16_t Operand(size_t operands, int index) const {
    return GetU16(&data_[operands + 2 * static_cast<size_t>(index)]);
  }

  void ReadOperands(TFilterNode& node, size_t operands, int depth) {
    switch (node.NodeClass) {
      case kNodeUnary:
        node.Left = Node(Operand(operands, 0), depth + 1);
        return;
      case kNodeBinary:
        node.Left = Node(Operand(operands, 0), depth + 1);
        node.Right = Node(Operand(operands, 1), depth + 1);
        return;
      case kNodeStringCompare:
        // Words 0 and 1 are plain values here; the references to the operands follow in words 2
        // and 3.
        node.CaseInsensitive = Operand(operands, 0) != 0;
        node.PartialLength = Operand(operands, 1);
        node.Left = Node(Operand(operands, 2), depth + 1);
        node.Right = Node(Operand(operands, 3), depth + 1);
        return;
      case kNodeField: return ReadField(node, Operand(operands, 1));
      default: return ReadConstant(node, operands);
    }
  }

  // The field number in the data is not used: names decide.
  void ReadField(TFilterNode& node, size_t literal) {
    size_t start = literalArea_ + literal;
    if (start >= literalEnd_) Damaged();
    const uint8_t* first = data_.data() + start;
    // The name must end with a zero byte inside the literal area; the search stops at literalEnd_,
    // not at the end of the data.
    const uint8_t* end = std::find(first, data_.data() + literalEnd_, 0);
    if (end == data_.data() + literalEnd_) Damaged();
    node.FieldName.assign(reinterpret_cast<const char*>(first), static_cast<size_t>(end - first));
    for (const TFieldDescriptor& field : fields_) {
      if (SameFieldName(field.FieldName, node.FieldName)) {
        node.Field = field;
        node.Type = field.FieldType;
        node.Size = field.PhysicalSize;
        return;
      }
    }
    // The data is well formed but names a field the table lacks, hence a different error from
    // Damaged.
    RaiseEngineError(errInvalidField, fileName_, node.FieldName);
  }

  void ReadConstant(TFilterNode& node, size_t operands) {
    uint16_t type = Operand(operands, 0);
    node.Size = Operand(operands, 1);
    size_t start = literalArea_ + Operand(operands, 2);
    // The type is narrowed only when it fits a byte; otherwise 0x0101 would pass as type 1.
    size_t fixed = type <= 0xFF ? FixedWidthOf(static_cast<uint8_t>(type)) : 0;
    if (type > 0xFF || node.Size > kMaxFilterValueSize || start + node.Size > literalEnd_ ||
        (fixed != 0 && node.Size != fixed) || (type == kTypeString && node.Size == 0)) {
      Damaged();
    }
    node.Type = static_cast<uint8_t>(type);
    // Size 1 is the terminator alone, so the empty string becomes a null constant with no Value.
    // Index evaluation turns equality with it into a blank test.
    if (node.Type == kTypeString && node.Size == 1) {
      node.Null = true;
      return;
    }
    // Copied, so the tree does not depend on the filter data after decoding.
    node.Value.assign(data_.data() + start, data_.data() + start + node.Size);
  }

  std::span<const uint8_t> data_;
  std::span<const TFieldDescriptor> fields_;
  std::string_view fileName_;
  size_t nodeArea_ = 0;
  size_t nodeEnd_ = 0;
  size_t literalArea_ = 0;
  size_t literalEnd_ = 0;
  // References of the nodes decoded so far, across the whole tree.
  std::unordered_set<size_t> visited_;
};

bool IsFieldAgainstConstant(const TFilterNode& node) {
  return node.Left && node.Right && node.Left->NodeClass == kNodeField &&
         node.Right->NodeClass == kNodeConstant;
}

bool Indexable(const TFilterNode& field, TIndexCase indexCase, const TFilterIndexInfo* indexes) {
  return indexes != nullptr && indexes->FieldIndexable(field.Field, indexCase);
}

// A key range holds the constant as a key of the field: it must be a value of the field's own
// type. Booleans compare by truth and have no order, which key ranges cannot express.
bool ConstantFitsKeys(const TFilterNode& node) {
  const TFilterNode& field = *node.Left;
  const TFilterNode& constant = *node.Right;
  // Types must be identical, not merely alike: a kTypeInteger constant against a kTypeInteger13
  // field is left to the record test, although both are four bytes wide.
  if (constant.Type != field.Field.FieldType) return false;
  // Any length will do for strings; the key range code itself handles text longer than the field.
  if (field.Field.FieldType == kTypeString) return true;
  if (field.Field.FieldType == kTypeBoolean && node.Operator != kOpEqual &&
      node.Operator != kOpNotEqual) {
    return false;
  }
  return constant.Value.size() == field.Field.PhysicalSize;
}

uint8_t ClassOfLeaf(const TFilterNode& node, const TFilterIndexInfo* indexes) {
  if (node.NodeClass == kNodeUnary) {  // is blank, is not blank
    return node.Left->NodeClass == kNodeField && Indexable(*node.Left, TIndexCase::Any, indexes)
               ? kIndexAnswerable
               : kPerRecord;
  }
  // The field must be on the left: a constant compared with a field, or two fields compared, are
  // evaluated per record.
  if (!IsFieldAgainstConstant(node) || !ConstantFitsKeys(node)) return kPerRecord;
  // A partial comparison needs all keys with the given beginning to lie side by side, or one range
  // would not cover them.
  if (node.NodeClass == kNodeStringCompare && node.PartialLength > 0 &&
      (indexes == nullptr || !indexes->PrefixesContiguous())) {
    return kPerRecord;
  }
  // Binary comparisons of strings heed case, so they need a case-sensitive index even when the
  // filter's string comparisons ignore it.
  TIndexCase indexCase = TIndexCase::Sensitive;
  if (node.NodeClass == kNodeStringCompare && node.CaseInsensitive) {
    indexCase = TIndexCase::Insensitive;
  }
  return Indexable(*node.Left, indexCase, indexes) ? kIndexAnswerable : kPerRecord;
}

uint8_t Classify(TFilterNode& node, const TFilterIndexInfo* indexes) {
  uint8_t result = kPerRecord;
  // Operands are rated first because the operators below read their OptimisationClass. Field and
  // constant nodes keep the initial kPerRecord.
  if (node.Left) Classify(*node.Left, indexes);
  if (node.Right) Classify(*node.Right, indexes);
  if (node.NodeClass == kNodeUnary && node.Operator == kOpNot) {
    result = node.Left->OptimisationClass;
  } else if (node.NodeClass == kNodeBinary && node.Operator == kOpAnd) {
    uint8_t left = node.Left->OptimisationClass;
    uint8_t right = node.Right->OptimisationClass;
    if (left == kIndexAnswerable && right == kIndexAnswerable) {
      result = kIndexAnswerable;
    } else if (left == kPerRecord && right == kPerRecord) {
      result = kPerRecord;
    } else {
      // One index-answerable side is enough to narrow an and: with A answerable and B per record
      // the result is partly answerable. The operand with the lower class value moves to the left,
      // which leaves the meaning of the and unchanged.
      result = kPartlyAnswerable;
      if (right < left) std::swap(node.Left, node.Right);
    }
  } else if (node.NodeClass == kNodeBinary && node.Operator == kOpOr) {
    // An or needs both sides from indexes, since a record that fails one side may still pass the
    // other. The same A and B joined by or are therefore per record, and a partly answerable side
    // does not help either.
    result = node.Left->OptimisationClass == kIndexAnswerable &&
                     node.Right->OptimisationClass == kIndexAnswerable
                 ? kIndexAnswerable
                 : kPerRecord;
  } else if (node.NodeClass == kNodeUnary || node.NodeClass == kNodeBinary ||
             node.NodeClass == kNodeStringCompare) {
    result = ClassOfLeaf(node, indexes);
  }
  node.OptimisationClass = result;
  return result;
}

}  // namespace

std::unique_ptr<TFilterNode> DecodeFilterData(std::span<const uint8_t> filterData,
                                              std::span<const TFieldDescriptor> fields,
                                              std::string_view fileName) {
  TDecoder decoder(filterData, fields, fileName);
  // The root is the node at reference 0, and depth counts from 1, so a tree of exactly
  // kMaxFilterDepth levels is accepted.
  return decoder.Node(0, 1);
}

uint8_t ClassifyTree(TFilterNode& root, const TFilterIndexInfo* indexes) {
  // With null `indexes` no leaf is index-answerable, and the whole tree comes out as kPerRecord.
  return Classify(root, indexes);
}

}  // namespace tarn
