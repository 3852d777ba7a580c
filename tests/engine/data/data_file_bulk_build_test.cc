// Bulk loads into empty tables, whose secondary indexes are built bottom-up at the end: the
// loaded table reads like one built by single appends (every index order, every key, the
// checks behind `tarn verify`), at sizes around page and level boundaries; and a load broken
// by a failed write anywhere leaves a table that opens and verifies, holding the records of
// its last flush point.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/index/index_verifier.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"
#include "tools/tarn/verify_data.h"

namespace {

using namespace tarn;
using tarntest::Field;
using tarntest::Index;

constexpr uint16_t kId = 1, kName = 2, kCode = 3, kNotes = 4;
constexpr int kByName = 1, kByCode = 2;

// How many records a case loads: a fixed number, or one taken from the leaf and inner
// capacities of the ByName index.
enum class TSize { kFixed, kOnePage, kOnePagePlusOne, kTwoLevelsPlusOne };

struct TBuildCase {
  const char* Name;
  TSize Size;
  int Records;  // kFixed: the number; else added to the capacity's
  uint8_t NameLength;
  bool CaseInsensitive;
  uint8_t Compression;
  int Codes;  // distinct ByCode values: few make many duplicate keys
  const char* Password;
  size_t KeyMemory = 0;  // bytes of kept keys in memory before they go to sorted runs; 0: default
};

struct TLoaded {
  std::vector<std::vector<int32_t>> Orders;  // record numbers in each index's order
  std::vector<std::string> Problems;
  int32_t Records = 0;
};

class BulkBuildTest : public testing::Test {
 protected:
  void Create(TDataFile& table, const std::string& name, const TBuildCase& c) {
    table.SetFileName(dir_.File(name + ".DAT"));
    table.SetExclusive(true);
    TIndexDescriptor byName = Index("ByName", {kName});
    byName.CaseInsensitive = c.CaseInsensitive ? 1 : 0;
    byName.Compression = c.Compression;
    TIndexDescriptor byCode = Index("ByCode", {kCode});
    byCode.Descending = 1;
    std::vector<TFieldDescriptor> fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, c.NameLength),
                                            Field("Code", kTypeSmallint), Field("Notes", kTypeBlob)};
    fields[3].FieldSubType = kSubMemo;
    TTableCreateOptions options;
    options.BlobBlockSize = 64;
    if (c.Password != nullptr) {
      options.Password = c.Password;
      GetCurrentFileSession()->AddPassword(c.Password);
    }
    table.CreateTableFiles(fields, {Index("", {kId}, 1), byName, byCode}, options);
  }

  static int RecordsOf(TDataFile& table, const TBuildCase& c) {
    const int length = table.IndexFile().KeysOf(kByName).Length();
    switch (c.Size) {
      case TSize::kFixed:
        return c.Records;
      case TSize::kOnePage:
        return LeafCapacity(length) + c.Records;
      case TSize::kOnePagePlusOne:
        return LeafCapacity(length) + 1 + c.Records;
      case TSize::kTwoLevelsPlusOne:
        return LeafCapacity(length) * InnerCapacity(length) + 1 + c.Records;
    }
    return 0;
  }

  // The n-th record (from 1): names repeat (in either case), long names share long prefixes.
  static std::vector<uint8_t> Record(TDataFile& table, const TBuildCase& c, int n) {
    std::vector<uint8_t> image;
    table.InitRecord(image);
    std::string name = std::to_string(n * 7919 % (n / 3 + 5));
    name = (n % 2 == 0 ? "name " : "NAME ") + name;
    if (c.NameLength > 40) name = std::string(c.NameLength - 12, 'x') + name;
    WriteFieldValue(table.GetFieldDescriptor(kId), image, static_cast<int64_t>(n));
    WriteFieldValue(table.GetFieldDescriptor(kName), image, name);
    WriteFieldValue(table.GetFieldDescriptor(kCode), image, static_cast<int64_t>(n * 31 % c.Codes));
    if (n % 3 == 0) {
      std::string memo(static_cast<size_t>(n % 150), 'm');
      table.SetBlobValue(kNotes, image, {reinterpret_cast<const uint8_t*>(memo.data()), memo.size()});
    }
    return image;
  }

  // Opens the closed table shared and reads it back.
  TLoaded Read(const std::string& name) {
    TDataFile table;
    table.SetFileName(dir_.File(name + ".DAT"));
    table.OpenTable();
    TLoaded loaded;
    loaded.Problems = tarntest::IndexProblems(table);
    table.BeginRead();
    TIndexVerifier verifier(table.IndexFile());
    verifier.CheckDescriptors();
    TDataCheckResult data = VerifyDataFile(table);
    table.EndRead();
    for (const std::string& p : verifier.Problems()) loaded.Problems.push_back(p);
    for (const std::string& p : data.Problems) loaded.Problems.push_back(p);
    if (data.Blob) loaded.Problems.insert(loaded.Problems.end(), data.Blob->Problems.begin(), data.Blob->Problems.end());
    loaded.Records = table.IndexFile().GetRecordCount();
    std::vector<int32_t> slots;
    for (int32_t n = 1; n <= table.SlotCount(); ++n) {
      std::vector<uint8_t> stored = table.ReadRecord(n);
      if (stored[kRecordStatusOffset] == 0) slots.push_back(GetI32(stored.data() + kRecordIDOffset));
    }
    loaded.Orders.push_back(std::move(slots));
    std::vector<uint8_t> image(table.RecordImageSize());
    for (int index : {kPrimaryIndex, kByName, kByCode}) {
      table.SelectIndex(index);
      table.GotoFirst();
      std::vector<int32_t> order;
      while (table.ReadNext(image.data()) == errNone) order.push_back(GetI32(image.data() + kRecordIDOffset));
      loaded.Orders.push_back(std::move(order));
    }
    table.CloseTable();
    return loaded;
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
};

