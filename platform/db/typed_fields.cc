/*
 * Converts each field type between the record buffer form and the string, number, date and Variant
 * values that callers use. Getters read through ReadValue or GetData, and a blank field comes back
 * as an empty string, a null Variant or, for the numeric, Boolean and date kinds, zero or false.
 * Setters of the numeric and date kinds funnel into one writer per kind, which checks limits and
 * then calls WriteValue, so a refused value never reaches SetData. BLOB fields keep out of the
 * record buffer and work through streams that their dataset creates. CreateFieldOfType picks the
 * class for a field type.
 */
#include "platform/db/typed_fields.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"

namespace platform {
namespace {

// This helper and the two below turn unreadable text into a database error that quotes it, so a
// caller never takes the initial zero for a parsed value.
std::int64_t ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) DatabaseErrorFmt(SInvalidIntegerValue, {text});
  return value;
}

double ParseFloat(std::string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) DatabaseErrorFmt(SInvalidFloatValue, {text});
  return value;
}

TDateTime ParseDateTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value)) DatabaseErrorFmt(SInvalidDateTimeValue, {text});
  return value;
}

// Empty text counts as blank too, since the search then finds nothing. Only spaces are skipped: a
// tab makes the text non-blank and sends it to the parser.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Rounds to the nearest whole number, halves to even, as the platform's Round does.
double RoundToEven(double value) { return std::nearbyint(value); }

}  // namespace

// --- TStringField -------------------------------------------------------------------------

std::string TStringField::GetAsString() {
  // DataSize() is one more than Size(), for the closing zero byte.
  std::vector<char> buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return "";
  // The bound lets a value that fills all Size() characters be read in full; a shorter one ends at
  // its first zero byte.
  return std::string(buffer.data(), strnlen(buffer.data(), Size()));
}

// Text longer than Size() is cut without an error: with Size() 4, "abcdef" is stored as "abcd".
// The zero-filled buffer supplies the closing zero byte and clears the tail. Empty text is passed
// on as an empty string, not as a blank, unlike in the numeric kinds.
void TStringField::SetAsStringValue(std::string_view value) {
  std::vector<char> buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), value.data(), std::min<std::size_t>(value.size(), Size()));
  SetData(buffer.data());
}

std::int32_t TStringField::GetAsInteger() {
  const std::string text = GetAsString();
  const std::int64_t value = ParseInteger(text);
  // Parsing in 64 bits first lets a number such as 3000000000 be refused here instead of wrapping
  // to a negative value in the cast.
  if (value < INT32_MIN || value > INT32_MAX) DatabaseErrorFmt(SInvalidIntegerValue, {text});
  return static_cast<std::int32_t>(value);
}

void TStringField::SetAsIntegerValue(std::int32_t value) { SetAsString(std::to_string(value)); }

double TStringField::GetAsFloat() { return ParseFloat(GetAsString()); }

void TStringField::SetAsFloatValue(double value) { SetAsString(FloatToStr(value)); }

bool TStringField::GetAsBoolean() {
  const std::string text = GetAsString();
  // Only the first character decides, so "Yes" and "true" give true while "1" gives false. The
  // empty test must come first because front() needs a character.
  return !text.empty() && std::strchr("TtYy", text.front()) != nullptr;
}

void TStringField::SetAsBooleanValue(bool value) { SetAsString(value ? "T" : "F"); }

TDateTime TStringField::GetAsDateTime() { return ParseDateTime(GetAsString()); }

void TStringField::SetAsDateTimeValue(TDateTime value) { SetAsString(DateTimeToStr(value)); }

