// Tarn against SQLite: the same workloads on the same records, one after the other in one run,
// with the time of each side and the ratio Tarn/SQLite printed as a table.
//
// The table: an autoincrement primary key, Qty (integer, random 0..99999, non-unique index),
// Name (string of 8 to 40 letters in mixed case, case-insensitive index) and Memo (200 bytes).
// SQLite gets the same schema (INTEGER PRIMARY KEY AUTOINCREMENT, so that identifiers are never
// reused either; Name COLLATE NOCASE with its index), prepared statements, WAL journal,
// synchronous=OFF and a page cache of about the memory of Tarn's record, page and block caches.
// Neither side syncs to disk: Tarn's tables are opened without write-through. With
// --force-flush both do at every commit: Tarn's tables are opened with write-through (the
// ForceBufferFlush of the table cursor: the journal and the files are synced at each commit)
// and SQLite runs with synchronous=FULL.
//
// Workloads, in this order, on the table the first one builds:
//   load      N records into a new exclusive table as one bulk load (BeginBulkLoad, appends,
//             EndBulkLoad: the secondary indexes are built from their sorted keys at the end,
//             and the load commits once there, as the SQLite side's transaction does, while
//             its waiting keys stay under the engine's budget) / one SQLite transaction
//   append    N/100 single-record appends on a shared table / SQLite autocommit
//   append (table)  N/100 more through TTarnTable (Append, fields, Post) / the same INSERTs
//   lookup    N random key searches on the primary index through the cursor, reading the record
//             / SELECT qty, name ... WHERE id = ?
//   find by key  N random searches by primary key of a record image (FindRecordByKey, the
//             search a locate runs) / the same SELECT
//   Locate    N random TTarnTable::Locate calls on ID, as the application locates a record, with
//             the field values read from the cursor / the same SELECT
//   find+memo N/10 of those searches that also read the memo
//             / SELECT qty, name, memo ... WHERE id = ?
//   scan      every record in the order of the Name index / ORDER BY name
//   scan (table)  the same through TTarnTable (First, Next, fields read) / the same SELECT
//   update    N/10 random records found by key, Qty changed (an index key changes) on an
//             exclusive table / one transaction of UPDATE ... WHERE id = ?
//   delete    N/10 distinct random records found by key and deleted / one transaction of
//             DELETE ... WHERE id = ?
// Then rows whose other column is not SQLite but the least the operating system or zlib does
// (each BLOB row warmed up, then the median of three rounds of each side; before each round
// of a write row both sides' files are emptied, untimed):
//   BLOB write 1 MB/BS  64 records of one 1 MB BLOB each appended to an exclusive table of
//             BLOB block size BS (512 and 4096), closed / pwrite of the same bytes to a file
//   BLOB read 1 MB/BS   those values read back through the record (ReadBlobValue) from the
//             table opened anew / pread of the same bytes into one buffer
//   unpack 1 MB text    a content archive of a 1 MB RTF text unpacked (UnpackContent) / raw
//             zlib inflate of its deflate stream in one call
// With --scaling only load, lookup and find by key run, at 100,000, 1,000,000 and 4,000,000
// records each on a new table (BLOB blocks of 256 bytes instead of 512, for the 4,000,000
// memos to fit), and the cost per row of each size is printed.
// Times of exclusive Tarn changes include closing the table (its write-behind flush), as
// SQLite's include COMMIT. The side that runs first alternates from one workload to the next
// (the table's last column says which); every search workload is preceded by an untimed
// warm-up of a tenth as many other searches on both sides. The peak resident memory of the run
// is printed at the end. Each workload computes a check value on both sides (sums of the
// values read, a hash of the scan order, record counts) that must agree.
//
// Usage: sqlite_comparison_bench [--records N] [--only tarn|sqlite] [--force-flush] [--scaling]
//                                [--blobs] [--rows NAME,...]
//   --records   the scale (default 1,000,000; also the environment variable TARN_BENCH_RECORDS)
//   --only      runs one side alone, for profiling it
//   --scaling   load and lookups at three sizes, printing microseconds per row
//   --blobs     the BLOB and unpack rows alone
//   --rows      after the load, only the search and scan rows named (lookup, find by key,
//               Locate, find+memo, scan, scan (table)), for profiling one of them
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>
#include <sys/resource.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/rtf_text.h"
#include "bench/bench_table.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/data/field_value.h"
#include "engine/dataset/tarn_table.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_file.h"
#include "engine/index/index_format.h"
#include "content/content_archive.h"
#include "content/content_packer.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"