TEST_F(BulkBuildTest, LoadedTableReadsLikeOneOfSingleAppends) {
  const TBuildCase cases[] = {
      {"empty", TSize::kFixed, 0, 20, false, kCompressNone, 5, nullptr},
      {"one record", TSize::kFixed, 1, 20, false, kCompressNone, 5, nullptr},
      {"one page", TSize::kOnePage, 0, 20, false, kCompressNone, 1000, nullptr},
      {"one page and one", TSize::kOnePagePlusOne, 0, 20, false, kCompressNone, 1000, nullptr},
      {"one page less one", TSize::kOnePage, -1, 20, true, kCompressNone, 1000, nullptr},
      {"two levels and one, long keys", TSize::kTwoLevelsPlusOne, 0, 240, false, kCompressNone, 3, nullptr},
      {"two levels, long compressed keys", TSize::kTwoLevelsPlusOne, 0, 240, true, kCompressBoth, 3, nullptr},
      {"many duplicates", TSize::kFixed, 3000, 20, true, kCompressNone, 4, nullptr},
      {"many duplicates, in runs", TSize::kFixed, 3000, 20, true, kCompressNone, 4, nullptr, 2000},
      {"long keys in runs", TSize::kTwoLevelsPlusOne, 0, 240, true, kCompressBoth, 3, nullptr, 1},
      {"leading compression", TSize::kFixed, 2500, 30, false, kCompressLeading, 7, nullptr},
      {"trailing compression", TSize::kFixed, 2500, 30, true, kCompressTrailing, 7, nullptr},
      {"enciphered", TSize::kFixed, 2000, 60, true, kCompressBoth, 9, "Sesame"},
  };
  for (const TBuildCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bulkName = std::string("Bulk") + std::to_string(&c - cases);
    const std::string plainName = std::string("Plain") + std::to_string(&c - cases);
    int records = 0;
    {
      TDataFile bulk;
      Create(bulk, bulkName, c);
      records = RecordsOf(bulk, c);
      // Flush points on the way only write: the keys wait for the end.
      bulk.SetFlushInterval(97, INT64_MAX);
      if (c.KeyMemory != 0) bulk.SetBulkKeyMemoryBytes(c.KeyMemory);
      bulk.BeginBulkLoad();
      for (int n = 1; n <= records; ++n) {
        std::vector<uint8_t> image = Record(bulk, c, n);
        bulk.AppendRecord(image);
      }
      bulk.EndBulkLoad();
      bulk.CloseTable();
      TDataFile plain;
      Create(plain, plainName, c);
      for (int n = 1; n <= records; ++n) {
        std::vector<uint8_t> image = Record(plain, c, n);
        plain.AppendRecord(image);
      }
      plain.CloseTable();
    }
    TLoaded bulk = Read(bulkName);
    TLoaded plain = Read(plainName);
    EXPECT_EQ(bulk.Problems, std::vector<std::string>{});
    EXPECT_EQ(plain.Problems, std::vector<std::string>{});
    EXPECT_EQ(bulk.Records, records);
    ASSERT_EQ(bulk.Orders.size(), plain.Orders.size());
    for (size_t i = 0; i < bulk.Orders.size(); ++i) {
      EXPECT_EQ(bulk.Orders[i].size(), static_cast<size_t>(records)) << i;
      EXPECT_EQ(bulk.Orders[i], plain.Orders[i]) << i;
    }
    std::vector<uint8_t> bulkData = tarntest::ReadFileBytes(dir_.File(bulkName + ".DAT"));
    std::vector<uint8_t> plainData = tarntest::ReadFileBytes(dir_.File(plainName + ".DAT"));
    // Apart from the header's write counter and the time of its last write, the data files
    // are the same bytes.
    for (std::vector<uint8_t>* data : {&bulkData, &plainData}) {
      std::fill_n(data->begin(), 4, 0);
      std::fill_n(data->begin() + 27, 8, 0);
    }
    EXPECT_TRUE(bulkData == plainData);

  }
}

