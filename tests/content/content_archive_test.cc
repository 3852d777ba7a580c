// The reader: classification, the end-record search, the directory and its fallback, entry
// selection and extraction, progress, and damaged archives.
#include "content/content_archive.h"

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "tests/content/content_test_support.h"

namespace {

using contenttest::Bytes;
using contenttest::Deflated;
using contenttest::Stored;
using contenttest::TestEntry;
using contenttest::TestZip;
using contenttest::TestZipOptions;
using contenttest::Unpack;
using tarvalo::EContentError;
using tarvalo::TContentClass;
using tarvalo::TUnpackKind;

// Checks how a Content value is classified and unpacked, mostly by building zip archives in
// memory, damaging or misdescribing one field, and comparing the result kind, text and error with
// a table. Archives come from two sources: PackContent for well-formed values, and TestZip where a
// header field has to lie. Raw, Empty, Nothing and Archive are ordinary results, while an archive
// that cannot be read at all throws EContentError, whose message UnpackError hands back. The later
// tests pass a progress callback, which also switches how an entry is read. The sample text below
// is shared by many tests and is not modified.
const std::vector<uint8_t> kText = contenttest::SampleRtf(3000);

// The stamp is fixed, so the packed bytes do not depend on the clock and tests may damage them at
// known offsets.
std::vector<uint8_t> Packed(std::span<const uint8_t> text) {
  return tarvalo::PackContent(text, contenttest::kStamp);
}

// Unpacks and returns the error message, failing the test when there is none.
std::string UnpackError(std::span<const uint8_t> value) {
  // Just EContentError is caught; another exception type escapes and fails the test by itself.
  try {
    Unpack(value);
  } catch (const EContentError& e) {
    return e.what();
  }
  // Reached when Unpack returned normally. The marker differs from the empty string because an
  // empty message is itself an expected error, in StoredEntryCutShortIsAnErrorWithoutMessage.
  ADD_FAILURE() << "no error";
  return "<none>";
}

// The mark is "PK", 3, 4 and 0x14 (version needed 20). Four matching bytes are too few, and a
// fifth byte of 0x0A makes the value Raw although it starts like a zip file. What follows the
// fifth byte plays no part, so garbage behind the mark still gives Archive.
TEST(ClassifyContentTest, LooksAtTheFirstFiveBytesOnly) {
  struct Case {
    // Values holding a zero byte are built with an explicit length, since a plain literal would
    // end at that byte.
    std::string value;
    TContentClass expected;
  };
  const Case cases[] = {
      {"", TContentClass::Raw},
      {"PK", TContentClass::Raw},
      {std::string("PK\x03\x04", 4), TContentClass::Raw},
      {std::string("PK\x03\x04\x14", 5), TContentClass::Archive},
      {std::string("PK\x03\x04\x14\x00garbage", 12), TContentClass::Archive},
      {std::string("PK\x03\x04\x0A\x00", 6), TContentClass::Raw},  // version needed 10
      {std::string("PK\x05\x06\x14", 5), TContentClass::Raw},
      {"PKWARE made zip", TContentClass::Raw},
      {"{\\rtf1\\ansi hello}", TContentClass::Raw},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Bytes(c.value);
    EXPECT_EQ(tarvalo::ClassifyContent(std::span<const uint8_t>(bytes)), c.expected) << c.value;
  }
  // A null value has a class of its own; the empty string in the table is Raw.
  EXPECT_EQ(tarvalo::ClassifyContent(std::nullopt), TContentClass::Null);
}

// Null and zero-length values both give an empty text, but the kinds differ: Empty for null, Raw
// for a value that is present with no bytes. A caller that must tell them apart has to look at the
// kind.
TEST(UnpackContentTest, NullEmptyAndRawValues) {
  tarvalo::TUnpackResult null = tarvalo::UnpackContent(std::nullopt);
  EXPECT_EQ(null.kind, TUnpackKind::Empty);
  EXPECT_TRUE(null.text.empty());

  std::vector<uint8_t> empty;
  tarvalo::TUnpackResult none = Unpack(empty);
  EXPECT_EQ(none.kind, TUnpackKind::Raw);
  EXPECT_TRUE(none.text.empty());

  // Begins with "PK" but misses the rest of the mark, so the value comes back byte for byte as its
  // own text.
  std::vector<uint8_t> pkRtf = Bytes("PK{\\rtf1 not an archive}");
  tarvalo::TUnpackResult raw = Unpack(pkRtf);
  EXPECT_EQ(raw.kind, TUnpackKind::Raw);
  EXPECT_EQ(raw.text, pkRtf);
}

// Round trip through PackContent. The texts cover no bytes at all, a few bytes, compressible
// texts, and noise that deflate cannot shrink; an empty text must come back as kind Archive, not
// as Empty or Nothing.
TEST(UnpackContentTest, ReadsWhatThePackerWrote) {
  const std::vector<uint8_t> texts[] = {
      {}, Bytes("abc"), kText, contenttest::SampleRtf(200000), contenttest::NoiseBytes(70000)};
  for (const auto& text : texts) {
    std::vector<uint8_t> archive = Packed(text);
    tarvalo::TUnpackResult result = Unpack(archive);
    ASSERT_EQ(result.kind, TUnpackKind::Archive) << text.size();
    EXPECT_EQ(result.text, text);
    EXPECT_EQ(result.archiveSize, archive.size());
  }
}

// The largest comment that still works has 65506 bytes: 65506 + 22 = 65528, so the record starts
// exactly at the edge of the searched range. With 65507 it starts one byte earlier and is missed,
// although the zip format allows comments of up to 65535 bytes.
TEST(UnpackContentTest, EndRecordIsSearchedInTheLast65528Bytes) {
  struct Case {
    size_t commentLength;
    bool found;
  };
  // The end record is 22 bytes; with a comment of C bytes it starts C + 22 bytes before the end.
  const Case cases[] = {{0, true}, {100, true}, {65506, true}, {65507, false}, {65535, false}};
  for (const Case& c : cases) {
    TestZipOptions options;
    // A run of 'C' holds no end record signature, so the search cannot stop inside the comment.
    options.comment.assign(c.commentLength, 'C');
    std::vector<uint8_t> archive = TestZip({Deflated("Test.ddd", kText)}, options);
    if (c.found) {
      tarvalo::TUnpackResult result = Unpack(archive);
      EXPECT_EQ(result.kind, TUnpackKind::Archive) << c.commentLength;
      EXPECT_EQ(result.text, kText);
    } else {
      EXPECT_EQ(UnpackError(archive), "Incomplete Zip File") << c.commentLength;
    }
  }
}

// The two messages mark two stages. Without an end record the value is "Incomplete Zip File"; with
// one, but with neither a directory nor a readable first local header, it is "Not a valid zip
// file!".
TEST(UnpackContentTest, ArchiveErrors) {
  std::vector<uint8_t> archive = Packed(kText);
  std::vector<uint8_t> noEndRecord(archive.begin(), archive.end() - 22);
  std::vector<uint8_t> shortValue = Bytes(std::string("PK\x03\x04\x14\x00\x00\x00", 8));
  // 21 bytes: too short to hold an end record at all, although it holds a signature.
  std::vector<uint8_t> tiny = Bytes(std::string("PK\x03\x04\x14PK\x05\x06", 9));
  // Padded with zeros to one byte less than the 22 bytes of an end record.
  tiny.resize(21);
  EXPECT_EQ(UnpackError(noEndRecord), "Incomplete Zip File");
  EXPECT_EQ(UnpackError(shortValue), "Incomplete Zip File");
  EXPECT_EQ(UnpackError(tiny), "Incomplete Zip File");

  // An end record whose directory is missing, and no complete local header in front of it.
  TestZipOptions lost;
  lost.directoryOffset = 9999;
  // Five bytes are enough to be classified as an archive but far short of the 30 bytes of a fixed
  // local header, so the fallback has nothing to read.
  std::vector<uint8_t> headerOnly = Bytes(std::string("PK\x03\x04\x14", 5));
  std::vector<uint8_t> endRecord = TestZip({}, lost);
  // With a total of 0 the reader would answer Nothing, as EndRecordWithoutEntriesOrOnAnotherDisk
  // shows, and the error would not be reached.
  endRecord[10] = 1;  // total entries
  headerOnly.insert(headerOnly.end(), endRecord.begin(), endRecord.end());
  EXPECT_EQ(UnpackError(headerOnly), "Not a valid zip file!");

  // A local header whose name runs past the end of the value counts as no header.
  std::vector<uint8_t> longName = TestZip({Deflated("Test.ddd", kText)}, lost);
  // Offset 26 of a local header is the length of the name; 0xFFFF claims 65535 bytes, more than
  // the whole value holds.
  tarn::PutU16(longName.data() + 26, 0xFFFF);
  EXPECT_EQ(UnpackError(longName), "Not a valid zip file!");
}

// When the directory offset leads nowhere, the entries are found by walking the local headers from
// the start. Once that walk finds headers, a missing name gives Nothing, not an error.
TEST(UnpackContentTest, LostCentralDirectoryFallsBackToLocalHeaders) {
  TestEntry withExtra = Deflated("Test.ddd", kText);
  // The extra field lies between name and data, so both the start of the data and the place of the
  // next header move by its length.
  withExtra.localExtra = Bytes("UT\x05\x00\x03\x01\x02\x03\x04");
  TestZipOptions lost;
  lost.directoryOffset = 5;  // inside the first local header
  struct Case {
    std::string label;
    std::vector<TestEntry> entries;
    TUnpackKind expected;
  };
  const Case cases[] = {
      {"single entry", {Deflated("Test.ddd", kText)}, TUnpackKind::Archive},
      {"behind entries with extra fields",
       {Deflated("a.txt", Bytes("first")), withExtra, Stored("b.txt", Bytes("last"))},
       TUnpackKind::Archive},
      {"no such entry", {Deflated("a.txt", kText)}, TUnpackKind::Nothing},
  };
  for (const Case& c : cases) {
    tarvalo::TUnpackResult result = Unpack(TestZip(c.entries, lost));
    EXPECT_EQ(result.kind, c.expected) << c.label;
    if (c.expected == TUnpackKind::Archive) {
      EXPECT_EQ(result.text, kText) << c.label;
    }
  }

  // Directory offset past the end of the value.
  std::vector<uint8_t> archive = Packed(kText);
  // The end record is the last 22 bytes here, and its directory offset is at 16, hence size - 6.
  tarn::PutU32(archive.data() + archive.size() - 6, 0xFFFFFFF0);
  EXPECT_EQ(Unpack(archive).text, kText);
}

TEST(UnpackContentTest, LocalHeaderWithDataDescriptorDoesNotCountWithoutDirectory) {
  // The local header holds no CRC or sizes; an empty stored text would otherwise "pass".
  TestEntry entry = Stored("Test.ddd", kText);
  // Bit 3 of the flags says that CRC and sizes follow the data in a descriptor.
  entry.flags = 0x0008;
  TestZipOptions lost;
  lost.directoryOffset = 1;
  std::vector<uint8_t> archive = TestZip({entry}, lost);
  // These are the CRC, the compressed size and the uncompressed size. All zero, they describe a
  // consistent empty stored entry, because the CRC-32 of no bytes is 0; the flag is what must rule
  // the entry out.
  for (size_t offset : {14, 18, 22}) tarn::PutU32(archive.data() + offset, 0);
  EXPECT_EQ(Unpack(archive).kind, TUnpackKind::Nothing);
}

// The directory and the entry are intact in all three archives, so the end record fields alone
// lead to Nothing. None of them is an error.
TEST(UnpackContentTest, EndRecordWithoutEntriesOrOnAnotherDisk) {
  TestZipOptions noEntries;
  noEntries.totalEntries = 0;
  EXPECT_EQ(Unpack(TestZip({Deflated("Test.ddd", kText)}, noEntries)).kind, TUnpackKind::Nothing);
  TestZipOptions spanned;
  spanned.thisDisk = 1;
  EXPECT_EQ(Unpack(TestZip({Deflated("Test.ddd", kText)}, spanned)).kind, TUnpackKind::Nothing);
  // Reset so that the last archive differs in the directory's disk number alone.
  spanned.thisDisk = 0;
  spanned.directoryDisk = 2;
  EXPECT_EQ(Unpack(TestZip({Deflated("Test.ddd", kText)}, spanned)).kind, TUnpackKind::Nothing);
}

// Names match without regard to case but as a whole: a directory in front is not stripped.
// Matching entries are appended in directory order, and one that fails adds none of its bytes.
TEST(UnpackContentTest, SelectsEntriesByNameAndAppendsThoseThatComplete) {
  // Split at 1000 so that the two parts joined give kText again; the wrong order or a lost part
  // would show in the comparison.
  std::vector<uint8_t> first(kText.begin(), kText.begin() + 1000);
  std::vector<uint8_t> second(kText.begin() + 1000, kText.end());
  // The data stays a good deflate stream, so the flag alone makes the entry unusable.
  TestEntry encrypted = Deflated("Test.ddd", kText);
  encrypted.flags = 0x0001;
  TestEntry bzip2 = Deflated("Test.ddd", kText);
  bzip2.method = 12;
  // Inflates without trouble to "damaged" and fails at the CRC. Those bytes must not stay in front
  // of the text of the next entry.
  TestEntry badCrc = Deflated("Test.ddd", Bytes("damaged"));
  badCrc.crc = 0x12345678;
  struct Case {
    std::string label;
    std::vector<TestEntry> entries;
    std::optional<std::vector<uint8_t>> text;  // nullopt: nothing
  };
  const Case cases[] = {
      {"capitals", {Deflated("TEST.DDD", kText)}, kText},
      {"stored", {Stored("Test.ddd", kText)}, kText},
      {"among others", {Deflated("x.txt", Bytes("x")), Stored("test.ddd", kText)}, kText},
      {"two matches in directory order",
       {Deflated("test.DDD", first), Stored("Test.ddd", second)},
       kText},
      {"damaged one does not count", {badCrc, Stored("Test.ddd", kText)}, kText},
      {"directory before the name", {Deflated("docs/Test.ddd", kText)}, std::nullopt},
      {"backslash directory", {Deflated("docs\\Test.ddd", kText)}, std::nullopt},
      {"other name", {Deflated("Test.dd", kText)}, std::nullopt},
      {"encrypted", {encrypted}, std::nullopt},
      {"unknown method", {bzip2}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> archive = TestZip(c.entries);
    tarvalo::TUnpackResult result = Unpack(archive);
    if (c.text) {
      EXPECT_EQ(result.kind, TUnpackKind::Archive) << c.label;
      EXPECT_EQ(result.text, *c.text) << c.label;
      EXPECT_EQ(result.archiveSize, archive.size()) << c.label;
    } else {
      EXPECT_EQ(result.kind, TUnpackKind::Nothing) << c.label;
      EXPECT_TRUE(result.text.empty()) << c.label;
    }
  }
}

// The declared uncompressed size acts as an upper limit for deflated entries: 2999 for a text of
// 3000 bytes gives Nothing, a larger value is accepted when the CRC agrees. 0x80000000 is negative
// as a signed 32-bit number and gives Nothing. For stored entries the compressed size decides how
// much is copied, so a declared uncompressed size of 7 does no harm.
TEST(UnpackContentTest, SizesAndOffsetsInTheDirectory) {
  const auto text = kText;
  const auto size = static_cast<uint32_t>(text.size());
  struct Case {
    std::string label;
    TestEntry entry;
    TUnpackKind expected;
  };
  // Each case starts from a correct entry and changes one field; the fields left unset keep their
  // true values.
  auto deflated = [&](auto change) {
    TestEntry e = Deflated("Test.ddd", text);
    change(e);
    return e;
  };
  auto stored = [&](auto change) {
    TestEntry e = Stored("Test.ddd", text);
    change(e);
    return e;
  };
  // A compressed size past the value still works for deflate because the stream marks its own end;
  // one byte too few cuts that end off. Offset 50 lies behind the 38 bytes of local header and
  // name, where no header starts.
  const Case cases[] = {
      {"uncompressed size too small",
       deflated([&](TestEntry& e) { e.uncompressedSize = size - 1; }), TUnpackKind::Nothing},
      {"uncompressed size negative",
       deflated([&](TestEntry& e) { e.uncompressedSize = 0x80000000u; }), TUnpackKind::Nothing},
      {"uncompressed size larger, CRC vouches",
       deflated([&](TestEntry& e) { e.uncompressedSize = 0x7FFFFFFF; }), TUnpackKind::Archive},
      {"compressed size short of the stream",
       deflated([&](TestEntry& e) { e.compressedSize = static_cast<uint32_t>(e.data.size() - 1); }),
       TUnpackKind::Nothing},
      {"compressed size past the value",
       deflated([&](TestEntry& e) { e.compressedSize = 0xFFFFFFFF; }), TUnpackKind::Archive},
      {"local header past the value",
       deflated([&](TestEntry& e) { e.localHeaderOffset = 0xFFFFFFFF; }), TUnpackKind::Nothing},
      {"local header inside the data", deflated([&](TestEntry& e) { e.localHeaderOffset = 50; }),
       TUnpackKind::Nothing},
      {"stored, uncompressed size differs", stored([&](TestEntry& e) { e.uncompressedSize = 7; }),
       TUnpackKind::Archive},
      {"stored, compressed size short", stored([&](TestEntry& e) { e.compressedSize = size - 1; }),
       TUnpackKind::Nothing},
  };
  for (const Case& c : cases) {
    tarvalo::TUnpackResult result = Unpack(TestZip({c.entry}));
    EXPECT_EQ(result.kind, c.expected) << c.label;
    if (c.expected == TUnpackKind::Archive) {
      EXPECT_EQ(result.text, text) << c.label;
    }
  }
}

// Stored data has no end mark, so the declared 103000 bytes are really asked for and the value
// runs out. This contrasts with the oversized deflated entry above, which unpacks normally.
TEST(UnpackContentTest, StoredEntryCutShortIsAnErrorWithoutMessage) {
  TestEntry entry = Stored("Test.ddd", kText);
  entry.compressedSize = static_cast<uint32_t>(kText.size() + 100000);
  EXPECT_EQ(UnpackError(TestZip({entry})), "");
}

// Flips each bit of a packed archive in turn, headers included. The text is kept short because the
// archive is unpacked eight times per byte.
TEST(UnpackContentTest, DamagedArchiveNeverYieldsWrongText) {
  std::vector<uint8_t> text = contenttest::SampleRtf(400);
  std::vector<uint8_t> archive = Packed(text);
  for (size_t bit = 0; bit < archive.size() * 8; ++bit) {
    std::vector<uint8_t> damaged = archive;
    // Bit 35, for example, is mask 0x08 in byte 4, the last byte of the mark.
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    try {
      tarvalo::TUnpackResult result = Unpack(damaged);
      if (result.kind == TUnpackKind::Raw) {
        EXPECT_EQ(result.text, damaged) << bit;  // the flip hit the five-byte mark
      } else if (result.kind == TUnpackKind::Archive) {
        EXPECT_EQ(result.text, text) << bit;
      } else {
        EXPECT_EQ(result.kind, TUnpackKind::Nothing) << bit;
      }
    } catch (const EContentError& e) {
      std::string message = e.what();
      // An empty message is not accepted here, unlike in the test of a stored entry cut short.
      EXPECT_TRUE(message == "Incomplete Zip File" || message == "Not a valid zip file!") << bit;
    }
  }
}

TEST(UnpackContentTest, FlippedBitInDeflateDataYieldsNothing) {
  std::vector<uint8_t> archive = Packed(kText);
  // What surrounds the data is 114 bytes: local header 30 + 8 for the name, directory entry 46 +
  // 8, end record 22. The data therefore starts at 38.
  size_t dataSize = archive.size() - 114;
  // Bits inside the stream, away from its last byte whose padding bits carry nothing.
  for (size_t offset : {size_t{0}, size_t{1}, dataSize / 3, dataSize / 2, dataSize - 2}) {
    std::vector<uint8_t> damaged = archive;
    damaged[38 + offset] ^= 0x10;
    EXPECT_EQ(Unpack(damaged).kind, TUnpackKind::Nothing) << offset;
  }
}

// The end record keeps its old directory offset, which is now too large by the length of the cut.
// With 1000 bytes of data and a cut of 500, the directory starts at 538 while the record still
// says 1038. Whichever way the entry is found, the shortened stream must not count.
TEST(UnpackContentTest, CutInTheDeflateDataWithEndRecordKeptYieldsNothing) {
  std::vector<uint8_t> archive = Packed(kText);
  size_t dataSize = archive.size() - 114;
  for (size_t cut : {size_t{1}, dataSize / 2, dataSize - 1}) {
    std::vector<uint8_t> damaged(archive.begin(), archive.begin() + 38 + dataSize - cut);
    damaged.insert(damaged.end(), archive.begin() + 38 + dataSize, archive.end());
    EXPECT_EQ(Unpack(damaged).kind, TUnpackKind::Nothing) << cut;
  }
}

// With progress reports the entry is inflated piece by piece, without them in one call: both
// must take and refuse the same streams, whatever the damage or the declared size.
TEST(UnpackContentTest, PiecewiseAndWholeInflateAgree) {
  const std::vector<uint8_t> text = contenttest::SampleRtf(70000);
  // Needed for its length alone, to place the damage below. The offsets are used unchecked on the
  // data of Deflated, so both must compress the text to the same length.
  const std::vector<uint8_t> stream = contenttest::RawDeflate(text);
  std::vector<TestEntry> entries;
  for (uint32_t declared : {uint32_t{70000}, uint32_t{69999}, uint32_t{70001}, uint32_t{0},
                            uint32_t{0x7FFFFFFF}, uint32_t{0x80000000u}}) {
    TestEntry entry = Deflated("Test.ddd", text);
    entry.uncompressedSize = declared;
    entries.push_back(entry);
  }
  for (size_t offset : {size_t{0}, size_t{7}, stream.size() / 2, stream.size() - 1}) {
    TestEntry entry = Deflated("Test.ddd", text);
    entry.data[offset] ^= 0x04;
    entries.push_back(entry);
  }
  for (size_t cut : {size_t{1}, stream.size() / 3}) {
    TestEntry entry = Deflated("Test.ddd", text);
    // The compressed size is left unset and follows the shortened data, so the stream itself ends
    // early while the header tells the truth about it.
    entry.data.resize(entry.data.size() - cut);
    entries.push_back(entry);
  }
  TestEntry trailing = Deflated("Test.ddd", text);
  // The three bytes count towards the compressed size but lie behind the end of the stream.
  trailing.data.insert(trailing.data.end(), {1, 2, 3});
  entries.push_back(trailing);
  // The index in a failure tells the case: 0 to 5 are the declared sizes, 6 to 9 the flipped bits,
  // 10 and 11 the cuts, 12 the trailing bytes.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<uint8_t> archive = TestZip({entries[i]});
    const tarvalo::TUnpackResult whole = Unpack(archive);
    const tarvalo::TUnpackResult pieces = Unpack(archive, [](int) {});
    EXPECT_EQ(whole.kind, pieces.kind) << i;
    EXPECT_EQ(whole.text, pieces.text) << i;
  }
  // Two readers that both refuse everything would agree as well, so the undamaged first entry must
  // give its text.
  EXPECT_EQ(Unpack(TestZip({entries[0]})).text, text);
}

// Percentages rise to 100, and a final 0 then signals completion. A caller can take that 0 as the
// end of a successful entry.
TEST(UnpackContentTest, ReportsProgressAndCompletion) {
  std::vector<uint8_t> text = contenttest::SampleRtf(300000);
  std::vector<int> reports;
  tarvalo::TUnpackResult result =
      Unpack(Packed(text), [&](int percent) { reports.push_back(percent); });
  ASSERT_EQ(result.kind, TUnpackKind::Archive);
  // Also keeps the index size - 2 below in range; three reports mean at least one came before the
  // 100 and the closing 0.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.back(), 0);
  EXPECT_EQ(reports[reports.size() - 2], 100);
  // Stops before the last report, since the closing 0 would break the rising order.
  for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);