Variant TStringField::GetAsVariant() {
  // Without this test a blank field would give an empty string instead of a null Variant.
  if (IsNull()) return {};
  return Variant(GetAsString());
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

// --- TIntegerField ------------------------------------------------------------------------

TIntegerField::TIntegerField(TFieldType dataType, std::int64_t minRange, std::int64_t maxRange)
    : TField(dataType, 0),
      minRange_(minRange),
      maxRange_(maxRange),
      dataType16_(dataType == ftSmallint || dataType == ftWord) {}

// Returns false for a blank field and leaves value as it was, so callers that ignore the result
// keep their initial zero. The type sets width and sign: the bytes FF FF read as -1 for ftSmallint
// and as 65535 for ftWord.
bool TIntegerField::ReadInteger(std::int64_t& value) {
  if (DataType() == ftSmallint) {
    std::int16_t v = 0;
    if (!ReadValue(v)) return false;
    value = v;
  } else if (DataType() == ftWord) {
    std::uint16_t v = 0;
    if (!ReadValue(v)) return false;
    value = v;
  } else {
    std::int32_t v = 0;
    if (!ReadValue(v)) return false;
    value = v;
  }
  return true;
}

// Last step of every integer write. The casts at the end lose nothing only while minRange_ and
// maxRange_ fit the width of the data type. asFloat, when given, is the number before rounding and
// serves only the error text.
void TIntegerField::StoreInteger(std::int64_t value, const double* asFloat) {
  std::int64_t low = minRange_;
  std::int64_t high = maxRange_;
  // Both limits at zero mean that none are set, so a range of 0 to 0 cannot be expressed. Limits
  // can only narrow the type's range: with maxRange_ 32767 and maxValue_ 100000, high stays 32767.
  if (minValue_ != 0 || maxValue_ != 0) {
    low = std::max<std::int64_t>(low, minValue_);
    high = std::min<std::int64_t>(high, maxValue_);
  }
  if (value < low || value > high) {
    // Quotes what the caller passed: with limits 1 to 100, 100.6 rounds to 101 and is refused, and
    // the message shows 100.6. 100.5 rounds to the even 100 and is accepted.
    RangeError(asFloat != nullptr ? FloatToStr(*asFloat) : std::to_string(value),
               std::to_string(low), std::to_string(high));
  }
  if (DataType() == ftSmallint) {
    WriteValue(static_cast<std::int16_t>(value));
  } else if (DataType() == ftWord) {
    WriteValue(static_cast<std::uint16_t>(value));
  } else {
    WriteValue(static_cast<std::int32_t>(value));
  }
}

std::string TIntegerField::GetAsString() {
  std::int64_t value = 0;
  return ReadInteger(value) ? std::to_string(value) : "";
}

void TIntegerField::SetAsStringValue(std::string_view value) {
  if (IsBlank(value)) {
    Clear();
    return;
  }
  std::int64_t number = 0;
  if (!TryStrToInt64(value, number)) DatabaseErrorFmt(SInvalidIntegerValue, {value});
  StoreInteger(number);
}

std::int32_t TIntegerField::GetAsInteger() {
  std::int64_t value = 0;
  ReadInteger(value);
  return static_cast<std::int32_t>(value);
}

void TIntegerField::SetAsIntegerValue(std::int32_t value) {
  StoreInteger(value);
}

double TIntegerField::GetAsFloat() { return GetAsInteger(); }

// The test is written as a negated "in range" so that NaN, which fails every comparison, is
// refused too; casting it to an integer would be undefined. A number outside the type's range is
// reported with that range, and the narrower minValue_ and maxValue_ are applied afterwards by
// StoreInteger.
void TIntegerField::SetAsFloatValue(double value) {
  const double rounded = RoundToEven(value);
  // Checked as a double first: the rounded value may lie beyond any 64-bit integer.
  if (!(rounded >= static_cast<double>(minRange_) && rounded <= static_cast<double>(maxRange_))) {
    RangeError(FloatToStr(value), std::to_string(minRange_), std::to_string(maxRange_));
  }
  StoreInteger(static_cast<std::int64_t>(rounded), &value);
}

Currency TIntegerField::GetAsCurrency() {
  // Widened before the multiplication, since an amount such as 300000 times the scale of 10000 no
  // longer fits 32 bits.
  return Currency{static_cast<std::int64_t>(GetAsInteger()) * Currency::kScale};
}

void TIntegerField::SetAsCurrencyValue(Currency value) { SetAsFloat(value.ToDouble()); }

Variant TIntegerField::GetAsVariant() {
  std::int64_t value = 0;
  if (!ReadInteger(value)) return {};
  return Variant(static_cast<std::int32_t>(value));
}

// Strings take the text path, so blank text clears the field and bad text is reported as an
// invalid integer. Other values go through double, which holds every 32-bit integer exactly and
// rounds fractions: 2.5 is stored as 2.
void TIntegerField::SetVarValue(const Variant& value) {
  if (value.VarType() == varString) {
    SetAsString(value.AsString());
  } else {
    SetAsFloat(value.AsFloat());
  }
}

// --- TFloatField --------------------------------------------------------------------------

std::string TFloatField::GetAsString() {
  double value = 0;
  return ReadValue(value) ? FloatToStr(value) : "";
}

void TFloatField::SetAsStringValue(std::string_view value) {
  if (IsBlank(value)) {
    Clear();
  } else {
    SetAsFloat(ParseFloat(value));
  }
}

std::int32_t TFloatField::GetAsInteger() {
  const double rounded = RoundToEven(GetAsFloat());
  // Tested after rounding, so 2147483647.4 is still accepted, while 2147483647.5 rounds up to the
  // even 2147483648 and is refused. The negated form also catches NaN.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) {
    DatabaseErrorFmt(SInvalidIntegerValue, {FloatToStr(rounded)});
  }
  return static_cast<std::int32_t>(rounded);
}

