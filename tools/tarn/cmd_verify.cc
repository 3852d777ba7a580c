// `tarn verify TABLE`: a read-only integrity check of a table. It reads the data, index and
// BLOB files and never writes them, holds the table's read lock while it reads, and prints
// one JSON object:
//   {"ok": true|false, "problems": ["..."], "tables": {...counts...}}
// Exit status 0 when the table is sound, 1 when a problem was found.
//
// Each file's checks are one step here. A table whose files cannot be opened (the data file
// or its index or BLOB file refused) is reported with the file that refused it.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/index/index_file.h"
#include "engine/index/index_verifier.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/tarn_command.h"
#include "tools/tarn/verify_data.h"

namespace {

std::string JsonString(const std::string& text) {
  return tarntool::JsonQuote(tarntool::Latin1ToUtf8(text));
}

struct TVerifyReport {
  std::vector<std::string> Problems;
  std::ostringstream Counts;  // the members of "tables", comma separated
  bool FirstCount = true;

  void Count(const std::string& name, const std::string& json) {
    if (!FirstCount) Counts << ", ";
    FirstCount = false;
    Counts << JsonString(name) << ": " << json;
  }
};

std::string IndexCounts(const tarn::TIndexVerifier& verifier) {
  std::ostringstream out;
  out << "{\"pages\": " << verifier.PagesInFile() << ", \"freePages\": " << verifier.FreePages()
      << ", \"unusedPages\": " << verifier.UnusedPages() << ", \"indexes\": [";
  bool first = true;
  for (const tarn::TIndexSummary& s : verifier.Summaries()) {
    out << (first ? "" : ", ") << "{\"slot\": " << s.Slot << ", \"name\": " << JsonString(s.Name)
        << ", \"keys\": " << s.Keys << ", \"pages\": " << s.Pages << ", \"levels\": " << s.Levels
        << "}";
    first = false;
  }
  out << "]}";
  return out.str();
}

// The index file: header, descriptors, trees, free chains and every record's keys.
// Returns whether the table reuses deleted slots (it has a primary index), which decides
// whether every deleted slot must be on the data file's free chain.
bool VerifyIndexFile(tarn::TDataFile& data, TVerifyReport& report) {
  tarn::TIndexFile& index = data.IndexFile();
  tarn::TIndexVerifier verifier(index);
  try {
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    tarn::TDataFileRecords records(data);
    verifier.CheckRecords(records);
  } catch (const tarn::ETarnEngineError& e) {
    report.Problems.push_back(std::string("index file: the check stopped: ") + e.what());
  }
  for (const std::string& p : verifier.Problems()) report.Problems.push_back("index file: " + p);
  report.Count("index", IndexCounts(verifier));
  return !index.GetNoPrimaryIndex();
}

// The data file: statuses, the chain of deleted records, record identifiers, and the BLOB
// file against the references the live records hold.
void VerifyDataAndBlobFiles(tarn::TDataFile& data, bool freeChainKept, TVerifyReport& report) {
  tarn::TDataCheckResult result;
  try {
    result = tarn::VerifyDataFile(data, freeChainKept);
  } catch (const tarn::ETarnEngineError& e) {
    report.Problems.push_back(std::string("data file: the check stopped: ") + e.what());
    return;
  }
  for (const std::string& p : result.Problems) report.Problems.push_back("data file: " + p);
  std::ostringstream counts;
  counts << "{\"slots\": " << result.Slots << ", \"live\": " << result.LiveRecords
         << ", \"deleted\": " << result.DeletedRecords
         << ", \"freeChain\": " << result.FreeChainLength
         << ", \"blobReferences\": " << result.BlobReferences << "}";
  report.Count("records", counts.str());
  if (!result.Blob) return;
  const tarn::TBlobCheckResult& blob = *result.Blob;
  for (const std::string& p : blob.Problems) report.Problems.push_back("BLOB file: " + p);
  std::ostringstream blobCounts;
  blobCounts << "{\"blocks\": " << blob.Blocks << ", \"chains\": " << blob.Chains
             << ", \"chainBlocks\": " << blob.ChainBlocks << ", \"freeBlocks\": " << blob.FreeBlocks
             << ", \"unusedBlocks\": " << blob.UnusedBlocks << ", \"bytes\": " << blob.BlobBytes << "}";
  report.Count("blob", blobCounts.str());
}

// Which of the table's files an opening error is about.
std::string OpenFailureLabel(const tarn::TDataFile& data) {
  std::string file = tarn::GetErrorContextText(1);
  if (file == tarn::ForceExtension(data.FileName(), ".IDX")) return "index file: ";
  if (file == tarn::ForceExtension(data.FileName(), ".BLB")) return "BLOB file: ";
  return "data file: ";
}

int RunVerify(const std::vector<std::string>& args) {
  if (args.size() != 1) throw tarntool::UsageError{"usage: verify TABLE"};
  tarn::TEngineScope engine;
  TVerifyReport report;
  tarn::TDataFile data;
  data.SetFileName(data.MapFileName(args[0]));
  data.SetReadOnly(true);
  bool opened = false;
  try {
    data.OpenTable();
    opened = true;
  } catch (const tarn::ETarnEngineError& e) {
    report.Problems.push_back(OpenFailureLabel(data) + e.what());
  }
  if (opened) {
    // The read lock keeps writers out while the checks read; a table read-only on disk is
    // locked by nobody.
    try {
      data.BeginRead();
    } catch (const tarn::ETarnEngineError& e) {
      report.Problems.push_back(std::string("table: ") + e.what());
      opened = false;
    }
  }
  if (opened) {
    bool freeChainKept = VerifyIndexFile(data, report);
    VerifyDataAndBlobFiles(data, freeChainKept, report);
    data.EndRead();
    data.CloseTable();
  }
  bool ok = report.Problems.empty();
  std::cout << "{\"ok\": " << (ok ? "true" : "false") << ", \"problems\": [";
  for (size_t i = 0; i < report.Problems.size(); ++i)
    std::cout << (i ? ", " : "") << JsonString(report.Problems[i]);
  std::cout << "], \"tables\": {" << report.Counts.str() << "}}\n";
  return ok ? 0 : 1;
}

}  // namespace

TARN_REGISTER_COMMAND(verify, "verify",
                      "verify TABLE   check a table's files; prints a JSON report", RunVerify);