namespace {

using tarnbench::kIdField;
using tarnbench::kMemoField;
using tarnbench::kNameField;
using tarnbench::kQtyField;
constexpr int kNameIndex = 2;
constexpr int kMemoLength = 200;
// The main table's BLOB block size; --scaling takes 256, in which a memo still fits one block,
// so that 4,000,000 memos stay within the BLOB file's 2 GB (in 512-byte blocks they would not).
uint32_t memoBlockSize = 512;
constexpr int kTarnIndexesInUse = 4;  // primary, ByQty, ByName and "Sys Deleted"

// ---- the records ---------------------------------------------------------------------------

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The values of the n-th record appended (from 0), the same for both sides.
struct TRecordValues {
  int32_t Qty = 0;
  std::string Name;
  std::string Memo;
};

void MakeValues(int64_t n, TRecordValues& values) {
  uint64_t s = Mix(static_cast<uint64_t>(n) * 2 + 1);
  values.Qty = static_cast<int32_t>(s % 100000);
  values.Name.resize(8 + (s >> 24) % 33);
  for (char& c : values.Name) {
    s = Mix(s);
    c = static_cast<char>(((s >> 8) & 1 ? 'a' : 'A') + s % 26);
  }
  values.Memo.resize(kMemoLength);
  for (int i = 0; i < kMemoLength; i += 8) {
    s = Mix(s);
    for (int j = 0; j < 8 && i + j < kMemoLength; ++j) {
      const uint8_t b = static_cast<uint8_t>(s >> (8 * j));
      values.Memo[static_cast<size_t>(i + j)] = b % 7 == 0 ? ' ' : static_cast<char>('a' + b % 26);
    }
  }
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint64_t HashStep(uint64_t hash, int64_t value) {
  return (hash ^ static_cast<uint64_t>(value)) * 0x100000001B3ull;
}

// ---- timing and the report -----------------------------------------------------------------

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TResult {
  std::string Workload;
  int64_t Operations = 0;
  double Tarn = 0;
  double Sqlite = 0;
  int64_t TarnCheck = 0;
  int64_t SqliteCheck = 0;
  bool TarnFirst = true;

  bool BothRan() const { return Tarn > 0 && Sqlite > 0; }
  const char* Check() const {
    return !BothRan() ? "-" : TarnCheck == SqliteCheck ? "same" : "DIFFERENT";
  }
};

void PrintResults(const std::vector<TResult>& results) {
  std::printf("\n%-20s %10s %10s %10s %11s %12s %8s  %-5s  %s\n", "workload", "operations",
              "Tarn s", "SQLite s", "Tarn us/op", "SQLite us/op", "ratio", "check", "first");
  for (const TResult& r : results) {
    const double ops = static_cast<double>(r.Operations);
    std::printf("%-20s %10lld %10.3f %10.3f %11.2f %12.2f %8.2f  %-5s  %s\n", r.Workload.c_str(),
                static_cast<long long>(r.Operations), r.Tarn, r.Sqlite, 1e6 * r.Tarn / ops,
                1e6 * r.Sqlite / ops, r.BothRan() ? r.Tarn / r.Sqlite : 0.0, r.Check(),
                r.TarnFirst ? "Tarn" : "SQL");
  }
  std::fflush(stdout);
}

// ---- SQLite ---------------------------------------------------------------------------------

class TSqliteDatabase {
 public:
  explicit TSqliteDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close_v2(db_);
      throw std::runtime_error("SQLite: " + message);
    }
  }
  ~TSqliteDatabase() { sqlite3_close_v2(db_); }
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  sqlite3* Handle() const { return db_; }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(db_));
  }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

 private:
  sqlite3* db_ = nullptr;
};

