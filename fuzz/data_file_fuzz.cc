// Arbitrary bytes as a data file: opened through TDataFile (read-only, shared), every record
// read and every field value taken apart as the dump does. Engine errors and conversion errors
// of default texts are expected outcomes; crashes and sanitizer reports are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "engine/base/engine_session.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_codec.h"
#include "engine/data/data_file.h"
#include "fuzz/empty_index_file.h"

namespace {

namespace codec = tarn::codec;

// One directory per fuzzing process, removed at exit.
struct TFuzzDirectory {
  std::string path;
  std::string table;
  std::string index;
  // mkdtemp replaces the X characters in place, so pattern must be a writable array. The index
  // file is written once here and serves all inputs; only the data file is replaced.
  TFuzzDirectory() {
    char pattern[] = "/tmp/tarn_data_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
    table = path + "/Fuzz.DAT";
    index = path + "/Fuzz.IDX";
    tarnfuzz::WriteEmptyIndexFile(index);
  }
  // The files go first because rmdir refuses a directory that still has entries.
  ~TFuzzDirectory() {
    unlink(table.c_str());
    unlink(index.c_str());
    rmdir(path.c_str());
  }
};

// Opening with "wb" truncates, so a shorter input leaves no tail of the previous one. An empty
// input skips fwrite and yields an empty file.
void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

// Visitor for the variant that ReadFieldValue returns. std::visit needs a match for every
// alternative, so a new value type without a fitting overload here stops the build. The operators
// are const yet can add to sink, because it is a reference to the caller's counter.
struct TValueTouch {
  const tarn::TFieldDescriptor& field;
  size_t& sink;
  void operator()(std::monostate) const {}
  void operator()(const std::string& v) const { sink += v.size(); }
  void operator()(int64_t v) const { sink += static_cast<size_t>(v); }
  // The double is compared rather than converted, since converting a negative, huge or NaN value
  // to size_t would be undefined.
  void operator()(double v) const { sink += v > 0 ? 1 : 0; }
  void operator()(bool v) const { sink += v; }
  void operator()(tarn::TBCDValue v) const {
    sink += codec::BCDToText(v.Stored, field.FieldDecimals).size() + (codec::BCDToDouble(v.Stored) > 0);
  }
  void operator()(tarn::TDateValue v) const { sink += codec::CalendarDayOf(v.Day).has_value(); }
  void operator()(tarn::TTimeValue v) const { sink += codec::ClockTimeOf(v.Ms).has_value(); }
  void operator()(tarn::TDateTimeValue v) const {
    // The split may give no result, so the day part is converted only when there is one.
    auto parts = codec::SplitDateTime(v.Ms);
    if (parts) sink += codec::CalendarDayOf(parts->DayNumber).has_value();
  }
  void operator()(const tarn::TBytesValue& v) const { sink += v.Bytes.size(); }
  void operator()(tarn::TBlobFieldReference v) const { sink += v.Reference; }
};

// Reads every slot, whatever its status, into one reused buffer. The results are folded into sink,
// which the final test makes observable.
void DumpTable(tarn::TDataFile& file) {
  size_t sink = 0;
  std::vector<uint8_t> image(file.RecordImageSize());
  for (int32_t n = 1; n <= file.SlotCount(); ++n) {
    file.ReadRecord(n, image);
    for (const tarn::TFieldDescriptor& field : file.FieldDescriptors()) {
      std::visit(TValueTouch{field, sink}, tarn::ReadFieldValue(field, image));
    }
  }
  sink += file.TableDescription().size() + file.TablePassword().size();
  std::vector<uint8_t> fresh;
  file.InitRecord(fresh);
  if (sink == 0x5A5A5A5A) std::fputc(' ', stderr);  // keeps the reads from being optimised away
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  static TFuzzDirectory directory;
  // The static initialiser adds the password once per process. It stands after engine because
  // function statics are initialised in the order in which control reaches them, and the session
  // is requested only once the engine scope exists.
  static const bool passwordKnown = [] {
    tarn::GetCurrentFileSession()->AddPassword("fuzz");
    return true;
  }();
  (void)passwordKnown;
  WriteInput(directory.table, data, size);
  tarn::TDataFile file;
  file.SetFileName(directory.table);
  file.SetReadOnly(true);
  // An error skips the remaining records and CloseTable; the next input starts with a new
  // TDataFile.
  try {
    file.OpenTable();
    DumpTable(file);
    file.CloseTable();
  } catch (const tarn::ETarnEngineError&) {
  } catch (const platform::EConvertError&) {
  }
  return 0;
}
