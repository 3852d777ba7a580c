// Thousands of random filter texts over random records: the engine's parser and evaluator
// against a plain reference evaluation of the same expressions over the records' values.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/value_codec.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/filter.h"
#include "tests/engine/filter/filter_test_support.h"

namespace {

using namespace tarn;

// Builds random expressions twice over, as filter text for the engine and as a tree for a small
// independent evaluator, and requires the same verdict on each record. The generator supplies both
// the rows and the expressions. Rows are encoded into record images for the engine and kept as
// plain values for the reference. Each text is parsed and run both over the whole set into a
// bitmap and record by record, and both results must equal the reference. These field numbers
// index the descriptors, the name table and the reference's switches, so they must stay in step.
constexpr int kName = 1, kQty = 2, kPrice = 3, kActive = 4, kBorn = 5, kSmall = 6, kF = 8,
              kStamp = 10;
constexpr double kMsPerDay = 86400000.0;
// Days are drawn from this one to five days later, so the date texts cross a year end.
constexpr int32_t kFirstDay = 730118;  // 30 December 1999

// A record's values; nothing is a blank field.
struct Row {
  // Prices are held in cents, born as a day number and stamp in milliseconds, which lets the
  // reference compare plain numbers.
  std::optional<std::string> name;
  std::optional<int> qty, small, cents, born;
  std::optional<bool> active;
  std::optional<double> stamp, f;
};

// The values run without a gap because they are drawn as 3 + Pick(6) and index the table of
// operator texts.
enum Op { kEq = 3, kNe = 4, kGt = 5, kLt = 6, kGe = 7, kLe = 8 };

// The kind decides which members count: AND and OR use both children, NOT just a, and the leaves
// use the field, operator and constant. Each node owns its children.
struct Expr {
  enum Kind { kCompare, kCompareFields, kIsNull, kNotNull, kBoolField, kAnd, kOr, kNot } kind;
  int field = 0;
  int field2 = 0;
  Op op = kEq;
  std::string constant;  // the constant as the reference sees it (string, number, date text)
  // For a constant comparison, op is the operator as written with the constant on the left, and
  // the reference mirrors it. For a field comparison, op keeps its meaning and the text is
  // mirrored instead.
  bool reversed = false;
  std::unique_ptr<Expr> a, b;
};

// Chosen to collide: pairs that differ in case, prefixes of one another, a quote to be doubled and
// a star inside a word.
const std::vector<std::string> kNames = {"Smith", "smith", "Sm", "Zoe", "O'Brien",
                                         "ab",    "AB",    "abc", "b",  "s*x"};
// A star counts as a wildcard at the end of a longer text; alone or in the middle it is an
// ordinary character. The empty text stands for a blank.
const std::vector<std::string> kNameConstants = {"Smith", "smith", "Sm*", "s*", "*", "",
                                                 "ab*",   "AB",    "b",   "Zoe", "O'Brien",
                                                 "s*x",   "abc*",  "a"};
// Each value is exact in binary and within the six decimals of std::to_string, so it survives the
// trip through text unchanged.
const std::vector<double> kFloats = {-1.5, 0, 0.25, 2, 3.75};

std::string DateText(int32_t day) {
  codec::TCalendarDay d = *codec::CalendarDayOf(day);
  return std::to_string(d.Month) + "/" + std::to_string(d.Day) + "/" + std::to_string(d.Year);
}

// The sign is taken first because -5 / 100 is 0 and would lose it: -5 gives "-0.05". The extra
// zero keeps 5 cents from reading as 50.
std::string CentsText(int cents) {
  std::string sign = cents < 0 ? "-" : "";
  int a = std::abs(cents);
  std::string fraction = std::to_string(a % 100);
  return sign + std::to_string(a / 100) + "." + (fraction.size() == 1 ? "0" : "") + fraction;
}

int64_t StoredBCD(int cents) {  // two decimals: the digits, then the digit 2
  // 123 cents become 1232, and -123 become -1232.
  int64_t magnitude = static_cast<int64_t>(std::abs(cents)) * 10 + 2;
  return cents < 0 ? -magnitude : magnitude;
}

// Swapping the sides turns 5 > Qty into Qty < 5; equality and inequality stay as they are.
Op Mirror(Op op) {
  switch (op) {
    case kGt: return kLt;
    case kLt: return kGt;
    case kGe: return kLe;
    case kLe: return kGe;
    default: return op;
  }
}

template <class T>
bool Ordered(Op op, const T& a, const T& b) {
  switch (op) {
    case kEq: return a == b;
    case kNe: return a != b;
    case kGt: return a > b;
    case kLt: return a < b;
    case kGe: return a >= b;
    default: return a <= b;
  }
}

// Equality knows blanks; ordering reads a blank as zero.
template <class T>
bool CompareWithBlanks(Op op, const std::optional<T>& a, const std::optional<T>& b) {
  // With one side blank, = is false and <> is true; with both blank it is the other way round. For
  // ordering, a blank Qty < 5 is read as 0 < 5 and holds.
  if ((op == kEq || op == kNe) && (!a || !b)) return (!a && !b) == (op == kEq);
  return Ordered(op, a.value_or(T{}), b.value_or(T{}));
}

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

// Byte order over the longer length, the shorter text padded with zeros.
int ByteOrder(const std::string& a, const std::string& b, size_t length) {
  // Over 5 bytes "Sm" sorts before "Smith", as zero is below 'i'; over 2 bytes they are equal,
  // which is how a partial compare works. The unsigned casts keep bytes above 127 in order.
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

class Reference {
 public:
  Reference(uint8_t options) : options_(options) {}

  bool Eval(const Expr& e, const Row& r) const {
    switch (e.kind) {
      case Expr::kAnd: return Eval(*e.a, r) && Eval(*e.b, r);
      case Expr::kOr: return Eval(*e.a, r) || Eval(*e.b, r);
      case Expr::kNot: return !Eval(*e.a, r);
      case Expr::kIsNull: return IsBlank(e.field, r);
      case Expr::kNotNull: return !IsBlank(e.field, r);
      // A blank Active counts as false, so NOT (Active) is true for it.
      case Expr::kBoolField: return r.active.value_or(false) && r.active.has_value();
      case Expr::kCompareFields: return CompareFields(e, r);
      default: return Compare(e.reversed ? Mirror(e.op) : e.op, e.field, e.constant, r);
    }
  }

 private:
  static bool IsBlank(int field, const Row& r) {
    switch (field) {
      case kName: return !r.name;
      case kQty: return !r.qty;
      case kPrice: return !r.cents;
      case kActive: return !r.active;
      case kBorn: return !r.born;
      case kSmall: return !r.small;
      case kF: return !r.f;
      default: return !r.stamp;
    }
  }

  static bool CompareFields(const Expr& e, const Row& r) {
    Op op = e.op;  // the reversed text mirrors the operator itself
    if (e.field == kQty) return CompareWithBlanks(op, r.qty, r.small);
    // Brings the day number to the milliseconds of Stamp. A blank stays blank, so equality can
    // still tell it from zero.
    auto bornMs = r.born ? std::optional<double>(*r.born * kMsPerDay) : std::nullopt;
    return CompareWithBlanks(op, bornMs, r.stamp);  // Born against Stamp
  }

  bool CompareName(Op op, const std::string& constant, const Row& r) const {
    bool ci = (options_ & kFilterCaseInsensitive) != 0;
    // An empty constant means blank, so Name = '' holds just for blank names. The options play no
    // part here.
    if (constant.empty()) return CompareWithBlanks(op, r.name, std::optional<std::string>());
    std::string value = r.name.value_or("");
    // Ordering ignores both options: it goes by bytes, case matters and a star is a plain
    // character.
    if (op != kEq && op != kNe) {
      int order = ByteOrder(value, constant, std::max(value.size(), constant.size()));
      return Ordered(op, order, 0);
    }
    std::string text = constant;
    size_t partial = 0;
    // 'Sm*' becomes "Sm" with 2 bytes to compare, so "Smith" matches. The length test leaves a
    // lone '*' as a literal star.
    if ((options_ & kFilterNoPartialCompare) == 0 && text.size() >= 2 && text.back() == '*') {
      text.pop_back();
      partial = text.size();
    }
    if (!r.name) return op == kNe;
    std::string a = ci ? Upper(value) : value;
    std::string b = ci ? Upper(text) : text;
    bool equal = ByteOrder(a, b, partial > 0 ? partial : std::max(a.size(), b.size())) == 0;
    return equal == (op == kEq);
  }

  bool Compare(Op op, int field, const std::string& k, const Row& r) const {
    switch (field) {
      case kName: return CompareName(op, k, r);
      case kQty: return CompareWithBlanks(op, r.qty, std::optional<int>(std::stoi(k)));
      case kSmall: return CompareWithBlanks(op, r.small, std::optional<int>(std::stoi(k)));
      case kPrice:
        // Rounding is needed because 0.29 * 100 comes out just under 29 and a plain cast would
        // give 28.
        return CompareWithBlanks(op, r.cents,
                                 std::optional<int>(static_cast<int>(std::lround(std::stod(k) * 100))));
      case kF: return CompareWithBlanks(op, r.f, std::optional<double>(std::stod(k)));
      case kBorn: return CompareWithBlanks(op, r.born, std::optional<int>(std::stoi(k)));
      case kStamp:
        // The constant is midnight of its day, so a stamp at noon lies above it and never equals
        // it.
        return CompareWithBlanks(op, r.stamp, std::optional<double>(std::stoi(k) * kMsPerDay));
      default: {  // Active: by truth, never ordered
        // A blank differs from both True and False, so <> holds and = does not.
        if ((op == kEq || op == kNe) && !r.active) return op == kNe;
        bool truth = k == "True";
        if (op == kEq) return *r.active == truth;
        if (op == kNe) return *r.active != truth;
        return false;
      }
    }
  }

  uint8_t options_;
};

// Source of all randomness in the test. The rows and expressions depend on the order of the draws,
// so adding or moving one changes everything generated after it.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Each field is blank about one time in five. The ranges are narrow, for instance Small from -3
  // to 3, so that equal values turn up often.
  Row RandomRow() {
    Row r;
    if (!Chance(20)) r.name = kNames[static_cast<size_t>(Pick(static_cast<int>(kNames.size())))];
    if (!Chance(20)) r.qty = Pick(16) - 3;
    if (!Chance(20)) r.small = Pick(7) - 3;
    if (!Chance(20)) r.cents = Pick(601) - 300;
    if (!Chance(20)) r.active = Chance(50);
    if (!Chance(20)) r.born = kFirstDay + Pick(6);
    // Adds nothing, half a day or a whole day, giving midnight, noon or the midnight of the next
    // day.
    if (!Chance(20)) r.stamp = (kFirstDay + Pick(6)) * kMsPerDay + Pick(3) * 43200000.0;
    if (!Chance(20)) r.f = kFloats[static_cast<size_t>(Pick(static_cast<int>(kFloats.size())))];
    return r;
  }

  // An expression and its text.
  std::unique_ptr<Expr> RandomExpr(int depth, std::string& text) {
    auto e = std::make_unique<Expr>();
    // At depth 0 the draw stays below 6, which yields leaves alone and ends the recursion.
    int pick = depth > 0 ? Pick(10) : Pick(6);
    if (pick >= 6) {
      e->kind = pick == 6 ? Expr::kAnd : pick == 7 ? Expr::kOr : pick == 8 ? Expr::kAnd : Expr::kNot;
      std::string left, right;
      e->a = RandomExpr(depth - 1, left);
      if (e->kind == Expr::kNot) {
        text = "NOT (" + left + ")";
      } else {
        e->b = RandomExpr(depth - 1, right);
        // The parentheses make the text group exactly as the tree does. The lower-case "or" shows
        // that keywords may come in either case.
        text = "(" + left + ") " + (e->kind == Expr::kAnd ? "AND" : "or") + " (" + right + ")";
      }
      return e;
    }
    static const int kFields[] = {kName, kQty, kPrice, kActive, kBorn, kSmall, kF, kStamp};
    // Indexed by field number; the empty entries are numbers that kFields does not contain.
    static const char* const kFieldNames[] = {"", "Name", "Qty", "Price", "Active", "Born",
                                              "Small", "", "F", "", "Stamp"};
    static const char* const kOps[] = {"", "", "", "=", "<>", ">", "<", ">=", "<="};
    e->field = kFields[Pick(8)];
    std::string field = kFieldNames[e->field];
    if (pick == 0) {
      e->kind = Chance(50) ? Expr::kIsNull : Expr::kNotNull;
      std::string op = e->kind == Expr::kIsNull ? " = " : " <> ";
      text = Chance(50) ? field + op + "NULL" : "null" + op + field;
      return e;
    }
    if (pick == 1) {
      e->kind = Expr::kBoolField;
      text = "Active";
      return e;
    }
    e->op = static_cast<Op>(3 + Pick(6));
    e->reversed = Chance(30);
    if (pick == 2) {
      e->kind = Expr::kCompareFields;
      e->field = Chance(50) ? kQty : kBorn;
      std::string a = e->field == kQty ? "Qty" : "Born";
      std::string b = e->field == kQty ? "Small" : "Stamp";
      // Born > Stamp may also be written Stamp < Born. Both mean the same, so the reference
      // evaluates op without looking at reversed.
      text = e->reversed ? b + " " + kOps[Mirror(e->op)] + " " + a : a + " " + kOps[e->op] + " " + b;
      return e;
    }
    e->kind = Expr::kCompare;
    // Has to come before the text is put together, since for Active it may replace the operator.
    std::string constantText = RandomConstant(*e);
    text = e->reversed ? constantText + " " + kOps[e->op] + " " + field
                       : field + " " + kOps[e->op] + " " + constantText;
    return e;
  }

 private:
  std::string Quoted(const std::string& s) {
    std::string out = "'";
    // A quote inside the text is doubled: O'Brien is written 'O''Brien'.
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }

  // Gives the constant in two forms: e.constant for the reference and the returned text for the
  // filter. They differ for names, dates and the letter case of truth values.
  std::string RandomConstant(Expr& e) {
    switch (e.field) {
      case kName:
        e.constant = kNameConstants[static_cast<size_t>(Pick(static_cast<int>(kNameConstants.size())))];
        return Quoted(e.constant);
      case kQty:
      // Draws -4 to 13, one beyond the range of Qty at each end, so some comparisons hold for no
      // value or for all.
      case kSmall: e.constant = std::to_string(Pick(18) - 4); return e.constant;
      case kPrice: e.constant = CentsText(Pick(601) - 300); return e.constant;
      case kF: e.constant = std::to_string(kFloats[static_cast<size_t>(Pick(5))]); return e.constant;
      case kActive:
        e.constant = Chance(50) ? "True" : "False";
        // Truth values are compared for equality only, so an ordering operator is replaced here.
        if (e.op != kEq && e.op != kNe) e.op = kEq;
        return Chance(50) ? e.constant : Upper(e.constant);
      default: {  // Born, Stamp: a day as text
        int32_t day = kFirstDay + Pick(6);
        e.constant = std::to_string(day);
        return Quoted(DateText(day));
      }
    }
  }

  std::mt19937 rng_;
};

// Presents the images as a table in which each record is live. It keeps a reference, so the vector
// must outlive it; record numbers start at 1.
class TAllSlots : public TFilterRecordReader {
 public:
  explicit TAllSlots(const std::vector<std::vector<uint8_t>>& images) : images_(images) {}
  int32_t LastRecordNumber() const override { return static_cast<int32_t>(images_.size()); }
  TSlotState ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) override {
    image = images_[static_cast<size_t>(recordNumber - 1)];
    return TSlotState::Live;
  }

