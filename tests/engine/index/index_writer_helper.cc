// A second user of an index file for sharing tests: opens the file shared and, for each line
// "insert FIRST LAST" on standard input, inserts the integer keys FIRST..LAST into the primary
// index, writes the pages and the header, and answers "ok".
#include <iostream>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/index/index_file.h"
#include "tests/engine/index/index_test_table.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tarn::TEngineScope engine;
  tarntest::TTestTable table;
  table.AddField(tarn::kTypeInteger);
  tarn::TIndexFile index(table);
  index.SetFileName(argv[1]);
  index.OpenFile();
  std::string command;
  int32_t first = 0, last = 0;
  while (std::cin >> command >> first >> last) {
    for (int32_t v = first; v <= last; ++v) {
      std::vector<uint8_t> record = table.NewRecord(v);
      table.SetInt(record, 1, v);
      std::vector<uint8_t> key(tarn::kKeyBufferSize);
      index.BuildKey(record.data(), key.data());
      index.InsertKey(key.data(), v);
      index.ClearPagePins();
      index.FlushPages();
    }
    index.WriteHeader(true);
    std::cout << "ok" << std::endl;
  }
  return 0;
}