// A built tree takes later changes as any other: inserts that split its full leaves, deletes
// that merge them, and a second load whose keys go into the trees already there.
TEST_F(BulkBuildTest, BuiltTreesTakeLaterChanges) {
  const TBuildCase c{"later", TSize::kFixed, 1500, 20, true, kCompressNone, 6, nullptr};
  TDataFile table;
  Create(table, "Later", c);
  table.BeginBulkLoad();
  for (int n = 1; n <= 1500; ++n) {
    std::vector<uint8_t> image = Record(table, c, n);
    table.AppendRecord(image);
  }
  table.EndBulkLoad();
  for (int32_t n = 2; n <= 1500; n += 3) table.DeleteRecord(n);
  table.BeginBulkLoad();
  for (int n = 1501; n <= 2200; ++n) {
    std::vector<uint8_t> image = Record(table, c, n);
    table.AppendRecord(image);
  }
  table.EndBulkLoad();
  table.CloseTable();
  TLoaded loaded = Read("Later");
  EXPECT_EQ(loaded.Problems, std::vector<std::string>{});
  EXPECT_EQ(loaded.Records, 2200 - 500);
  for (const std::vector<int32_t>& order : loaded.Orders) EXPECT_EQ(order.size(), 1700u);
}

// A failed write (an I/O error, a full disk, a short write) anywhere in a load ends it with
// the engine's error; the table opens, verifies, and holds the records of the start of the
// load, or of its explicit flush point or a flush point after it, or all of them when the
// fault missed the load. (The table is opened again after its creation, as a table on disk.)
TEST_F(BulkBuildTest, BrokenLoadLeavesTheLastFlushPoint) {
  // The kept keys go to sorted runs at every flush point, whose writes and reads fail too.
  const TBuildCase c{"broken", TSize::kFixed, 600, 20, true, kCompressBoth, 5, nullptr, 1};
  constexpr int kFlushAt = 300, kInterval = 64;
  auto load = [&](const TFileFault* fault) {
    TDataFile table;
    Create(table, "Broken", c);
    table.CloseTable();
    table.OpenTable();
    table.SetFlushInterval(kInterval, INT64_MAX);
    table.SetBulkKeyMemoryBytes(c.KeyMemory);
    if (fault != nullptr) ArmFileFault(*fault);
    bool failed = false;
    try {
      table.BeginBulkLoad();
      for (int n = 1; n <= c.Records; ++n) {
        std::vector<uint8_t> image = Record(table, c, n);
        table.AppendRecord(image);
        if (n == kFlushAt) table.FlushBuffers();
      }
      table.EndBulkLoad();
    } catch (const ETarnEngineError& e) {
      failed = true;
      EXPECT_NE(e.Code(), 0);
    }
    const int64_t writes = FileFaultCount(TFileFaultKind::kWrite);
    DisarmFileFault();
    try {
      table.CloseTable();
    } catch (const ETarnEngineError&) {
      failed = true;
    }
    return std::make_pair(failed, writes);
  };
  ArmFileFault({TFileFaultKind::kWrite, INT64_MAX});
  const int64_t writes = load(nullptr).second;
  ASSERT_GT(writes, 10);
  std::vector<int64_t> points = {1, 2, 3, writes / 4, writes / 2 - 1, writes / 2, writes / 2 + 1,
                                 3 * writes / 4, writes - 1, writes};
  int brokenLoads = 0;
  for (int64_t nth : points) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("write " + std::to_string(nth) + " fault " + std::to_string(kind));
      TFileFault fault;
      fault.Kind = TFileFaultKind::kWrite;
      fault.Nth = nth;
      fault.OSError = kind == 1 ? 28 : 5;  // ENOSPC, EIO
      fault.ShortWrite = kind == 2;
      for (const char* ext : {".DAT", ".IDX", ".BLB", ".JNL"}) std::filesystem::remove(dir_.File(std::string("Broken") + ext));
      const bool failed = load(&fault).first;
      brokenLoads += failed ? 1 : 0;
      TLoaded loaded = Read("Broken");
      EXPECT_EQ(loaded.Problems, std::vector<std::string>{});
      if (failed) {
        // Once the flush point has built the trees, the automatic flush points are full ones.
        EXPECT_TRUE(loaded.Records == 0 || loaded.Records == c.Records ||
                    (loaded.Records >= kFlushAt && (loaded.Records - kFlushAt) % kInterval == 0))
            << loaded.Records;
      } else {
        EXPECT_EQ(loaded.Records, c.Records);
      }
      // The records kept are the first ones loaded, in every index.
      for (const std::vector<int32_t>& order : loaded.Orders) {
        ASSERT_EQ(order.size(), static_cast<size_t>(loaded.Records));
        std::vector<int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int32_t n = 0; n < loaded.Records; ++n) EXPECT_EQ(sorted[static_cast<size_t>(n)], n + 1);
      }
    }
  }
  EXPECT_GT(brokenLoads, 10);
}

}  // namespace