 private:
  const std::vector<std::vector<uint8_t>>& images_;
};

TEST(FilterDifferentialTest, RandomExpressionsAgreeWithTheReference) {
  TEngineScope engine;
  std::vector<TFieldDescriptor> fields = filtertest::FixtureFields();
  TDescriptorFieldSource source(fields);
  TFilterTable table{fields, &SharedLanguageDriver(0, 0), "R.DAT"};
  Generator gen(20261222);

  std::vector<Row> rows;
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < 60; ++i) {
    Row r = gen.RandomRow();
    filtertest::TRecordImage image(fields, i + 1);
    // Blank fields are simply not written, so they keep the state of a new image.
    if (r.name) image.Str(kName, *r.name);
    if (r.qty) image.I32(kQty, *r.qty);
    if (r.small) image.I16(kSmall, static_cast<int16_t>(*r.small));
    if (r.cents) image.I64(kPrice, StoredBCD(*r.cents));
    if (r.active) image.U16(kActive, *r.active ? 1 : 0);
    if (r.born) image.I32(kBorn, *r.born);
    if (r.stamp) image.F64(kStamp, *r.stamp);
    if (r.f) image.F64(kF, *r.f);
    rows.push_back(r);
    images.push_back(image.Bytes());
  }

  TAllSlots slots(images);
  int disagreements = 0;
  for (int n = 0; n < 4000 && disagreements < 10; ++n) {
    std::string text;
    std::unique_ptr<Expr> expr = gen.RandomExpr(gen.Pick(4), text);
    // Draws 0 to 3, which covers each combination of the two lowest option bits.
    uint8_t options = static_cast<uint8_t>(gen.Pick(4));
    TExprParser parser(source, options, text);
    TFilter filter(parser.FilterData(), table, nullptr);
    TRecordBitmap base;
    base.Resize(static_cast<int32_t>(rows.size()));
    // With every bit set, no record is ruled out before the filter runs.
    base.SetAll();
    ASSERT_FALSE(filter.Evaluate(base, slots, nullptr));
    Reference reference(options);
    for (size_t i = 0; i < rows.size(); ++i) {
      bool expected = reference.Eval(*expr, rows[i]);
      // The single-record check and the bitmap filled by Evaluate are separate results; a mistake
      // in either one is reported.
      bool passes = filter.RecordPasses(images[i], static_cast<int32_t>(i + 1));
      bool bit = filter.Bitmap().Test(static_cast<int32_t>(i + 1));
      if (passes != expected || bit != expected) {
        ADD_FAILURE() << text << " (options " << int(options) << ") record " << i + 1
                      << ": expected " << expected << ", got " << passes << "/" << bit;
        ++disagreements;
        // One record per expression is enough, so the limit of ten counts different filter texts.
        break;
      }
    }
  }
}

}  // namespace