void TFloatField::SetAsIntegerValue(std::int32_t value) { SetAsFloat(value); }

double TFloatField::GetAsFloat() {
  double value = 0;
  ReadValue(value);
  return value;
}

void TFloatField::SetAsFloatValue(double value) {
  // Must come before the limit test: NaN is neither below minValue_ nor above maxValue_ and would
  // pass it.
  if (!std::isfinite(value)) DatabaseErrorFmt(SInvalidFloatValue, {FloatToStr(value)});
  // Both limits at zero switch the check off; otherwise the limits themselves are allowed values.
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_)) {
    RangeError(FloatToStr(value), FloatToStr(minValue_), FloatToStr(maxValue_));
  }
  WriteValue(value);
}

Currency TFloatField::GetAsCurrency() { return Currency::FromDouble(GetAsFloat()); }

void TFloatField::SetAsCurrencyValue(Currency value) { SetAsFloat(value.ToDouble()); }

Variant TFloatField::GetAsVariant() {
  double value = 0;
  if (!ReadValue(value)) return {};
  return Variant(value);
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsFloat()); }

// --- TBCDField ----------------------------------------------------------------------------

std::string TBCDField::GetAsString() {
  std::int64_t scaled = 0;
  return ReadValue(scaled) ? CurrToStr(Currency{scaled}) : "";
}

// Parses straight to a Currency, so a decimal amount does not pass through a double on its way to
// the buffer.
void TBCDField::SetAsStringValue(std::string_view value) {
  if (IsBlank(value)) {
    Clear();
    return;
  }
  Currency amount;
  if (!TryStrToCurr(value, amount)) DatabaseErrorFmt(SInvalidFloatValue, {value});
  SetAsCurrency(amount);
}

// Goes through double and rounds halves to even, so an amount of 2.5 gives 2 and 3.5 gives 4.
std::int32_t TBCDField::GetAsInteger() {
  const double rounded = RoundToEven(GetAsFloat());
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) {
    DatabaseErrorFmt(SInvalidIntegerValue, {FloatToStr(rounded)});
  }
  return static_cast<std::int32_t>(rounded);
}

void TBCDField::SetAsIntegerValue(std::int32_t value) {
  // The buffer counts ten-thousandths, so 12 is stored as 120000. The 64-bit product cannot
  // overflow for a 32-bit value.
  SetAsCurrency(Currency{static_cast<std::int64_t>(value) * Currency::kScale});
}

double TBCDField::GetAsFloat() { return GetAsCurrency().ToDouble(); }

void TBCDField::SetAsFloatValue(double value) {
  try {
    SetAsCurrency(Currency::FromDouble(value));
  } catch (const EVariantError&) {
    // Reports a failed conversion as a database error like the other setters, quoting the number
    // as the caller gave it.
    DatabaseErrorFmt(SInvalidFloatValue, {FloatToStr(value)});
  }
}

Currency TBCDField::GetAsCurrency() {
  std::int64_t scaled = 0;
  ReadValue(scaled);
  return Currency{scaled};
}

