/*
 * Walks an open table's record slots once, then judges the chain of deleted records and the BLOB
 * references from what that pass gathered. VerifyDataFile drives one TDataChecker, whose slot
 * table and reference list carry the data from step to step. ReadSlots has to come before
 * CheckFreeChain and CheckBlobs, since it fills both. Findings become text lines in the result and
 * the checks go on, so one run can report many problems.
 */
#include "tools/tarn/verify_data.h"

#include <unordered_map>

#include "engine/base/byte_order.h"
#include "engine/data/data_file.h"
#include "engine/data/record_verifier.h"

namespace tarn {

namespace {

enum : uint8_t { kLive = 0, kDeleted = 1 };

// What the chain walk needs of a slot, kept in memory so that following links takes no second read
// of the file.
struct TSlot {
  uint8_t Status = kLive;
  int32_t Link = 0;
  bool OnChain = false;
};

std::string RecordText(int32_t recordNumber) { return "record " + std::to_string(recordNumber); }

// Holds references to the file and the result, so both must outlive it.
class TDataChecker {
 public:
  TDataChecker(TDataFile& file, TDataCheckResult& result) : file_(file), result_(result) {}

  void ReadSlots() {
    result_.Slots = file_.SlotCount();
    // One entry more than there are slots, so that a record number is the index: 3 slots give
    // entries 0 to 3.
    slots_.resize(static_cast<size_t>(result_.Slots) + 1);
    std::unordered_map<int32_t, int32_t> ownerOfID;
    std::vector<uint8_t> image(file_.RecordImageSize());
    for (int32_t n = 1; n <= result_.Slots; ++n) {
      file_.ReadStoredRecord(n, image);
      TSlot& slot = slots_[static_cast<size_t>(n)];
      slot.Status = image[kRecordStatusOffset];
      slot.Link = GetI32(image.data() + kRecordLinkOffset);
      if (slot.Status == kDeleted) {
        ++result_.DeletedRecords;
      } else if (slot.Status != kLive) {
        // Such a slot counts as neither live nor deleted, so the two counts can add up to less
        // than Slots. Its fields and BLOBs stay unchecked.
        Problem(RecordText(n) + ": RecordStatus " + std::to_string(slot.Status) + " is neither 0 nor 1");
      } else {
        ++result_.LiveRecords;
        if (slot.Link != n)
          Problem(RecordText(n) + ": RecordLink " + std::to_string(slot.Link) + " is not the record's own number");
        CheckRecordID(n, GetI32(image.data() + kRecordIDOffset), ownerOfID);
        CheckFields(n, image);
        CollectBlobReferences(n, image);
      }
    }
  }

  void CheckDescriptors() {
    for (const TFieldProblem& p : CheckFieldDescriptors(file_.FieldDescriptors()))
      Problem("field " + std::to_string(p.FieldNumber) + " " + p.FieldName + ": " + p.Text);
  }

  void CheckFreeChain(bool freeChainKept) {
    int32_t previous = 0;
    // With FirstFreeRecord 5, slot 5 linking to 2 and slot 2 to 0, the length becomes 2. If slot 2
    // linked back to 5, the OnChain mark would end the walk there.
    for (int32_t n = file_.Header().FirstFreeRecord; n != 0;) {
      std::string from = previous == 0 ? "FirstFreeRecord" : "the RecordLink of " + RecordText(previous);
      // Must precede the lookup below, because a damaged link could index outside slots_.
      if (n < 1 || n > result_.Slots) {
        Problem("free chain: " + from + " is " + std::to_string(n) + ", outside 1 .. " +
                std::to_string(result_.Slots));
        break;
      }
      TSlot& slot = slots_[static_cast<size_t>(n)];
      if (slot.OnChain) {
        Problem("free chain: " + from + " leads back to " + RecordText(n) + " (a loop)");
        break;
      }
      if (slot.Status != kDeleted) {
        Problem("free chain: " + from + " leads to " + RecordText(n) + ", which is not deleted");
        break;
      }
      slot.OnChain = true;
      ++result_.FreeChainLength;
      previous = n;
      n = slot.Link;
    }
    // After a walk that broke off early, the deleted slots beyond the break are reported here too.
    if (!freeChainKept) return;
    for (int32_t n = 1; n <= result_.Slots; ++n) {
      const TSlot& slot = slots_[static_cast<size_t>(n)];
      if (slot.Status == kDeleted && !slot.OnChain)
        Problem("deleted " + RecordText(n) + " is not on the free chain");
    }
  }

  void CheckBlobs() {
    const TBlobFile* blob = file_.BlobFile();
    if (!blob) {
      if (!references_.empty()) Problem("records refer to BLOBs, but the header counts no BLOB fields");
      return;
    }
    result_.Blob = VerifyBlobFile(ResolveFileNameCase(blob->FileName()), blob->BlockSize(),
                                  file_.TableEncrypted(), references_);
    // Copied so that an empty Problems list covers the BLOB file as well.
    for (const std::string& problem : result_.Blob->Problems) Problem("BLOB file: " + problem);
  }

 private:
  void CheckRecordID(int32_t n, int32_t id, std::unordered_map<int32_t, int32_t>& ownerOfID) {
    if (id > file_.Header().LastRecordID)
      Problem(RecordText(n) + ": RecordID " + std::to_string(id) + " is above LastRecordID " +
              std::to_string(file_.Header().LastRecordID));
    // emplace keeps the first owner: if records 2, 5 and 9 share an ID, both 5 and 9 are reported
    // against 2.
    auto [it, added] = ownerOfID.emplace(id, n);
    if (!added)
      Problem(RecordText(n) + ": RecordID " + std::to_string(id) + " is also that of " + RecordText(it->second));
  }

  void CheckFields(int32_t n, const std::vector<uint8_t>& image) {
    for (const TFieldProblem& p : CheckRecordFields(file_.FieldDescriptors(), image))
      Problem(RecordText(n) + " field " + p.FieldName + ": " + p.Text);
  }

  void CollectBlobReferences(int32_t n, const std::vector<uint8_t>& image) {
    for (const TFieldDescriptor& field : file_.FieldDescriptors()) {
      if (!field.IsBlob()) continue;
      // A BLOB field starts with its null flag byte, and the four-byte reference follows it.
      uint8_t flag = image[field.FieldOffset];
      int32_t reference = GetI32(image.data() + field.FieldOffset + 1);
      std::string what = RecordText(n) + " field " + field.FieldName;
      // Only references that pass both tests are collected, so the cast to unsigned below never
      // changes a value.
      if (reference < 0) {
        Problem(what + ": negative BLOB reference " + std::to_string(reference));
      } else if ((flag != 0) != (reference != 0)) {
        Problem(what + ": null flag " + std::to_string(flag) + " with BLOB reference " + std::to_string(reference));
      } else if (reference != 0) {
        references_.push_back(TBlobReference{static_cast<uint32_t>(n), field.FieldNumber,
                                             static_cast<uint32_t>(reference)});
        ++result_.BlobReferences;
      }
    }
  }

  void Problem(std::string text) { result_.Problems.push_back(std::move(text)); }

  TDataFile& file_;
  TDataCheckResult& result_;
  std::vector<TSlot> slots_;  // indexed by record number; slot 0 unused
  std::vector<TBlobReference> references_;
};

}  // namespace

TDataCheckResult VerifyDataFile(TDataFile& file, bool freeChainKept) {
  TDataCheckResult result;
  TDataChecker checker(file, result);
  checker.CheckDescriptors();
  checker.ReadSlots();
  checker.CheckFreeChain(freeChainKept);
  checker.CheckBlobs();
  return result;
}

}  // namespace tarn
