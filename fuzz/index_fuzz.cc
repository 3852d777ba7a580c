// Opens the input as the index file of a small fixed table, checks it, walks every index and
// changes the trees a little. Damaged files must end in engine errors: no crash, no hang, no
// leak, no undefined behaviour.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/table_context.h"
#include "engine/index/index_file.h"
#include "engine/index/index_verifier.h"
#include "engine/index/leaf_walk.h"

namespace {

// Fields: 1 integer, 2 string of 30 characters; records 1..20, every fourth deleted.
class TFuzzTable : public tarn::TTableContext, public tarn::TRecordSource {
 public:
  // The offsets must agree with ReadRecord and kRecordSize. Each field has one leading byte before
  // its data: 9 + 1 + 4 = 14 for the second field, and 14 + 1 + 31 = 46 for the record's end. The
  // collation table maps each byte to itself, so text sorts by byte value.
  TFuzzTable() {
    fields_[0].FieldNumber = 1;
    fields_[0].FieldType = tarn::kTypeInteger;
    fields_[0].PhysicalSize = 4;
    fields_[0].FieldOffset = 9;
    fields_[1].FieldNumber = 2;
    fields_[1].FieldType = tarn::kTypeString;
    fields_[1].FieldSize = 30;
    fields_[1].PhysicalSize = 31;
    fields_[1].FieldOffset = 14;
    for (int i = 0; i < 256; ++i) collation_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  const std::string& TableFileName() const override { return name_; }
  bool TableEncrypted() const override { return false; }
  uint16_t TableLanguageID() const override { return 0; }
  uint16_t TableSortID() const override { return 0; }
  const uint8_t* CollationTable() const override { return collation_; }
  uint16_t TableRecordSize() const override { return kRecordSize; }
  int TableFieldCount() const override { return 2; }
  const tarn::TFieldDescriptor& FieldDescriptorOf(int fieldNumber) const override {
    // Field numbers count from 1; one outside 1 to 2 raises an engine error instead of indexing
    // past fields_.
    if (fieldNumber < 1 || fieldNumber > 2) tarn::RaiseEngineError(tarn::errInvalidField, name_);
    return fields_[fieldNumber - 1];
  }
  uint32_t TableBlobBlockSize() const override { return 512; }
  int32_t TableSlotCount() const override { return kSlots; }

  int32_t SlotCount() const override { return kSlots; }
  // Computes the record from its number, so repeated reads agree. Record 8 has status 1, the
  // integer 8 * 17 - 100 = 36 and the text "name1". Records 1, 8 and 15 share that text, so the
  // string field holds duplicates while the integers are distinct.
  std::vector<uint8_t> ReadRecord(int32_t r) override {
    std::vector<uint8_t> record(kRecordSize, 0);
    record[0] = r % 4 == 0 ? 1 : 0;
    tarn::PutI32(record.data() + 5, r);
    record[9] = 1;
    tarn::PutI32(record.data() + 10, r * 17 - 100);
    record[14] = 1;
    std::string text = "name" + std::to_string(r % 7);
    std::memcpy(record.data() + 15, text.data(), text.size());
    return record;
  }

  static constexpr uint16_t kRecordSize = 46;
  static constexpr int32_t kSlots = 20;

 private:
  std::string name_ = "FUZZ.DAT";
  tarn::TFieldDescriptor fields_[2];
  uint8_t collation_[256];
};

void Check(tarn::TIndexFile& index, TFuzzTable& table) {
  tarn::TIndexVerifier verifier(index);
  verifier.CheckHeader();
  verifier.CheckDescriptors();
  verifier.CheckTrees();
  verifier.CheckFreeChains();
  verifier.CheckRecords(table);
}

void WalkAndChange(tarn::TIndexFile& index, TFuzzTable& table, int slot) {
  index.SelectIndex(slot);
  if (index.NaturalOrder()) return;
  tarn::TLeafWalk walk(index);
  // The body is empty because moving through the leaves is itself the exercise.
  for (bool ok = walk.First(); ok; ok = walk.Next()) {
  }
  std::vector<uint8_t> key(tarn::kKeyBufferSize);
  // Visits records 1, 4, 7, 10, 13, 16 and 19, of which 4 and 16 are marked deleted.
  for (int32_t r = 1; r <= TFuzzTable::kSlots; r += 3) {
    std::vector<uint8_t> record = table.ReadRecord(r);
    // The keys of this index are built by a function of their own, not from the selected index's
    // fields.
    if (slot == tarn::kSysDeletedIndex) {
      tarn::BuildDeletedKey(record.data(), key.data());
    } else {
      index.BuildKey(record.data(), key.data());
    }
    // Toggles the key: one that is present is removed and one that is absent is added, so a single
    // pass can take both paths depending on the input.
    if (index.KeyExists(key.data())) {
      index.DeleteKey(key.data());
    } else {
      index.InsertKey(key.data(), r);
    }
    // Releases the pins after each key so that they do not pile up over the loop.
    index.ClearPagePins();
  }
  index.FlushPages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process number keeps parallel fuzzing processes from overwriting each other's file.
  static const std::string path = "/tmp/tarn-index-fuzz-" + std::to_string(getpid()) + ".IDX";
  std::vector<uint8_t> bytes(data, data + size);
  // Short inputs are padded to a full header, which also keeps the version write below within the
  // vector. Forcing the version stops inputs from being turned away for that byte alone.
  if (bytes.size() < tarn::kIndexHeaderSize) bytes.resize(tarn::kIndexHeaderSize, 0);
  bytes[tarn::kHdrVersion] = tarn::kIndexVersion;
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before OpenFile reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  tarn::TEngineScope engine;
  TFuzzTable table;
  tarn::TIndexFile index(table);
  index.SetFileName(path);
  index.SetExclusive(true);
  try {
    index.OpenFile();
    // Runs before any change, so the verifier sees the input's own trees. An engine error here
    // skips all the slots.
    Check(index, table);
    for (int slot : {0, 1, 2, tarn::kSysDeletedIndex}) {
      try {
        WalkAndChange(index, table, slot);
      } catch (const tarn::ETarnEngineError&) {
        // An error may leave a tree half changed. Its pages are dropped, not flushed, and the next
        // slot is still tried.
        index.DiscardPages();
      }
    }
  } catch (const tarn::ETarnEngineError&) {
  }
  return 0;
}