// Every BCD setter ends here, so the limits hold whichever way the value came in. They are
// compared as exact amounts and, as in the other kinds, are off when both are zero.
void TBCDField::SetAsCurrencyValue(Currency value) {
  if ((minValue_.scaled != 0 || maxValue_.scaled != 0) &&
      (value < minValue_ || value > maxValue_)) {
    RangeError(CurrToStr(value), CurrToStr(minValue_), CurrToStr(maxValue_));
  }
  WriteValue(value.scaled);
}

Variant TBCDField::GetAsVariant() {
  std::int64_t scaled = 0;
  if (!ReadValue(scaled)) return {};
  return Variant(Currency{scaled});
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(value.AsCurrency()); }

// --- TBooleanField ------------------------------------------------------------------------

std::string TBooleanField::GetAsString() {
  std::uint16_t value = 0;
  if (!ReadValue(value)) return "";
  return value != 0 ? "True" : "False";
}

void TBooleanField::SetAsStringValue(std::string_view value) {
  // Must be tested first: empty text is a prefix of "True" and would otherwise be stored as true.
  // Spaces are not blank here and end in the error below.
  if (value.empty()) {
    Clear();
    return;
  }
  // Accepts any leading part of the word, so "T" and "Tru" both match "True"; text longer than the
  // word never matches.
  const auto startsWord = [&](std::string_view word) {
    return value.size() <= word.size() && SameText(word.substr(0, value.size()), value);
  };
  if (startsWord("True")) {
    SetAsBoolean(true);
  } else if (startsWord("False")) {
    SetAsBoolean(false);
  } else {
    DatabaseErrorFmt(SInvalidBoolValue, {value, DisplayName()});
  }
}

bool TBooleanField::GetAsBoolean() {
  std::uint16_t value = 0;
  ReadValue(value);
  return value != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  // Writes 1 for true, though the getters take any non-zero 16-bit value as true.
  WriteValue(static_cast<std::uint16_t>(value ? 1 : 0));
}

Variant TBooleanField::GetAsVariant() {
  std::uint16_t value = 0;
  if (!ReadValue(value)) return {};
  return Variant(value != 0);
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }

// --- TDateTimeField -----------------------------------------------------------------------

std::string TDateTimeField::GetAsString() {
  double value = 0;
  if (!ReadValue(value)) return "";
  // All three kinds are read as the same TDateTime double; only the text form depends on the data
  // type.
  switch (DataType()) {
    case ftDate:
      return DateToStr(value);
    case ftTime:
      return TimeToStr(value);
    default:
      return DateTimeToStr(value);
  }
}

void TDateTimeField::SetAsStringValue(std::string_view value) {
  if (IsBlank(value)) {
    Clear();
  } else {
    SetAsDateTime(ParseDateTime(value));
  }
}

double TDateTimeField::GetAsFloat() { return GetAsDateTime(); }

void TDateTimeField::SetAsFloatValue(double value) { SetAsDateTime(value); }

TDateTime TDateTimeField::GetAsDateTime() {
  double value = 0;
  ReadValue(value);
  return value;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
  // The day number must fit its 32 bits in the native form.
  constexpr double kLimit = 2147483647.0 - kDateDelta;
  // The negated comparison refuses NaN and infinities along with day numbers that are too large in
  // either direction.
  if (!(std::fabs(value) < kLimit)) DatabaseErrorFmt(SInvalidDateTimeValue, {FloatToStr(value)});
  WriteValue(value);
}

Variant TDateTimeField::GetAsVariant() {
  double value = 0;
  if (!ReadValue(value)) return {};
  return Variant::FromDateTime(value);
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(value.AsDateTime()); }

// --- TBytesField, TVarBytesField ----------------------------------------------------------

std::string TBytesField::GetAsString() {
  std::string buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return "";
  return buffer;
}

// The value always fills the whole field: longer input is cut at Size() and shorter input is
// padded with zero bytes. With Size() 4, "ab" therefore reads back as four bytes.
void TBytesField::SetAsStringValue(std::string_view value) {
  std::string buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), value.data(), std::min<std::size_t>(value.size(), Size()));
  SetData(buffer.data());
}

Variant TBytesField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsString());
}

void TBytesField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

std::string TVarBytesField::GetAsString() {
  std::string buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return "";
  const auto length =
      field_buffer::Load<std::uint16_t>(reinterpret_cast<std::byte*>(buffer.data()));
  // The data starts after the two length bytes. A stored length above Size() is held to Size().
  return buffer.substr(2, std::min<std::size_t>(length, Size()));
}

