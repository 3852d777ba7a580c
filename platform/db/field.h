// TField: one column of a dataset's current record. A field holds no value itself: it reads
// and writes the record buffer that the dataset's state selects, through the dataset's
// GetFieldData and SetFieldData, and converts between that buffer form and the As* values.
// The typed kinds (typed_fields.h) define the buffer form and the conversions of each type.
//
// Buffer forms (little-endian): ftString Size characters and a zero byte; ftSmallint,
// ftWord signed/unsigned 16 bits; ftBoolean 16 bits, non-zero true; ftInteger, ftAutoInc
// 32 bits; ftFloat, ftCurrency a double; ftBCD a currency amount (64 bits, 1/10000);
// ftDate, ftTime, ftDateTime a TDateTime double (the dataset keeps these in its native form,
// converted by TDataSet::DataConvert); ftBytes Size bytes; ftVarBytes a 16-bit length and
// Size bytes. BLOB fields have no buffer form: they go through BLOB streams.
//
// Invariants:
//  - DataSet() is null or the dataset whose Fields() lists this field once;
//  - FieldNo() > 0 exactly for a data field bound to an open dataset's field definition;
//  - Offset() is the field's place in the calculated-field area while bound (calculated
//    fields only).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/field_types.h"
#include "platform/db/variant.h"

namespace platform {

class TDataSet;

class TField : public TComponent {
 public:
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field to another dataset's field list. REQUIRES: both datasets closed.
  void SetDataSet(TDataSet* dataSet);

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string_view name);
  const std::string& DisplayName() const { return fieldName_; }
  int FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);
  int Size() const { return size_; }
  void SetSize(int size);
  // Bytes of the field's buffer form.
  virtual int DataSize() const = 0;
  int Offset() const { return offset_; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  virtual bool IsBlob() const { return false; }

  virtual bool IsNull();
  virtual void Clear();

  std::string AsString() { return GetAsString(); }
  void SetAsString(std::string_view value) { SetAsStringValue(value); }
  std::int32_t AsInteger() { return GetAsInteger(); }
  void SetAsInteger(std::int32_t value) { SetAsIntegerValue(value); }
  double AsFloat() { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  Currency AsCurrency() { return GetAsCurrency(); }
  void SetAsCurrency(Currency value) { SetAsCurrencyValue(value); }
  bool AsBoolean() { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
  // Null for a blank field; a null clears it.
  Variant AsVariant();
  void SetAsVariant(const Variant& value);

  // Reads the value in buffer form (nativeFormat: the dataset's own form); false when blank.
  // buffer may be null to ask only whether the field has a value.
  bool GetData(void* buffer, bool nativeFormat = false);
  // Writes the value (null buffer: blank). Refused outside the states that allow writing
  // (SNotEditing), and for a read-only data field outside key editing and filtering
  // (SFieldReadOnly). Tells the dataset that the field changed.
  void SetData(const void* buffer, bool nativeFormat = false);

  // Called before a new value is stored; while it runs the field reads as the new value.
  // An exception refuses the value.
  std::function<void(TField&)> OnValidate;

 protected:
  TField(TFieldType dataType, int size);

  virtual std::string GetAsString() = 0;
  virtual void SetAsStringValue(std::string_view value) = 0;
  virtual std::int32_t GetAsInteger();
  virtual void SetAsIntegerValue(std::int32_t value);
  virtual double GetAsFloat();
  virtual void SetAsFloatValue(double value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrencyValue(Currency value);
  virtual bool GetAsBoolean();
  virtual void SetAsBooleanValue(bool value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTimeValue(TDateTime value);
  virtual Variant GetAsVariant() = 0;
  virtual void SetVarValue(const Variant& value) = 0;
  // Frees what the field holds for the active record (BLOB fields close their BLOB) after
  // a post or cancel.
  virtual void FreeBuffers() {}

  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(std::string_view value, std::string_view min,
                               std::string_view max) const;
  void SetDataType(TFieldType dataType) { dataType_ = dataType; }
  // Reads and writes the buffer form as a fixed-size value.
  template <class T>
  bool ReadValue(T& value);
  template <class T>
  void WriteValue(const T& value);

 private:
  friend class TDataSet;
  friend class TFields;

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  TFieldType dataType_;
  TFieldKind fieldKind_ = fkData;
  int size_;
  int fieldNo_ = 0;
  int offset_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool validating_ = false;                 // OnValidate is running
  const void* validatingBuffer_ = nullptr;  // the value under validation (null: blank)

  bool IsWriteState() const;
  void CheckWritable() const;
};

// The ordered list of a dataset's fields. It does not own them: default fields belong to
// their dataset, persistent fields to whoever created them.
//
// Invariants: no two listed fields have the same name (compared without regard to case);
// every listed field's DataSet() is the list's dataset.
class TFields {
 public:
  explicit TFields(TDataSet& dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(fields_.size()); }
  TField& operator[](int index) const;
  TField* FindField(std::string_view name) const;
  // Raises SFieldNotFound naming the dataset.
  TField& FieldByName(std::string_view name) const;
  TField* FieldByNumber(int fieldNo) const;
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class TField;
  friend class TDataSet;
  TDataSet& dataSet_;
  std::vector<TField*> fields_;

  // Raises SFieldNameMissing or SDuplicateFieldName.
  void Add(TField& field);
  void Remove(TField& field);
};

// Buffer forms are little-endian whatever the machine, so that a dataset may copy its
// stored bytes straight into a field buffer.
namespace field_buffer {

template <class T>
T Load(const std::byte* bytes) {
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
  Bits bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
  }
  return std::bit_cast<T>(bits);
}

template <class T>
void Store(const T& value, std::byte* bytes) {
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
  const auto bits = std::bit_cast<Bits>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::byte>(bits >> (8 * i));
}

}  // namespace field_buffer

template <class T>
bool TField::ReadValue(T& value) {
  std::array<std::byte, sizeof(T)> bytes{};
  if (!GetData(bytes.data())) return false;
  value = field_buffer::Load<T>(bytes.data());
  return true;
}

template <class T>
void TField::WriteValue(const T& value) {
  std::array<std::byte, sizeof(T)> bytes{};
  field_buffer::Store(value, bytes.data());
  SetData(bytes.data());
}

}  // namespace platform