  // A damaged entry reports no completion.
  std::vector<uint8_t> archive = Packed(text);
  archive[38 + 500] ^= 0x01;
  reports.clear();
  EXPECT_EQ(Unpack(archive, [&](int percent) { reports.push_back(percent); }).kind,
            TUnpackKind::Nothing);
  // Percentages may have been reported before the damage was noticed, so an empty list is not
  // required, just the lack of a closing 0.
  EXPECT_TRUE(reports.empty() || reports.back() != 0);
}

TEST(UnpackContentTest, PercentagesOfStoredPieces) {
  // Stored entries are copied in pieces of 16000 bytes; the percentage is that of the
  // uncompressed size in the directory, halves rounding to even and at most 100.
  struct Case {
    size_t textSize;
    uint32_t declaredSize;
    std::vector<int> reports;
  };
  // The last 0 in each list is the completion report. A text of 40000 gives pieces of 16000, 16000
  // and 8000, hence 40, 80, 100. With 16000 declared for 32000 bytes the second piece would be 200
  // and is held at 100. A declared size of 0 or a negative one reports 0 for the piece.
  const Case cases[] = {
      {32000, 32000, {50, 100, 0}},   {40000, 40000, {40, 80, 100, 0}},
      {16000, 640000, {2, 0}},         // 2.5
      {16000, 457143, {3, 0}},         // 3.49999...
      {48000, 1280000, {1, 2, 4, 0}},  // 1.25, 2.5, 3.75
      {32000, 16000, {100, 100, 0}},  {16000, 0, {0, 0}},
      {16000, 0x80000000u, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text = contenttest::SampleRtf(c.textSize);
    TestEntry entry = Stored("Test.ddd", text);
    // A stored entry is accepted whatever uncompressed size it declares, which lets the table
    // choose the divisor freely.
    entry.uncompressedSize = c.declaredSize;
    std::vector<int> reports;
    tarvalo::TUnpackResult result =
        Unpack(TestZip({entry}), [&](int percent) { reports.push_back(percent); });
    EXPECT_EQ(result.kind, TUnpackKind::Archive) << c.declaredSize;
    EXPECT_EQ(reports, c.reports) << c.textSize << " of " << c.declaredSize;
  }
}

}  // namespace
