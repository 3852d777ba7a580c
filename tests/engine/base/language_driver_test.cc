/*
 * Checks how numeric locale identifiers turn into ICU locales and Windows code pages, and how text
 * in those code pages is compared, case-mapped and ordered. Most checks are tables of cases run in
 * a loop, with text given as raw code-page bytes. Comparison and case mapping go through both a
 * TLanguageDriver object and the free Locale functions, which have to agree. Language 0 means no
 * locale and serves as the byte-wise baseline. The collation tables are tested against the
 * driver's own Compare, so a change in ordering has to keep the two in step.
 */
#include "engine/base/language_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"

namespace tarn {
namespace {

constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kGerman = 1031;
constexpr uint16_t kRussian = 1049;
constexpr uint16_t kPolish = 1045;
constexpr uint16_t kJapanese = 1041;
// An identifier that maps to no locale: its name comes back empty and a driver for it cannot be
// built.
constexpr uint16_t kUnknown = 0x1234;

class LanguageDriverTest : public ::testing::Test {
 protected:
  TEngineScope engine_;
};

TEST_F(LanguageDriverTest, LocaleIdentifiersMapToIcuLocalesAndCodePages) {
  struct Case {
    uint32_t localeID;
    std::string locale;
    uint16_t codePage;
  };
  // The code page depends on more than the language: Serbian takes 1251 in Cyrillic script and
  // 1250 in Latin. A sort variant, as in the German phonebook entry, changes the collation but not
  // the code page.
  const std::vector<Case> cases = {
      {kEnglish, "en_US", 1252}, {kGerman, "de_DE", 1252},  {kRussian, "ru_RU", 1251},
      {kPolish, "pl_PL", 1250},  {1032, "el_GR", 1253},     {1055, "tr_TR", 1254},
      {1037, "he_IL", 1255},     {1025, "ar_SA", 1256},     {1061, "et_EE", 1257},
      {kJapanese, "ja_JP", 932}, {0x0804, "zh_CN", 936},    {0x0404, "zh_Hant_TW", 950},
      {0x0C1A, "sr_Cyrl_CS", 1251}, {0x081A, "sr_Latn_CS", 1250},
      {MakeLocaleID(kGerman, 1), "de_DE@collation=phonebook", 1252},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleNameOf(c.localeID), c.locale) << c.localeID;
    EXPECT_EQ(AnsiCodePageOf(c.localeID), c.codePage) << c.localeID;
  }
  EXPECT_EQ(LocaleNameOf(kUnknown), "");
  // The sort number sits above the low 16 bits: 1 shifted left by 16, plus 1031 (0x0407), gives
  // 0x10407.
  EXPECT_EQ(MakeLocaleID(kGerman, 1), 0x10407u);
}

TEST_F(LanguageDriverTest, InstalledMeansIcuHasTheCollation) {
  EXPECT_TRUE(LocaleInstalled(kEnglish, 0));
  EXPECT_TRUE(LocaleInstalled(kGerman, 0));
  EXPECT_TRUE(LocaleInstalled(kRussian, 0));
  EXPECT_TRUE(LocaleInstalled(kGerman, 1));
  EXPECT_FALSE(LocaleInstalled(kUnknown, 0));
  EXPECT_FALSE(LocaleInstalled(0x0491, 0));  // Scottish Gaelic: no collation data of its own
  // Identifier 0 asks for no locale, so there is nothing to be missing and the check passes.
  EXPECT_NO_THROW(CheckLocaleInstalled(0, 0, "T.DAT"));
  try {
    TLanguageDriver driver(kUnknown, 0, "/data/Teknar-E.DAT");
    FAIL();
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), errNoLanguageDriver);
    // Searches within the message rather than comparing it whole, so text around this sentence
    // does not matter. The file name must be the one handed to the constructor.
    EXPECT_NE(std::string(e.what()).find("The language driver for data file /data/Teknar-E.DAT "
                                         "is not available or installed"),
              std::string::npos)
        << e.what();
  }
}

// A length of 0 compares whole texts, up to a NUL if there is one; otherwise at most that many
// characters count, so "abcX" and "abcY" are equal at length 3. The expected value is matched
// exactly, so Compare must return -1, 0 or 1 and not just any signed number.
struct CompareCase {
  uint16_t languageID;
  std::string a, b;
  bool caseInsensitive;
  size_t length;
  int expected;
};