namespace {

// A table whose records were all deleted has empty trees and a chain of free slots: a bulk
// load into it reuses the slots and builds the trees.
TEST_F(BulkBuildTest, LoadIntoATableEmptiedByDeletes) {
  const TBuildCase c{"emptied", TSize::kFixed, 0, 20, true, kCompressBoth, 5, nullptr};
  TDataFile table;
  Create(table, "Emptied", c);
  for (int n = 1; n <= 400; ++n) {
    std::vector<uint8_t> image = Record(table, c, n);
    table.AppendRecord(image);
  }
  for (int32_t n = 1; n <= 400; ++n) table.DeleteRecord(n);
  table.SetFlushInterval(50, INT64_MAX);
  table.BeginBulkLoad();
  for (int n = 401; n <= 1000; ++n) {
    std::vector<uint8_t> image = Record(table, c, n);
    table.AppendRecord(image);
  }
  table.EndBulkLoad();
  EXPECT_EQ(table.SlotCount(), 600);
  table.CloseTable();
  TLoaded loaded = Read("Emptied");
  EXPECT_EQ(loaded.Problems, std::vector<std::string>{});
  EXPECT_EQ(loaded.Records, 600);
  for (const std::vector<int32_t>& order : loaded.Orders) EXPECT_EQ(order.size(), 600u);
}

// Flush points that only wrote the caches, then an update: the keys go into their trees first,
// and the update finds them.
TEST_F(BulkBuildTest, ChangeAfterFlushPointsThatOnlyWrote) {
  const TBuildCase c{"written", TSize::kFixed, 3, 20, true, kCompressNone, 5, nullptr};
  for (int appends : {1, 3, 4, 7}) {
    SCOPED_TRACE(appends);
    TDataFile table;
    Create(table, "Written" + std::to_string(appends), c);
    table.CloseTable();
    table.OpenTable();
    table.SetFlushInterval(3, INT64_MAX);
    table.BeginBulkLoad();
    for (int n = 1; n <= appends; ++n) {
      std::vector<uint8_t> image = Record(table, c, n);
      table.AppendRecord(image);
    }
    std::vector<uint8_t> image = table.ReadRecord(1);
    WriteFieldValue(table.GetFieldDescriptor(kName), image, std::string("Renamed"));
    table.UpdateRecord(1, image, false);
    table.DeleteRecord(appends);
    table.EndBulkLoad();
    table.CloseTable();
    TLoaded loaded = Read("Written" + std::to_string(appends));
    EXPECT_EQ(loaded.Problems, std::vector<std::string>{});
    EXPECT_EQ(loaded.Records, appends - 1);
  }
}

}  // namespace