class TStatement {
 public:
  TStatement(TSqliteDatabase& db, const std::string& sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK) {
      db.Fail(sql);
    }
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void Bind(int n, int64_t value) {
    if (sqlite3_bind_int64(stmt_, n, value) != SQLITE_OK) db_.Fail(sql_);
  }
  // The text must stay until the statement is reset.
  void Bind(int n, std::string_view text) {
    if (sqlite3_bind_text(stmt_, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
        SQLITE_OK) {
      db_.Fail(sql_);
    }
  }
  // True for a row; false when done (the statement is then reset for the next run).
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail(sql_);
    sqlite3_reset(stmt_);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  void Reset() { sqlite3_reset(stmt_); }
  int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return {text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  TSqliteDatabase& db_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

int64_t QueryInteger(TSqliteDatabase& db, const std::string& sql) {
  TStatement query(db, sql);
  if (!query.Step()) db.Fail(sql + " returned no row");
  const int64_t value = query.Integer(0);
  query.Reset();
  return value;
}

std::string QueryPlan(TSqliteDatabase& db, const std::string& sql) {
  TStatement plan(db, "EXPLAIN QUERY PLAN " + sql);
  std::string text;
  while (plan.Step()) text += std::string(plan.Text(3)) + "; ";
  return text;
}

// ---- Tarn -----------------------------------------------------------------------------------

// The bytes Tarn may keep cached for this table: the record cache, the index page cache (its
// byte budget, or the pages every index in use keeps, whichever is more) and the BLOB block
// cache.
int64_t TarnCacheBytes() {
  const int64_t pages =
      std::max(tarn::TFileSession::kDefaultIndexPageCacheBytes,
               int64_t{kTarnIndexesInUse} * tarn::kPageCacheSize * tarn::kIndexPageSize);
  return 131070 + pages + int64_t{tarn::BlockCacheCapacity(memoBlockSize)} * memoBlockSize;
}

// Whether both sides sync to disk at every commit (--force-flush).
bool forceFlush = false;

void OpenTarn(tarn::TDataFile& table, const std::string& path, bool exclusive) {
  table.SetFileName(path);
  table.SetExclusive(exclusive);
  table.SetWriteThrough(forceFlush);
  table.OpenTable();
  if (table.WriteThrough() != forceFlush || table.IndexFile().WriteThrough() != forceFlush) {
    throw std::runtime_error("the Tarn table was not opened with the write-through asked for");
  }
}

// Appends the n-th record's values as a new record.
void AppendTarn(tarn::TDataFile& table, int64_t n, TRecordValues& values,
                std::vector<uint8_t>& image) {
  MakeValues(n, values);
  table.InitRecord(image);
  tarn::WriteFieldValue(table.FieldDescriptorOf(kQtyField), image, int64_t{values.Qty});
  tarn::WriteFieldValue(table.FieldDescriptorOf(kNameField), image, values.Name);
  table.SetBlobValue(kMemoField, image, Bytes(values.Memo));
  table.AppendRecord(image);
}

void AppendSqlite(TStatement& insert, int64_t n, TRecordValues& values) {
  MakeValues(n, values);
  insert.Bind(1, int64_t{values.Qty});
  insert.Bind(2, values.Name);
  insert.Bind(3, values.Memo);
  insert.Run();
}

int64_t Integer(const tarn::TDataFile& table, int field, std::span<const uint8_t> image) {
  return std::get<int64_t>(tarn::ReadFieldValue(table.FieldDescriptorOf(field), image));
}

// A record image holding only `id`, for searches on the primary index.
void SetSearchId(const tarn::TDataFile& table, std::vector<uint8_t>& probe, int64_t id) {
  std::fill(probe.begin(), probe.end(), uint8_t{0});
  tarn::WriteFieldValue(table.FieldDescriptorOf(kIdField), probe, id);
}

// Positions `table` on record `id` by a search of its primary key and reads it into `image`.
void LocateTarn(tarn::TDataFile& table, std::vector<uint8_t>& probe, std::vector<uint8_t>& image,
                int64_t id) {
  SetSearchId(table, probe, id);
  if (!table.FindRecordByKey(probe.data(), 0, false, 0, image.data())) {
    throw std::runtime_error("Tarn did not find record " + std::to_string(id));
  }
}

// ---- the run --------------------------------------------------------------------------------

// Both sides, or one alone (for profiling one of them).
enum class TSides { kBoth, kTarn, kSqlite };

struct TScale {
  int64_t Records = 1000000;
  TSides Sides = TSides::kBoth;
  bool Scaling = false;
  bool BlobsOnly = false;
  std::vector<std::string> Rows;  // with --rows: the search and scan rows to run, in their order
  bool Runs(const char* row) const {
    return Rows.empty() || std::find(Rows.begin(), Rows.end(), row) != Rows.end();
  }
  int64_t Appends() const { return std::max<int64_t>(1, Records / 100); }
  int64_t Lookups() const { return Records; }
  int64_t MemoLookups() const { return std::max<int64_t>(1, Records / 10); }
  int64_t Changes() const { return std::max<int64_t>(1, Records / 10); }
};

class TComparison {
 public:
  TComparison(const std::string& directory, TScale scale)
      : scale_(scale),
        directory_(directory),
        tarn_(scale.Sides != TSides::kSqlite),
        sqlite_(scale.Sides != TSides::kTarn),
        tarnPath_(directory + "/Bench.DAT"),
        sqlitePath_(directory + "/bench.sqlite"),
        db_(sqlitePath_) {
    db_.Exec("PRAGMA journal_mode=WAL");
    db_.Exec(forceFlush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    db_.Exec("PRAGMA cache_size=-" + std::to_string(TarnCacheBytes() / 1024));
  }

  void Run() {
    if (scale_.BlobsOnly) {
      BlobWorkloads(512);
      BlobWorkloads(4096);
      Unpack();
      PrintResults(results_);
      return;
    }
    std::printf("records %lld; SQLite %s, page cache %lld KiB (Tarn caches about %lld KiB)\n",
                static_cast<long long>(scale_.Records), sqlite3_libversion(),
                static_cast<long long>(TarnCacheBytes() / 1024),
                static_cast<long long>(TarnCacheBytes() / 1024));
    Load();
    if (!scale_.Rows.empty()) {
      // A profile of searches and scans alone, on the table as loaded.
      if (scale_.Runs("lookup")) Lookup();
      if (scale_.Runs("find by key")) Locate();
      if (scale_.Runs("Locate")) TableLocate();
      if (scale_.Runs("find+memo")) LocateWithMemo();
      if (scale_.Runs("scan")) Scan();
      if (scale_.Runs("scan (table)")) TableScan();
      PrintResults(results_);
      return;
    }
    Append();
    TableAppend();
    Lookup();
    Locate();
    TableLocate();
    LocateWithMemo();
    Scan();
    TableScan();
    Update();
    Delete();
    BlobWorkloads(512);
    BlobWorkloads(4096);
    Unpack();
    PrintResults(results_);
    std::printf("(the BLOB rows' other column is plain pwrite/pread of the same bytes, the unpack "
                "row's raw zlib inflate)\n");
    if (tarn_ && sqlite_) CompareContents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of this run: %.1f MB (--only tarn or --only sqlite gives "
                "one side's)\n",
                static_cast<double>(usage.ru_maxrss) / 1024);
  }

  // Load and the searches by primary key alone, for the cost per row at one size.
  const std::vector<TResult>& RunScaling() {
    Load();
    Lookup();
    Locate();
    return results_;
  }

  // ---- BLOBs and content archives ----------------------------------------------------------

  static constexpr int kBlobValues = 64;
  static constexpr size_t kBlobValueSize = size_t{1} << 20;

  static int64_t ValueCheck(const std::vector<uint8_t>& value) {
    return value.empty() ? 0 : value.front() + 256 * value[value.size() / 2] + 65536 * value.back();
  }

  void BlobWorkloads(uint32_t blockSize) {
    const std::string bs = std::to_string(blockSize);
    const std::string tablePath = directory_ + "/Blobs" + bs + ".DAT";
    const std::string plainPath = directory_ + "/blobs" + bs + ".bin";
    std::vector<uint8_t> value(kBlobValueSize);
    std::mt19937 random(blockSize);
    for (auto& byte : value) byte = static_cast<uint8_t>(random());
    auto valueOf = [&](int n) {
      value[0] = static_cast<uint8_t>(n);
      value[kBlobValueSize / 2] = static_cast<uint8_t>(n * 3);
      value.back() = static_cast<uint8_t>(n * 7);
    };
    // Always both: the other side is the plain file, not SQLite.
    const bool tarn = tarn_, sqlite = sqlite_;
    tarn_ = sqlite_ = true;
    TResult w{"BLOB write 1 MB/" + bs, kBlobValues};
    auto writeTarn = [&](int64_t& check) {
      tarn::TDataFile table;
      table.SetFileName(tablePath);
      table.SetExclusive(true);
      table.SetWriteThrough(forceFlush);
      tarn::TTableCreateOptions options;
      options.BlobBlockSize = blockSize;
      table.CreateTableFiles({tarn::FieldDescriptor("ID", tarn::kTypeInteger, tarn::kSubAutoInc, 0),
                              tarn::FieldDescriptor("Data", tarn::kTypeBlob, tarn::kSubBinary, 0)},
                             {tarnbench::SingleFieldIndex("", kIdField, true, false)}, options);
      std::vector<uint8_t> image;
      for (int n = 0; n < kBlobValues; ++n) {
        valueOf(n);
        table.InitRecord(image);
        table.SetBlobValue(2, image, value);
        table.AppendRecord(image);
        check += ValueCheck(value);
      }
      table.CloseTable();
    };
    // The plain file is the same file every time and is opened as creating a table opens its
    // files (for writing, created when missing, then cut to nothing).
    auto writePlain = [&](int64_t& check) {
      int fd = open(plainPath.c_str(), O_RDWR | O_CREAT | (forceFlush ? O_DSYNC : 0), 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + plainPath);
      if (ftruncate(fd, 0) != 0) throw std::runtime_error("cannot empty " + plainPath);
      for (int n = 0; n < kBlobValues; ++n) {
        valueOf(n);
        if (pwrite(fd, value.data(), kBlobValueSize, static_cast<off_t>(n) * kBlobValueSize) !=
            static_cast<ssize_t>(kBlobValueSize)) {
          throw std::runtime_error("pwrite failed");
        }
        check += ValueCheck(value);
      }
      close(fd);
    };
    auto empty = [&](bool tarnSide) {
      const std::vector<std::string> paths =
          tarnSide ? std::vector<std::string>{tablePath, tarn::ForceExtension(tablePath, ".IDX"),
                                              tarn::ForceExtension(tablePath, ".BLB")}
                   : std::vector<std::string>{plainPath};
      for (const std::string& path : paths) {
        if (truncate(path.c_str(), 0) != 0 && errno != ENOENT)
          throw std::runtime_error("cannot empty " + path);
      }
    };
    TimeBlobRounds(w, writeTarn, writePlain, empty);
    Report(std::move(w));

    TResult r{"BLOB read 1 MB/" + bs, kBlobValues};
    auto readTarn = [&](int64_t& check) {
      tarn::TDataFile table;
      OpenTarn(table, tablePath, true);
      std::vector<uint8_t> image(table.RecordImageSize());
      for (int n = 1; n <= kBlobValues; ++n) {
        table.ReadRecord(n, image);
        check += ValueCheck(table.ReadBlobValue(n, 2, image));
      }
      table.CloseTable();
    };
    std::vector<uint8_t> back(kBlobValueSize);
    auto readPlain = [&](int64_t& check) {
      int fd = open(plainPath.c_str(), O_RDONLY);
      if (fd < 0) throw std::runtime_error("cannot open " + plainPath);
      for (int n = 0; n < kBlobValues; ++n) {
        if (pread(fd, back.data(), kBlobValueSize, static_cast<off_t>(n) * kBlobValueSize) !=
            static_cast<ssize_t>(kBlobValueSize)) {
          throw std::runtime_error("pread failed");
        }
        check += ValueCheck(back);
      }
      close(fd);
    };
    TimeBlobRounds(r, readTarn, readPlain, [](bool) {});
    Report(std::move(r));
    tarn_ = tarn;
    sqlite_ = sqlite;
  }

  // A BLOB row: an untimed warm-up round of each side, then kBlobRounds timed rounds, the side
  // that goes first alternating; each side's time is its median round. Before every round of
  // a write row, `settle` empties the files that side writes (untimed), so that neither side
  // pays inside its time for giving back the pages of the round before, which costs most
  // while they are still being written back. The check values come from the first timed
  // round.
  static constexpr int kBlobRounds = 3;
  void TimeBlobRounds(TResult& r, const std::function<void(int64_t&)>& tarnWork,
                      const std::function<void(int64_t&)>& plainWork,
                      const std::function<void(bool tarnSide)>& settle) {
    int64_t ignored = 0;
    settle(true);
    tarnWork(ignored);
    settle(false);
    plainWork(ignored);
    std::vector<double> tarnTimes, plainTimes;
    for (int round = 0; round < kBlobRounds; ++round) {
      int64_t& tarnCheck = round == 0 ? r.TarnCheck : ignored;
      int64_t& plainCheck = round == 0 ? r.SqliteCheck : ignored;
      const bool tarnFirst = (workloads_ + round) % 2 == 0;
      if (round == 0) r.TarnFirst = tarnFirst;
      for (int side = 0; side < 2; ++side) {
        const bool tarnSide = (side == 0) == tarnFirst;
        settle(tarnSide);
        if (tarnSide) {
          tarnTimes.push_back(Seconds([&] { tarnWork(tarnCheck); }));
        } else {
          plainTimes.push_back(Seconds([&] { plainWork(plainCheck); }));
        }
      }
    }
    ++workloads_;
    std::sort(tarnTimes.begin(), tarnTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    r.Tarn = tarnTimes[kBlobRounds / 2];
    r.Sqlite = plainTimes[kBlobRounds / 2];
  }

  void Unpack() {
    constexpr int kUnpacks = 100;
    const std::vector<uint8_t> text = tarnbench::ProgrammingRtfText(kBlobValueSize);
    const std::vector<uint8_t> archive = tarvalo::PackContent(text, {});
    // The entry's deflate stream lies between the 38-byte local header and the 76-byte
    // directory and end.
    const std::vector<uint8_t> stream(archive.begin() + 38, archive.end() - 76);
    auto unpack = [&](int64_t& check) {
      for (int i = 0; i < kUnpacks; ++i) {
        tarvalo::TUnpackResult result = tarvalo::UnpackContent(archive);
        check += static_cast<int64_t>(result.text.size());
      }
    };
    auto inflateRaw = [&](int64_t& check) {
      for (int i = 0; i < kUnpacks; ++i) {
        std::vector<uint8_t> out(text.size());
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<uint8_t*>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate failed");
        inflateEnd(&z);
        check += static_cast<int64_t>(z.total_out);
      }
    };
    const bool tarn = tarn_, sqlite = sqlite_;
    tarn_ = sqlite_ = true;
    TResult r{"unpack 1 MB text", kUnpacks};
    int64_t ignored = 0;
    unpack(ignored);
    inflateRaw(ignored);
    TimeBoth(r, [&] { unpack(r.TarnCheck); }, [&] { inflateRaw(r.SqliteCheck); });
    Report(std::move(r));
    tarn_ = tarn;
    sqlite_ = sqlite;
  }

 private:
  void Report(TResult result) {
    std::printf("%-20s Tarn %8.3f s  SQLite %8.3f s  ratio %6.2f  check %s\n",
                result.Workload.c_str(), result.Tarn, result.Sqlite,
                result.BothRan() ? result.Tarn / result.Sqlite : 0.0, result.Check());
    std::fflush(stdout);
    results_.push_back(std::move(result));
  }

  void Load() {
    TResult r{"load", scale_.Records};
    TRecordValues values;
    tarn::TTableCreateOptions options;
    options.BlobBlockSize = memoBlockSize;
    TimeBoth(r, [&] {
      tarn::TDataFile table;
      table.SetFileName(tarnPath_);
      table.SetExclusive(true);
      table.SetWriteThrough(forceFlush);
      tarnbench::CreateBenchTable(table, options);
      std::vector<uint8_t> image;
      table.BeginBulkLoad();
      for (int64_t n = 0; n < scale_.Records; ++n) AppendTarn(table, n, values, image);
      table.EndBulkLoad();
      table.CloseTable();
    }, [&] {
      db_.Exec(
          "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, qty INTEGER, "
          "name TEXT COLLATE NOCASE, memo TEXT)");
      db_.Exec("CREATE INDEX t_qty ON t(qty)");
      db_.Exec("CREATE INDEX t_name ON t(name)");
      db_.Exec("BEGIN");
      TStatement insert(db_, "INSERT INTO t(qty, name, memo) VALUES(?, ?, ?)");
      for (int64_t n = 0; n < scale_.Records; ++n) AppendSqlite(insert, n, values);
      db_.Exec("COMMIT");
    });
    CheckRecordCounts(r);
    std::printf("files after the load: Tarn %.1f MB (.DAT %.1f, .IDX %.1f, .BLB %.1f), "
                "SQLite %.1f MB (and a WAL of %.1f MB)\n",
                TarnMB(".DAT") + TarnMB(".IDX") + TarnMB(".BLB"), TarnMB(".DAT"), TarnMB(".IDX"),
                TarnMB(".BLB"), FileMB(sqlitePath_), FileMB(sqlitePath_ + "-wal"));
    Report(std::move(r));
    loaded_ = scale_.Records;
  }

  void Append() {
    TResult r{"append", scale_.Appends()};
    TRecordValues values;
    TimeBoth(r, [&] {
      tarn::TDataFile table;
      OpenTarn(table, tarnPath_, false);
      std::vector<uint8_t> image;
      for (int64_t n = 0; n < scale_.Appends(); ++n) AppendTarn(table, loaded_ + n, values, image);
      table.CloseTable();
    }, [&] {
      TStatement insert(db_, "INSERT INTO t(qty, name, memo) VALUES(?, ?, ?)");
      for (int64_t n = 0; n < scale_.Appends(); ++n) AppendSqlite(insert, loaded_ + n, values);
    });
    loaded_ += scale_.Appends();
    CheckRecordCounts(r);
    Report(std::move(r));
  }

  // The same through the table cursor on a shared table: Append, the fields set, Post.
  void TableAppend() {
    TResult r{"append (table)", scale_.Appends()};
    TRecordValues values;
    TimeBoth(r, [&] {
      tarn::TTarnTable cursor;
      OpenCursor(cursor, false);
      platform::TField& qty = cursor.FieldByName("Qty");
      platform::TField& name = cursor.FieldByName("Name");
      platform::TField& memo = cursor.FieldByName("Memo");
      for (int64_t n = 0; n < scale_.Appends(); ++n) {
        MakeValues(loaded_ + n, values);
        cursor.Append();
        qty.SetAsInteger(values.Qty);
        name.SetAsString(values.Name);
        memo.SetAsString(values.Memo);
        cursor.Post();
      }
      cursor.Close();
    }, [&] {
      TStatement insert(db_, "INSERT INTO t(qty, name, memo) VALUES(?, ?, ?)");
      for (int64_t n = 0; n < scale_.Appends(); ++n) AppendSqlite(insert, loaded_ + n, values);
    });
    loaded_ += scale_.Appends();
    CheckRecordCounts(r);
    Report(std::move(r));
  }

  void OpenCursor(tarn::TTarnTable& cursor, bool exclusive, const char* indexName = nullptr) {
    cursor.SetDatabaseName(directory_);
    cursor.SetTableName("Bench");
    cursor.SetExclusive(exclusive);
    cursor.SetForceBufferFlush(forceFlush);
    if (indexName != nullptr) cursor.SetIndexName(indexName);
    cursor.Open();
  }

  std::vector<int64_t> RandomIds(int64_t count, uint32_t seed) const {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> id(1, loaded_);
    std::vector<int64_t> ids(static_cast<size_t>(count));
    for (int64_t& v : ids) v = id(random);
    return ids;
  }

  // A workload of searches for `count` random identifiers (from `seed`): `tarnSide` runs Tarn's
  // and adds to the check, SQLite's is the SELECT by id (of the memo too when `memo`).
  void LookupWorkload(
      const char* name, int64_t count, uint32_t seed, bool memo,
      const std::function<void(const std::vector<int64_t>& ids, int64_t& check)>& tarnSide) {
    const std::vector<int64_t> ids = RandomIds(count, seed);
    TResult r{name, count};
    // A warm-up of a tenth as many other searches, untimed, on both sides.
    const std::vector<int64_t> warm = RandomIds(std::max<int64_t>(1, count / 10), seed + 1000);
    int64_t ignored = 0;
    if (tarn_) tarnSide(warm, ignored);
    if (sqlite_) SqliteLookups(warm, memo, ignored);
    TimeBoth(
        r, [&] { tarnSide(ids, r.TarnCheck); }, [&] { SqliteLookups(ids, memo, r.SqliteCheck); });
    Report(std::move(r));
  }

  // Opens the table exclusively in the order of the primary index, gives `work` the table, a
  // search image and a record image, then closes the table (which writes its changes).
  template <typename TWork>
  void OnPrimaryIndex(TWork work) {
    tarn::TDataFile table;
    OpenTarn(table, tarnPath_, true);
    table.SelectIndex(tarn::kPrimaryIndex);
    std::vector<uint8_t> probe(table.RecordImageSize()), image(table.RecordImageSize());
    work(table, probe, image);
    table.CloseTable();
  }

  // Finds each of `ids` by key (LocateTarn) and calls `found(table, image, i)` on the record,
  // `i` its place in `ids`.
  template <typename TFound>
  void FindEachTarn(const std::vector<int64_t>& ids, TFound found) {
    OnPrimaryIndex(
        [&](tarn::TDataFile& table, std::vector<uint8_t>& probe, std::vector<uint8_t>& image) {
          for (size_t i = 0; i < ids.size(); ++i) {
            LocateTarn(table, probe, image, ids[i]);
            found(table, image, i);
          }
        });
  }

  // The Qty and the Name's length of a record read.
  static int64_t QtyAndNameLength(const tarn::TDataFile& table, std::span<const uint8_t> image) {
    return Integer(table, kQtyField, image) + NameLength(table, image);
  }

  // Sums of Qty and of the Name lengths over the records read.
  void Lookup() {
    LookupWorkload(
        "lookup", scale_.Lookups(), 1, false, [&](const std::vector<int64_t>& ids, int64_t& check) {
          OnPrimaryIndex([&](tarn::TDataFile& table, std::vector<uint8_t>& probe,
                             std::vector<uint8_t>& image) {
            std::vector<uint8_t> key(tarn::kKeyBufferSize);
            for (int64_t id : ids) {
              SetSearchId(table, probe, id);
              table.IndexFile().BuildKey(probe.data(), key.data());
              if (!table.Cursor().FindKey(key.data(), false, false) ||
                  table.ReadCurrent(image.data(), false) != 0) {
                throw std::runtime_error("Tarn did not find record " + std::to_string(id));
              }
              check += QtyAndNameLength(table, image);
            }
          });
        });
  }

  void Locate() {
    LookupWorkload("find by key", scale_.Lookups(), 2, false,
                   [&](const std::vector<int64_t>& ids, int64_t& check) {
                     FindEachTarn(ids,
                                  [&](tarn::TDataFile& table, const std::vector<uint8_t>& image,
                                      size_t) { check += QtyAndNameLength(table, image); });
                   });
  }

  // The table cursor in the order of the primary index, locating with the partial-key option as
  // the application does (which an integer field ignores).
  void TableLocate() {
    LookupWorkload(
        "Locate", scale_.Lookups(), 7, false, [&](const std::vector<int64_t>& ids, int64_t& check) {
          tarn::TTarnTable cursor;
          OpenCursor(cursor, true);
          platform::TField& qty = cursor.FieldByName("Qty");
          platform::TField& name = cursor.FieldByName("Name");
          for (int64_t id : ids) {
            if (!cursor.Locate("ID", {platform::Variant(static_cast<int32_t>(id))},
                               platform::loPartialKey)) {
              throw std::runtime_error("Locate did not find record " + std::to_string(id));
            }
            check += qty.AsInteger() + static_cast<int64_t>(name.AsString().size());
          }
          cursor.Close();
        });
  }

  void LocateWithMemo() {
    LookupWorkload(
        "find+memo", scale_.MemoLookups(), 3, true,
        [&](const std::vector<int64_t>& ids, int64_t& check) {
          FindEachTarn(ids, [&](tarn::TDataFile& table, const std::vector<uint8_t>& image, size_t) {
            const std::vector<uint8_t> memo =
                table.ReadBlobValue(table.CurrentRecordNumber(), kMemoField, image);
            check += QtyAndNameLength(table, image) + static_cast<int64_t>(memo.size()) +
                     (memo.empty() ? 0 : memo[0]);
          });
        });
  }

  void SqliteLookups(const std::vector<int64_t>& ids, bool memo, int64_t& check) {
    TStatement select(db_, memo ? "SELECT qty, name, memo FROM t WHERE id = ?"
                                : "SELECT qty, name FROM t WHERE id = ?");
    for (int64_t id : ids) {
      select.Bind(1, id);
      if (!select.Step()) throw std::runtime_error("SQLite did not find row " + std::to_string(id));
      check += select.Integer(0) + static_cast<int64_t>(select.Text(1).size());
      if (memo) {
        const std::string_view text = select.Text(2);
        check += static_cast<int64_t>(text.size()) + (text.empty() ? 0 : uint8_t(text[0]));
      }
      select.Reset();
    }
  }

  static int64_t NameLength(const tarn::TDataFile& table, std::span<const uint8_t> image) {
    const tarn::TFieldValue name = tarn::ReadFieldValue(table.FieldDescriptorOf(kNameField), image);
    return static_cast<int64_t>(std::get<std::string>(name).size());
  }

  // A hash of the identifiers in the order read.
  void Scan() {
    TResult r{"scan", loaded_};
    r.TarnCheck = r.SqliteCheck = 14695981039346656037ull & INT64_MAX;
    int64_t tarnRows = 0, sqliteRows = 0;
    const std::string sql = "SELECT id, qty, name FROM t ORDER BY name";
    const std::string plan = sqlite_ ? QueryPlan(db_, sql) : "";
    TimeBoth(r, [&] {
      ReadEachTarn(kNameIndex, [&](tarn::TDataFile& table, const std::vector<uint8_t>& image) {
        r.TarnCheck = static_cast<int64_t>(HashStep(static_cast<uint64_t>(r.TarnCheck),
                                                    Integer(table, kIdField, image) +
                                                        Integer(table, kQtyField, image)));
        ++tarnRows;
      });
    }, [&] {
      TStatement select(db_, sql);
      while (select.Step()) {
        r.SqliteCheck = static_cast<int64_t>(
            HashStep(static_cast<uint64_t>(r.SqliteCheck), select.Integer(0) + select.Integer(1)));
        ++sqliteRows;
      }
    });
    std::printf("scan: Tarn read %lld records, SQLite %lld rows; SQLite plan: %s\n",
                static_cast<long long>(tarnRows), static_cast<long long>(sqliteRows), plan.c_str());
    Report(std::move(r));
  }

  // The scan through the table cursor in the order of the Name index, reading the fields.
  void TableScan() {
    TResult r{"scan (table)", loaded_};
    r.TarnCheck = r.SqliteCheck = 14695981039346656037ull & INT64_MAX;
    TimeBoth(r, [&] {
      tarn::TTarnTable cursor;
      OpenCursor(cursor, true, "ByName");
      platform::TField& id = cursor.FieldByName("ID");
      platform::TField& qty = cursor.FieldByName("Qty");
      for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        r.TarnCheck = static_cast<int64_t>(
            HashStep(static_cast<uint64_t>(r.TarnCheck), id.AsInteger() + qty.AsInteger()));
      }
      cursor.Close();
    }, [&] {
      TStatement select(db_, "SELECT id, qty, name FROM t ORDER BY name");
      while (select.Step()) {
        r.SqliteCheck = static_cast<int64_t>(
            HashStep(static_cast<uint64_t>(r.SqliteCheck), select.Integer(0) + select.Integer(1)));
      }
    });
    Report(std::move(r));
  }

  // The same random records and new values on both sides; the check is the sum of Qty after.
  void Update() {
    const std::vector<int64_t> ids = RandomIds(scale_.Changes(), 4);
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> qty(0, 99999);
    std::vector<int32_t> newQty(ids.size());
    for (int32_t& v : newQty) v = qty(random);
    TResult r{"update", scale_.Changes()};
    TimeBoth(r, [&] {
      FindEachTarn(ids, [&](tarn::TDataFile& table, std::vector<uint8_t>& image, size_t i) {
        tarn::WriteFieldValue(table.FieldDescriptorOf(kQtyField), image, int64_t{newQty[i]});
        table.UpdateRecord(image, true, false);
      });
    }, [&] {
      SqliteChangeEach("UPDATE t SET qty = ? WHERE id = ?", ids, "update",
                       [&](TStatement& update, size_t i) {
                         update.Bind(1, int64_t{newQty[i]});
                         update.Bind(2, ids[i]);
                       });
    });
    r.TarnCheck = tarn_ ? TarnQtySum() : 0;
    r.SqliteCheck = sqlite_ ? QueryInteger(db_, "SELECT sum(qty) FROM t") : 0;
    Report(std::move(r));
  }

  // Distinct random records; the check is the record count after.
  void Delete() {
    std::vector<int64_t> ids(static_cast<size_t>(loaded_));
    std::iota(ids.begin(), ids.end(), int64_t{1});
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(6));
    ids.resize(static_cast<size_t>(std::min(scale_.Changes(), loaded_)));
    TResult r{"delete", static_cast<int64_t>(ids.size())};
    TimeBoth(r, [&] {
      FindEachTarn(ids, [&](tarn::TDataFile& table, std::vector<uint8_t>&, size_t) {
        table.DeleteRecord(false);
      });
    }, [&] {
      SqliteChangeEach("DELETE FROM t WHERE id = ?", ids, "delete",
                       [&](TStatement& erase, size_t i) { erase.Bind(1, ids[i]); });
    });
    CheckRecordCounts(r);
    Report(std::move(r));
  }

  // One transaction that runs `sql` once for each of `ids`, with the parameters bound by
  // `bind(statement, i)` (`i` the place in `ids`); each run must change one row.
  template <typename TBind>
  void SqliteChangeEach(const std::string& sql, const std::vector<int64_t>& ids, const char* what,
                        TBind bind) {
    db_.Exec("BEGIN");
    TStatement change(db_, sql);
    for (size_t i = 0; i < ids.size(); ++i) {
      bind(change, i);
      change.Run();
      if (sqlite3_changes(db_.Handle()) != 1) {
        throw std::runtime_error(std::string("SQLite ") + what + " missed");
      }
    }
    db_.Exec("COMMIT");
  }

  // Both tables hold the same records at the end: identifiers with their Qty and Name.
  void CompareContents() {
    uint64_t tarnHash = 0, sqliteHash = 0;
    ReadEachTarn(tarn::kPrimaryIndex,
                 [&](tarn::TDataFile& table, const std::vector<uint8_t>& image) {
                   tarnHash = HashStep(tarnHash, Integer(table, kIdField, image) * 100000 +
                                                     Integer(table, kQtyField, image));
                   tarnHash = HashStep(tarnHash, NameLength(table, image));
                 });
    TStatement select(db_, "SELECT id, qty, name FROM t ORDER BY id");
    while (select.Step()) {
      sqliteHash = HashStep(sqliteHash, select.Integer(0) * 100000 + select.Integer(1));
      sqliteHash = HashStep(sqliteHash, static_cast<int64_t>(select.Text(2).size()));
    }
    std::printf("final contents: %s\n", tarnHash == sqliteHash ? "the same" : "DIFFERENT");
  }

  // Reads every record of the table, opened exclusively, in the order of `index`, calling
  // `read(table, image)` on each.
  template <typename TRead>
  void ReadEachTarn(int index, TRead read) {
    tarn::TDataFile table;
    OpenTarn(table, tarnPath_, true);
    table.SelectIndex(index);
    table.GotoFirst();
    std::vector<uint8_t> image(table.RecordImageSize());
    while (table.ReadNext(image.data()) == 0) read(table, image);
    table.CloseTable();
  }

  // The record counts of both sides as the workload's checks.
  void CheckRecordCounts(TResult& r) {
    r.TarnCheck = tarn_ ? TarnRecordCount() : 0;
    r.SqliteCheck = sqlite_ ? QueryInteger(db_, "SELECT count(*) FROM t") : 0;
  }

  int64_t TarnRecordCount() {
    tarn::TDataFile table;
    OpenTarn(table, tarnPath_, true);
    const int64_t count = table.IndexFile().GetRecordCount();
    table.CloseTable();
    return count;
  }

  int64_t TarnQtySum() {
    int64_t sum = 0;
    ReadEachTarn(tarn::kPrimaryIndex,
                 [&](tarn::TDataFile& table, const std::vector<uint8_t>& image) {
                   sum += Integer(table, kQtyField, image);
                 });
    return sum;
  }

  static double FileMB(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / 1e6;
  }
  double TarnMB(const char* extension) const {
    return FileMB(tarn::ForceExtension(tarnPath_, extension));
  }

  // A workload of a side that does not run takes no time.
  double TimeTarn(const std::function<void()>& work) const { return tarn_ ? Seconds(work) : 0; }
  double TimeSqlite(const std::function<void()>& work) const {
    return sqlite_ ? Seconds(work) : 0;
  }
  // Runs both sides of a workload, Tarn first in every other workload, so that neither side
  // always finds the machine's caches as the other left them.
  void TimeBoth(TResult& r, const std::function<void()>& tarnWork,
                const std::function<void()>& sqliteWork) {
    r.TarnFirst = workloads_++ % 2 == 0;
    if (r.TarnFirst) r.Tarn = TimeTarn(tarnWork);
    r.Sqlite = TimeSqlite(sqliteWork);
    if (!r.TarnFirst) r.Tarn = TimeTarn(tarnWork);
  }

  TScale scale_;
  std::string directory_;
  bool tarn_;
  bool sqlite_;
  std::string tarnPath_;
  std::string sqlitePath_;
  TSqliteDatabase db_;
  int64_t loaded_ = 0;  // records appended so far; their identifiers are 1 .. loaded_
  int workloads_ = 0;   // workloads run by TimeBoth
  std::vector<TResult> results_;
};

// A new directory under the system's temporary directory, removed with everything in it.
class TScratchDirectory {
 public:
  TScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-sqlite-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
  }
  ~TScratchDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TScratchDirectory(const TScratchDirectory&) = delete;
  TScratchDirectory& operator=(const TScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

int64_t ParseCount(const char* text) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 20000000) {
    throw std::invalid_argument(std::string("bad record count: ") + text);
  }
  return value;
}

TScale ScaleFromArguments(int argc, char** argv) {
  TScale scale;
  if (const char* env = std::getenv("TARN_BENCH_RECORDS")) scale.Records = ParseCount(env);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) {
      scale.Records = ParseCount(argv[++i]);
    } else if (arg.rfind("--records=", 0) == 0) {
      scale.Records = ParseCount(arg.c_str() + 10);
    } else if (arg == "--force-flush") {
      forceFlush = true;
    } else if (arg == "--scaling") {
      scale.Scaling = true;
      memoBlockSize = 256;
    } else if (arg == "--blobs") {
      scale.BlobsOnly = true;
    } else if (arg == "--rows" && i + 1 < argc) {
      std::string_view list = argv[++i];
      while (!list.empty()) {
        const size_t comma = std::min(list.find(','), list.size());
        scale.Rows.emplace_back(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
      }
    } else if (arg == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "tarn") {
      scale.Sides = TSides::kTarn;
      ++i;
    } else if (arg == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "sqlite") {
      scale.Sides = TSides::kSqlite;
      ++i;
    } else {
      throw std::invalid_argument(
          "usage: sqlite_comparison_bench [--records N] [--only tarn|sqlite] [--force-flush] "
          "[--scaling] [--blobs] [--rows NAME,...]");
    }
  }
  return scale;
}

// Load and lookups at three sizes, each on a new table; then the cost per row of each.
void RunScaling(TScale scale) {
  const int64_t sizes[] = {100000, 1000000, 4000000};
  std::vector<std::vector<TResult>> all;
  for (int64_t records : sizes) {
    scale.Records = records;
    TScratchDirectory directory;
    TComparison comparison(directory.Path(), scale);
    std::printf("\n-- %lld records\n", static_cast<long long>(records));
    all.push_back(comparison.RunScaling());
  }
  std::printf("\ncost per row, us (Tarn / SQLite)\n%-16s", "workload");
  for (int64_t records : sizes) std::printf(" %21lld", static_cast<long long>(records));
  std::printf("\n");
  for (size_t w = 0; w < all.front().size(); ++w) {
    std::printf("%-16s", all.front()[w].Workload.c_str());
    for (const auto& results : all) {
      const TResult& r = results[w];
      const double ops = static_cast<double>(r.Operations);
      std::printf("  %9.2f / %9.2f", 1e6 * r.Tarn / ops, 1e6 * r.Sqlite / ops);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TScale scale = ScaleFromArguments(argc, argv);
    tarn::TEngineScope engine;
    if (scale.Scaling) {
      RunScaling(scale);
      return 0;
    }
    TScratchDirectory directory;
    {
      TComparison comparison(directory.Path(), scale);
      comparison.Run();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sqlite_comparison_bench: %s\n", e.what());
    return 1;
  }
}