// Texts are in each locale's code page: "\xC4pfel" is "Äpfel" in 1252, "\xB8\xEB\xEA\xE0" is
// "ёлка" in 1251.
TEST_F(LanguageDriverTest, CompareByLocaleOrBytes) {
  // Literals such as "Stra\xDF" "e" are split because a hex escape would swallow the following e
  // as another digit. Texts with a NUL inside are given an explicit length, since construction
  // from a plain literal would stop at the NUL.
  const std::vector<CompareCase> cases = {
      // No locale: bytes, a text before its extensions, case-insensitive by a to z only.
      {0, "abc", "abcd", false, 0, -1},
      {0, "abc", "ABC", true, 0, 0},
      {0, "a", "B", false, 0, 1},
      {0, "a", "B", true, 0, -1},
      {0, "\xE4", "\xC4", true, 0, 1},
      {0, "abcX", "abcY", false, 3, 0},
      {0, std::string("ab\0c", 4), "ab", false, 0, 0},
      // English: lower case first, hyphen and apostrophe are symbols that sort before letters.
      {kEnglish, "abc", "abd", false, 0, -1},
      {kEnglish, "a", "A", false, 0, -1},
      {kEnglish, "abc", "ABC", true, 0, 0},
      {kEnglish, "co-op", "coop", false, 0, -1},
      {kEnglish, "coop", "co-op", true, 0, 1},
      {kEnglish, "it's", "its", false, 0, -1},
      {kEnglish, "a-b", "a b", false, 0, 1},
      {kEnglish, "abcX", "abcY", false, 3, 0},
      {kEnglish, std::string("abc\0zz", 6), "abc", false, 0, 0},
      {kEnglish, std::string("ab\0\0", 4), "ab", false, 4, 0},  // key padding weighs nothing
      // German: umlauts sort with their base letter; accents still count without case.
      {kGerman, "\xC4pfel", "B\xE4ume", false, 0, -1},
      {kGerman, "\xC4pfel", "Apfel", false, 0, 1},
      {kGerman, "\xE4pfel", "\xC4pfel", true, 0, 0},
      {kGerman, "\xC4pfel", "Apfel", true, 0, 1},
      {kGerman, "Stra\xDF" "e", "Strasze", false, 0, -1},  // ß sorts as ss, before sz
      {kGerman, "Stra\xDF" "e", "Strasse", false, 0, 1},
      // Russian: Cyrillic letters by the alphabet, not by their 1251 codes.
      {kRussian, "\xB8\xEB\xEA\xE0", "\xE4\xEE\xEC", false, 0, 1},   // ёлка > дом
      {kRussian, "\xDF\xE1\xEB\xEE\xEA\xEE", "\xE0\xF0\xE1\xF3\xE7", false, 0, 1},  // Яблоко > арбуз
      {kRussian, "\xE4\xEE\xEC", "\xC4\xCE\xCC", false, 0, -1},      // дом < ДОМ
      {kRussian, "\xE4\xEE\xEC", "\xC4\xCE\xCC", true, 0, 0},
      {kRussian, "\xE5\xEB\xFC", "\xB8\xEB\xEA\xE0", false, 0, 1},   // ель > ёлка
  };
  for (const CompareCase& c : cases) {
    TLanguageDriver driver(c.languageID, 0);
    EXPECT_EQ(driver.Compare(c.a, c.b, c.caseInsensitive, c.length), c.expected)
        << c.languageID << " '" << c.a << "' '" << c.b << "' ci=" << c.caseInsensitive;
    // The free function must give the same answer as the driver object for the same languages and
    // options.
    EXPECT_EQ(LocaleCompare(c.languageID, 0, c.a, c.b, c.caseInsensitive, c.length), c.expected);
  }
}