void TVarBytesField::SetAsStringValue(std::string_view value) {
  std::string buffer(DataSize(), '\0');
  // Cut to Size() before narrowing; CheckFieldTypeSize allows byte fields at most 65535 bytes,
  // which 16 bits can hold. With Size() 5, "abc" becomes the bytes 3, 0, a, b, c, 0, 0.
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(value.size(), Size()));
  field_buffer::Store(length, reinterpret_cast<std::byte*>(buffer.data()));
  std::memcpy(buffer.data() + 2, value.data(), length);
  SetData(buffer.data());
}

// --- TBlobField ---------------------------------------------------------------------------

bool TBlobField::IsNull() {
  // While modified_ is set, the current BLOB value decides, so the field counts as null exactly
  // when a read stream on it is empty.
  if (modified_) return BlobSize() == 0;
  return TField::IsNull();
}

// Gives the BLOB methods a dataset they can use without a null test, raising SDataSetMissing for a
// field that has none.
TDataSet& TBlobField::BlobDataSet() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return *DataSet();
}

// Opens a write stream and drops it at once with nothing written; this relies on bmWrite starting
// from an empty value.
void TBlobField::Clear() { BlobDataSet().CreateBlobStream(*this, bmWrite); }

std::int64_t TBlobField::BlobSize() {
  return BlobDataSet().CreateBlobStream(*this, bmRead)->Size();
}

// Copies from the source's current position, without rewinding it, until a read returns 0. A
// source with 20000 bytes left arrives in chunks of 8192, 8192 and 3616. The BLOB stream is
// released on return.
void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = BlobDataSet().CreateBlobStream(*this, bmWrite);
  std::vector<char> chunk(8192);
  while (const std::int64_t read =
             stream.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) {
    blob->Write(chunk.data(), read);
  }
}

// Takes the whole value into memory first, so the BLOB's read stream is already closed when
// writing to the target begins.
void TBlobField::SaveToStream(TStream& stream) {
  const std::string value = GetAsString();
  stream.Write(value.data(), static_cast<std::int64_t>(value.size()));
}

std::string TBlobField::GetAsString() {
  std::unique_ptr<TStream> blob = BlobDataSet().CreateBlobStream(*this, bmRead);
  std::string value(static_cast<std::size_t>(blob->Size()), '\0');
  // Size() puts the stream position back, so the read starts where the stream was opened. Trimming
  // to the count actually read keeps filler zeros out of the result when the stream gives less.
  value.resize(
      static_cast<std::size_t>(blob->Read(value.data(), static_cast<std::int64_t>(value.size()))));
  return value;
}

void TBlobField::SetAsStringValue(std::string_view value) {
  std::unique_ptr<TStream> blob = BlobDataSet().CreateBlobStream(*this, bmWrite);
  blob->Write(value.data(), static_cast<std::int64_t>(value.size()));
}

Variant TBlobField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

void TBlobField::FreeBuffers() {
  if (modified_) {
    // modified_ is reset only after CloseBlob returns, so if that throws, the field still counts
    // as modified.
    BlobDataSet().CloseBlob(*this);
    modified_ = false;
  }
}

// --- Field kinds by type ------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, int size) {
  // Runs before any field is built, so a type without a size, such as ftInteger, is refused unless
  // size is 0. For BLOB types the size is checked but not passed to the constructor.
  CheckFieldTypeSize(dataType, size);
  switch (dataType) {
    case ftString:
      return std::make_unique<TStringField>(size);
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>(size);
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>(size);
    case ftVarBytes:
      return std::make_unique<TVarBytesField>(size);
    case ftMemo:
      return std::make_unique<TMemoField>();
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    case ftBlob:
    case ftFmtMemo:
    case ftTypedBinary:
      return std::make_unique<TBlobField>(dataType);
    // Size 0 passes the check for ftUnknown, so the type is turned down here. Listing it instead
    // of using a default lets compilers warn when a new TFieldType has no case.
    case ftUnknown:
      break;
  }
  DatabaseError(SInvalidFieldSize);
}

}  // namespace platform
