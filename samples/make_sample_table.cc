// Writes the sample table: a handful of programming topics with a field of each common type,
// and notes in a memo field (kept in the table's BLOB file, Sample.BLB) of very different
// lengths: none, a line, a paragraph, and several kilobytes that take many blocks. The index
// file (Sample.IDX) has a primary index on ID and a case-insensitive secondary index "Title"
// on the title; the records are appended through the engine, keys and all.
//
//   make_sample_table PATH      (PATH of the data file, e.g. build/samples/Sample.DAT)
#include <cstdio>
#include <exception>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/value_codec.h"
#include "engine/data/data_file.h"

namespace {

namespace codec = tarn::codec;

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

std::vector<tarn::TFieldDescriptor> SampleFields() {
  std::vector<tarn::TFieldDescriptor> fields = {
      Field("ID", tarn::kTypeInteger, tarn::kSubAutoInc),
      Field("Title", tarn::kTypeString, 0, 40),
      Field("Pages", tarn::kTypeInteger),
      Field("Price", tarn::kTypeBCD, 0, 0, 2),
      Field("Published", tarn::kTypeDate),
      Field("Revised", tarn::kTypeDateTime),
      Field("Reviewed", tarn::kTypeBoolean),
      Field("Rating", tarn::kTypeFloat),
      Field("Notes", tarn::kTypeBlob, tarn::kSubMemo),
  };
  fields[6].DefaultValue = "FALSE";
  return fields;
}

constexpr int kNotesField = 9;

std::vector<tarn::TIndexDescriptor> SampleIndexes() {
  tarn::TIndexDescriptor primary;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;  // ID
  tarn::TIndexDescriptor title;
  title.Name = "Title";
  title.CaseInsensitive = 1;
  title.Compression = tarn::kCompressBoth;
  title.FieldCount = 1;
  title.FieldNumbers[0] = 2;  // Title
  return {primary, title};
}

std::string LongNotes() {
  std::string text;
  for (int line = 1; line <= 80; ++line) {
    text += "Line " + std::to_string(line) +
            ": a smart pointer owns what it points to and frees it when the last owner goes.\r\n";
  }
  return text;
}

std::string NotesOf(int row) {
  switch (row) {
    case 0:
      return "Read together with the chapter on references.";
    case 1:
      return "Function templates, class templates and their specialisations; the compiler "
             "deduces the arguments of a function template from the call. Partial "
             "specialisation is for class templates only.";
    case 3:
      return LongNotes();
    default:
      return {};  // no notes: the field stays blank
  }
}

struct TSampleRow {
  const char* Title;
  int Pages;
  double Price;
  int Year, Month, Day;
  int Hour, Minute;
  bool Reviewed;
  double Rating;
};

constexpr TSampleRow kRows[] = {
    {"Pointers and references", 12, 4.5, 2001, 3, 14, 9, 30, true, 4.25},
    {"Templates", 40, 12.99, 2003, 11, 2, 17, 5, false, 3.5},
    {"Exceptions   ", 8, 0.05, 1999, 12, 31, 23, 59, true, 0.1},
    {"Smart pointers", 17, 1234.567, 2011, 8, 15, 12, 0, false, 5},
    {"Move semantics", 23, 0, 2012, 2, 29, 6, 45, true, 4.75},
};

void AppendSampleRow(tarn::TDataFile& table, const TSampleRow& row, int rowIndex) {
  std::vector<uint8_t> image;
  table.InitRecord(image);
  const auto& fields = table.FieldDescriptors();
  int32_t day = *codec::DayNumberOf(row.Year, row.Month, row.Day);
  tarn::WriteFieldValue(fields[1], image, std::string(row.Title));
  tarn::WriteFieldValue(fields[2], image, static_cast<int64_t>(row.Pages));
  tarn::WriteFieldValue(fields[3], image, tarn::TBCDValue{*codec::EncodeBCDFromDouble(row.Price, 2)});
  tarn::WriteFieldValue(fields[4], image, tarn::TDateValue{day});
  tarn::WriteFieldValue(fields[5], image,
                        tarn::TDateTimeValue{codec::DateTimeOf(day, *codec::TimeMsOf(row.Hour, row.Minute, 0, 0))});
  tarn::WriteFieldValue(fields[6], image, row.Reviewed);
  tarn::WriteFieldValue(fields[7], image, row.Rating);
  std::string notes = NotesOf(rowIndex);
  if (!notes.empty()) {
    table.SetBlobValue(kNotesField, image,
                       std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
  }
  table.AppendRecord(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_table PATH\n");
    return 2;
  }
  try {
    tarn::TEngineScope engine;
    tarn::TDataFile table;
    table.SetFileName(argv[1]);
    table.SetExclusive(true);
    tarn::TTableCreateOptions options;
    options.Description = "Sample topics";
    table.CreateTableFiles(SampleFields(), SampleIndexes(), options);
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) AppendSampleRow(table, kRows[i], i);
    table.CloseTable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