TEST_F(LanguageDriverTest, CaseMappingStaysInTheCodePage) {
  struct Case {
    uint16_t languageID;
    std::string text, upper, lower;
  };
  const std::vector<Case> cases = {
      {0, "\xE4" "bc", "\xE4" "BC", "\xE4" "bc"},
      {0, "ABC", "ABC", "abc"},
      // 1252: ß and µ have no single upper-case partner there; ÿ becomes Ÿ (0x9F).
      {kGerman, "\xE4\xF6\xFC\xDF", "\xC4\xD6\xDC\xDF", "\xE4\xF6\xFC\xDF"},
      {kGerman, "\xB5\xFF", "\xB5\x9F", "\xB5\xFF"},
      {kEnglish, "Mixed Case", "MIXED CASE", "mixed case"},
      // 1251: привет / ПРИВЕТ, ё / Ё.
      {kRussian, "\xEF\xF0\xE8\xE2\xE5\xF2\xB8", "\xCF\xD0\xC8\xC2\xC5\xD2\xA8",
       "\xEF\xF0\xE8\xE2\xE5\xF2\xB8"},
      // 1250: żółw / ŻÓŁW.
      {kPolish, "\xBF\xF3\xB3w", "\xAF\xD3\xA3W", "\xBF\xF3\xB3w"},
      // 932: the trail byte 0x41 of a double-byte character is no letter A.
      {kJapanese, "\x83\x41" "a", "\x83\x41" "A", "\x83\x41" "a"},
      {kJapanese, "\x83\x61" "A", "\x83\x61" "A", "\x83\x61" "a"},
  };
  for (const Case& c : cases) {
    TLanguageDriver driver(c.languageID, 0);
    std::string upper = c.text;
    driver.Upper(upper);
    EXPECT_EQ(upper, c.upper) << c.languageID << " " << c.text;
    // Lower-casing starts from the upper-case result, so each row also tests the way back: "Mixed
    // Case" becomes "MIXED CASE" and then "mixed case".
    std::string lower = c.upper;
    driver.Lower(lower);
    EXPECT_EQ(lower, c.lower) << c.languageID << " " << c.text;
    // One string goes through both free functions in place, so the second call works on the output
    // of the first.
    std::string shared = c.text;
    LocaleUpper(c.languageID, 0, shared);
    EXPECT_EQ(shared, c.upper);
    LocaleLower(c.languageID, 0, shared);
    EXPECT_EQ(shared, c.lower);
  }
}

TEST_F(LanguageDriverTest, LocaleCaseMappingStopsAfter251Characters) {
  std::string text(300, 'a');
  LocaleUpper(kEnglish, 0, text);
  // With a locale, only the first 251 of the 300 characters are mapped and the remaining 49 stay
  // lower case. Without one, as checked next, the whole text is mapped.
  EXPECT_EQ(text, std::string(251, 'A') + std::string(49, 'a'));
  std::string plain(300, 'a');
  LocaleUpper(0, 0, plain);
  EXPECT_EQ(plain, std::string(300, 'A'));
}

TEST_F(LanguageDriverTest, CollationTableWithoutLocaleIsIdentity) {
  // The index is a rank in the sort order and the value is the character code at that rank.
  // Without a locale the codes sort by their own value, so both are equal.
  std::array<uint8_t, 256> table = BuildCollationTable(0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
}

TEST_F(LanguageDriverTest, CollationTablesSortTheCodesByTheLocale) {
  for (uint16_t languageID : {kEnglish, kGerman, kRussian}) {
    TLanguageDriver driver(languageID, 0);
    const std::array<uint8_t, 256>& table = driver.CollationTable();
    // 256 distinct values in 256 places mean that each code occurs exactly once, so the table is a
    // true reordering.
    EXPECT_EQ(std::set<uint8_t>(table.begin(), table.end()).size(), 256u) << languageID;
    for (int i = 1; i < 256; ++i) {
      std::string previous(1, static_cast<char>(table[i - 1]));
      std::string current(1, static_cast<char>(table[i]));
      // Compares neighbouring ranks as one-character texts. Ties are accepted, but no code may
      // sort before its predecessor.
      ASSERT_LE(driver.Compare(previous, current, false, 1), 0)
          << languageID << " at " << i << ": " << int(table[i - 1]) << " " << int(table[i]);
    }
    // Building the table afresh must give the same result as the one the driver holds.
    EXPECT_EQ(BuildCollationTable(languageID, 0), table);
  }
  // Inverts the table: it finds the rank of a code by searching for it, since indexing with the
  // code would answer a different question. For example, german[255] is 0xB5, so the rank of 0xB5
  // is 255.
  auto position = [](const std::array<uint8_t, 256>& table, uint8_t code) {
    return std::find(table.begin(), table.end(), code) - table.begin();
  };
  std::array<uint8_t, 256> german = BuildCollationTable(kGerman, 0);
  EXPECT_LT(position(german, 'a'), position(german, 'A'));
  EXPECT_LT(position(german, 'A'), position(german, 0xE4));  // ä after A
  EXPECT_LT(position(german, 0xC4), position(german, 'b'));  // Ä before b
  EXPECT_LT(position(german, '9'), position(german, 'a'));
  EXPECT_LT(position(german, '-'), position(german, '0'));
  EXPECT_EQ(german[255], 0xB5);  // µ is a Greek letter: after all Latin ones
  std::array<uint8_t, 256> russian = BuildCollationTable(kRussian, 0);
  EXPECT_LT(position(russian, 0xE5), position(russian, 0xB8));  // е before ё
  EXPECT_LT(position(russian, 0xB8), position(russian, 0xE6));  // ё before ж
  EXPECT_LT(position(russian, 'z'), position(russian, 0xE0));   // Latin before Cyrillic
}

}  // namespace
}  // namespace tarn
