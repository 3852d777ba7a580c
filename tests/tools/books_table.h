// A small table the engine makes for the tool tests: Books with ID (integer, primary), Title
// (string 20; "ByTitle" case-insensitive, compressed, not unique) and Year (small integer;
// "ByYear" unique and descending). Slot 1 is freed and taken again by the last record, so
// record numbers and RecordIDs run in different orders among the equal titles:
//   record 1: 100 "SAME" 1970   record 2: -5 "Same" 2001   record 3: 12 "beta" 1985
//   record 4: 7 "ALPHA" 2010
#pragma once

#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"

namespace tarntest {

inline void AppendBook(tarn::TDataFile& table, int32_t id, const std::string& title, int16_t year) {
  std::vector<uint8_t> image;
  table.InitRecord(image);
  tarn::WriteFieldValue(table.GetFieldDescriptor(1), image, static_cast<int64_t>(id));
  tarn::WriteFieldValue(table.GetFieldDescriptor(2), image, title);
  tarn::WriteFieldValue(table.GetFieldDescriptor(3), image, static_cast<int64_t>(year));
  table.AppendRecord(image);
}

inline void WriteBooksTable(const std::string& dataFile) {
  using namespace tarn;
  TEngineScope engine;
  TDataFile table;
  table.SetFileName(dataFile);
  table.SetExclusive(true);
  TFieldDescriptor id, title, year;
  id.FieldName = "ID";
  id.FieldType = kTypeInteger;
  title.FieldName = "Title";
  title.FieldType = kTypeString;
  title.FieldSize = 20;
  year.FieldName = "Year";
  year.FieldType = kTypeSmallint;
  TIndexDescriptor primary, byTitle, byYear;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  byTitle.Name = "ByTitle";
  byTitle.CaseInsensitive = 1;
  byTitle.Compression = kCompressBoth;
  byTitle.FieldCount = 1;
  byTitle.FieldNumbers[0] = 2;
  byYear.Name = "ByYear";
  byYear.Unique = 1;
  byYear.Descending = 1;
  byYear.FieldDescending.fill(1);
  byYear.FieldCount = 1;
  byYear.FieldNumbers[0] = 3;
  table.CreateTableFiles({id, title, year}, {primary, byTitle, byYear}, {});
  AppendBook(table, 30, "same", 1990);
  AppendBook(table, -5, "Same", 2001);
  AppendBook(table, 12, "beta", 1985);
  AppendBook(table, 7, "ALPHA", 2010);
  table.DeleteRecord(1);
  AppendBook(table, 100, "SAME", 1970);
  table.CloseTable();
}

}  // namespace tarntest
