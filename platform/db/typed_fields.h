// The field kinds, one per logical type (buffer forms: field.h). Each converts between its
// buffer form and the As* values and refuses values outside its type's range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace platform {

// Text of at most Size characters; a longer text is cut to Size.
class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(ftString, size) {}
  int DataSize() const override { return Size() + 1; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() override;
  void SetAsIntegerValue(std::int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() override;
  void SetAsBooleanValue(bool value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTimeValue(TDateTime value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;
};

// Whole numbers within the type's range and, when either is not 0, MinValue..MaxValue.
class TIntegerField : public TField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}
  int DataSize() const override { return dataType16_ ? 2 : 4; }
  std::int32_t MinValue() const { return minValue_; }
  std::int32_t MaxValue() const { return maxValue_; }
  void SetMinValue(std::int32_t value) { minValue_ = value; }
  void SetMaxValue(std::int32_t value) { maxValue_ = value; }

 protected:
  TIntegerField(TFieldType dataType, std::int64_t minRange, std::int64_t maxRange);
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() override;
  void SetAsIntegerValue(std::int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloatValue(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrencyValue(Currency value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;

 private:
  std::int64_t minRange_;
  std::int64_t maxRange_;
  std::int32_t minValue_ = 0;
  std::int32_t maxValue_ = 0;
  bool dataType16_;

  bool ReadInteger(std::int64_t& value);
  // Range-checks and stores `value`. A range error names the value as it was given: `asFloat`
  // when it came as a float, else the integer (the text is made only for the error).
  void StoreInteger(std::int64_t value, const double* asFloat = nullptr);
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, -32768, 32767) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 0, 65535) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}
};

// A double; MinValue..MaxValue is checked when either is not 0.
class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat, 0) {}
  int DataSize() const override { return 8; }
  double MinValue() const { return minValue_; }
  double MaxValue() const { return maxValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  void SetMaxValue(double value) { maxValue_ = value; }
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }

 protected:
  explicit TFloatField(TFieldType dataType) : TField(dataType, 0) {}
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() override;
  void SetAsIntegerValue(std::int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloatValue(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrencyValue(Currency value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;

 private:
  double minValue_ = 0;
  double maxValue_ = 0;
  int precision_ = 15;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// A currency amount; Size is the number of decimals the table keeps.
class TBCDField : public TField {
 public:
  explicit TBCDField(int size = 4) : TField(ftBCD, size) {}
  int DataSize() const override { return 8; }
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  Currency MinValue() const { return minValue_; }
  Currency MaxValue() const { return maxValue_; }
  void SetMinValue(Currency value) { minValue_ = value; }
  void SetMaxValue(Currency value) { maxValue_ = value; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() override;
  void SetAsIntegerValue(std::int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloatValue(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrencyValue(Currency value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;

 private:
  int precision_ = 0;
  Currency minValue_;
  Currency maxValue_;
};

// Reads as "True" or "False"; takes any leading part of those words, in any case.
class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  int DataSize() const override { return 2; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  bool GetAsBoolean() override;
  void SetAsBooleanValue(bool value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;
};

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime, 0) {}
  int DataSize() const override { return 8; }

 protected:
  explicit TDateTimeField(TFieldType dataType) : TField(dataType, 0) {}
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  double GetAsFloat() override;
  void SetAsFloatValue(double value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTimeValue(TDateTime value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// Size raw bytes (ftBytes) or up to Size bytes with their length (ftVarBytes); the value
// as a string is the bytes themselves.
class TBytesField : public TField {
 public:
  explicit TBytesField(int size = 16) : TField(ftBytes, size) {}
  int DataSize() const override { return Size(); }

 protected:
  TBytesField(TFieldType dataType, int size) : TField(dataType, size) {}
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(int size = 16) : TBytesField(ftVarBytes, size) {}
  int DataSize() const override { return Size() + 2; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
};

// A BLOB value, read and written whole through the dataset's BLOB streams. Modified is set
// by a stream that wrote the value of the active record and cleared when the record is
// posted or cancelled.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType dataType = ftBlob) : TField(dataType, 0) {}
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  bool IsNull() override;
  void Clear() override;
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  std::int64_t BlobSize();
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(std::string_view value) override;
  Variant GetAsVariant() override;
  void SetVarValue(const Variant& value) override;
  void FreeBuffers() override;

 private:
  bool modified_ = false;

  // The field's dataset; SDataSetMissing when it has none.
  TDataSet& BlobDataSet() const;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// The field kind for a logical type (ftFmtMemo and ftTypedBinary are plain BLOB fields of
// that type). Raises SInvalidFieldSize for a size the type does not allow, and for
// ftUnknown.
std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, int size);

}  // namespace platform
