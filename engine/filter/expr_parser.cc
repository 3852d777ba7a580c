/*
 * Compiles a filter text into filter data in the parser's constructor. The scanner holds one
 * current token. Each parse method starts with its first token current and leaves the token after
 * its construct current, so the methods can call each other without looking ahead. Nodes are
 * created in expr_ as their operands are completed, and the finished tree is serialised once the
 * text is used up. Errors are raised through FilterError and end the parse at the first fault.
 */
#include "engine/filter/expr_parser.h"

#include "engine/base/language_driver.h"
#include "engine/filter/filter_data_format.h"
#include "engine/filter/filter_messages.h"

namespace tarn {
namespace {

// A quoted string keeps this many characters; the rest is read and dropped.
constexpr size_t kMaxQuotedCharacters = 256;
// In this code page the bytes 161 to 223 are single-byte half-width katakana, not lead bytes, so
// TakeSymbolCharacter accepts them separately.
constexpr uint16_t kJapaneseCodePage = 932;

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// This only bounds a run of characters and checks no number syntax: 1.5E-3 is one token, and so is
// 5-3 when written without blanks.
bool IsNumberCharacter(uint8_t c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}
bool StartsSymbol(uint8_t c) { return IsLetter(c) || c == '_' || (c >= 129 && c <= 254); }

// Without a zero byte find returns npos and substr keeps the whole text.
std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

TExprScanner::TExprScanner(std::string_view text, const TCodePage* codePage)
    : text_(UpToZero(text)), codePage_(codePage) {}

// Returns 0 beyond the end. The text was cut at its first zero byte, so 0 can't be mistaken for a
// character of it.
uint8_t TExprScanner::Peek(size_t ahead) const {
  return position_ + ahead < text_.size() ? static_cast<uint8_t>(text_[position_ + ahead]) : 0;
}

void TExprScanner::ReadToken() {
  while (!AtEnd() && Peek() < 33) ++position_;
  // Set after the blanks and control characters are skipped, so that messages quote the token
  // alone.
  tokenStart_ = position_;
  tokenText_.clear();
  if (AtEnd()) {
    kind_ = TTokenKind::End;
    return;
  }
  uint8_t c = Peek();
  if (c == '\'') return ReadString();
  if (c == '[') return ReadName();
  // A minus sign begins a literal, as there is no arithmetic. A leading plus sign or point reaches
  // the default case below and raises an error.
  if (c == '-' || IsDigit(c)) return ReadNumber();
  if (StartsSymbol(c)) return ReadSymbol();
  ++position_;
  switch (c) {
    case '(': kind_ = TTokenKind::LeftParen; return;
    case ')': kind_ = TTokenKind::RightParen; return;
    case '=': kind_ = TTokenKind::Equal; return;
    case '<':
      // The first character is already consumed, so Peek sees the second: for <> the kind becomes
      // NotEqual and the second character is then skipped, while < followed by a digit stays Less.
      kind_ = Peek() == '=' ? TTokenKind::LessOrEqual
              : Peek() == '>' ? TTokenKind::NotEqual
                              : TTokenKind::Less;
      if (kind_ != TTokenKind::Less) ++position_;
      return;
    case '>':
      kind_ = Peek() == '=' ? TTokenKind::GreaterOrEqual : TTokenKind::Greater;
      if (kind_ != TTokenKind::Greater) ++position_;
      return;
    default: FilterError(SExprInvalidChar, std::string(1, static_cast<char>(c)));
  }
}

// 'It''s' gives It's, and '' gives an empty literal, because the second quote has no other quote
// after it.
void TExprScanner::ReadString() {
  ++position_;
  for (;;) {
    if (AtEnd()) FilterError(SExprStringError);
    char c = text_[position_++];
    if (c == '\'') {
      if (Peek() != '\'') break;
      ++position_;  // two quotes stand for one
    }
    if (tokenText_.size() < kMaxQuotedCharacters) tokenText_.push_back(c);
  }
  kind_ = TTokenKind::Literal;
}

// The name runs to the first closing bracket, which therefore can't be part of it. For [Order No]
// at position 0 the bracket is at 9, so 8 characters are taken from position 1.
void TExprScanner::ReadName() {
  size_t close = text_.find(']', position_ + 1);
  if (close == std::string::npos) FilterError(SExprNameError);
  tokenText_ = text_.substr(position_ + 1, close - position_ - 1);
  position_ = close + 1;
  kind_ = TTokenKind::Name;
}

// The first character was checked by ReadToken and is taken untested. The number stays text, so 5
// and '5' reach the parser as the same literal.
void TExprScanner::ReadNumber() {
  do {
    ++position_;
  } while (!AtEnd() && IsNumberCharacter(Peek()));
  tokenText_ = text_.substr(tokenStart_, position_ - tokenStart_);
  kind_ = TTokenKind::Literal;
}

// Takes one character (two for a lead byte with its trail) when it belongs to a word.
bool TExprScanner::TakeSymbolCharacter() {
  uint8_t c = Peek();
  if (AtEnd()) return false;
  // The trail byte is taken whatever its value, even if it looks like a bracket or an operator. A
  // lead byte that ends the text has no trail and falls through to the single-byte tests.
  if (codePage_ && codePage_->LeadByte(c) && position_ + 1 < text_.size()) {
    position_ += 2;
    return true;
  }
  bool japaneseKana = codePage_ && codePage_->Number() == kJapaneseCodePage && c >= 161 && c <= 223;
  if (IsLetter(c) || IsDigit(c) || c == '_' || japaneseKana) {
    ++position_;
    return true;
  }
  return false;
}

void TExprScanner::ReadSymbol() {
  // Without a code page, byte 200 may start a symbol but is no word character; stepping over it
  // here makes each symbol at least one byte long.
  if (!TakeSymbolCharacter()) ++position_;  // a start character outside the word characters
  while (TakeSymbolCharacter()) {
  }
  tokenText_ = text_.substr(tokenStart_, position_ - tokenStart_);
  kind_ = TTokenKind::Symbol;
}

bool TExprScanner::TokenIsWord(std::string_view word) const {
  return kind_ == TTokenKind::Symbol && SameFieldName(tokenText_, word);
}

// Only the end of the text leaves the token empty; the other kinds consume at least one character.
std::string TExprScanner::TokenSourceText() const {
  if (position_ == tokenStart_) return std::string(SExprNothing);
  return "'" + std::string(text_.substr(tokenStart_, position_ - tokenStart_)) + "'";
}

TExprParser::TExprParser(const TFilterFieldSource& dataSet, uint8_t filterOptions,
                         std::string_view text)
    : expr_(dataSet, filterOptions), scanner_(text, dataSet.SymbolCodePage()) {
  // The parse methods expect a current token, so the first one is read before they start. An empty
  // text gives End, which ParseOperand rejects.
  scanner_.ReadToken();
  TExprNode* root = ParseExpression(0);
  // Parsing stops at the first token that can't continue the expression, as at the second = in A =
  // 1 = 2; without this test the rest would be ignored.
  if (scanner_.Kind() != TTokenKind::End) FilterError(SExprTermination);
  filterData_ = expr_.SerializeTree(root);
}

TExprNode* TExprParser::Operator(int32_t op, TExprNode* left, TExprNode* right) {
  return expr_.AddTreeNode(kExprOperator, op, left, right, {});
}

// AND binds tighter because it is parsed one level down: A OR B AND C becomes Or(A, And(B, C)),
// while A OR B OR C becomes Or(Or(A, B), C).
TExprNode* TExprParser::ParseExpression(int nesting) {
  TExprNode* node = ParseAndTerm(nesting);
  while (scanner_.TokenIsWord("OR")) {
    scanner_.ReadToken();
    node = Operator(kOpOr, node, ParseAndTerm(nesting));
  }
  return node;
}

TExprNode* TExprParser::ParseAndTerm(int nesting) {
  TExprNode* node = ParseNotTerm(nesting);
  while (scanner_.TokenIsWord("AND")) {
    scanner_.ReadToken();
    node = Operator(kOpAnd, node, ParseNotTerm(nesting));
  }
  return node;
}

// NOT covers a whole comparison: NOT A = 1 is Not(Equal(A, 1)). Its operand is not another
// NotTerm, so a double negation needs parentheses.
TExprNode* TExprParser::ParseNotTerm(int nesting) {
  if (!scanner_.TokenIsWord("NOT")) return ParseComparison(nesting);
  scanner_.ReadToken();
  return Operator(kOpNot, ParseComparison(nesting), nullptr);
}

// An operand with no comparison after it is returned unchanged, which lets a parenthesised
// expression or a single field serve as a condition.
TExprNode* TExprParser::ParseComparison(int nesting) {
  TExprNode* left = ParseOperand(nesting);
  int32_t op = 0;
  switch (scanner_.Kind()) {
    case TTokenKind::Equal: op = kOpEqual; break;
    case TTokenKind::NotEqual: op = kOpNotEqual; break;
    case TTokenKind::GreaterOrEqual: op = kOpGreaterOrEqual; break;
    case TTokenKind::LessOrEqual: op = kOpLessOrEqual; break;
    case TTokenKind::Greater: op = kOpGreater; break;
    case TTokenKind::Less: op = kOpLess; break;
    default: return left;
  }
  scanner_.ReadToken();
  return Operator(op, left, ParseOperand(nesting));
}

TExprNode* TExprParser::ParseOperand(int nesting) {
  TExprNode* node = nullptr;
  switch (scanner_.Kind()) {
    case TTokenKind::Symbol:
      if (scanner_.TokenIsWord("NULL")) {
        node = expr_.AddTreeNode(kExprConstant, 0, nullptr, nullptr, {});
      } else if (scanner_.TokenIsWord(STextTrue) || scanner_.TokenIsWord(STextFalse)) {
        int64_t truth = scanner_.TokenIsWord(STextTrue) ? 1 : 0;
        node = expr_.AddTreeNode(kExprConstant, 0, nullptr, nullptr, truth);
      } else {
        node = expr_.AddTreeNode(kExprField, 0, nullptr, nullptr, scanner_.TokenText());
      }
      break;
    case TTokenKind::Name:
      node = expr_.AddTreeNode(kExprField, 0, nullptr, nullptr, scanner_.TokenText());
      break;
    case TTokenKind::Literal:
      node = expr_.AddTreeNode(kExprConstant, 0, nullptr, nullptr, scanner_.TokenText());
      break;
    // ParseParenthesis has already read past its closing parenthesis, so this case must skip the
    // ReadToken below.
    case TTokenKind::LeftParen: return ParseParenthesis(nesting);
    default: FilterError(SExprExpected, scanner_.TokenSourceText());
  }
  scanner_.ReadToken();
  return node;
}

// Parentheses nest without making nodes, so their depth is bounded here as well.
TExprNode* TExprParser::ParseParenthesis(int nesting) {
  // The outermost parenthesis arrives with nesting 0, so kMaxFilterDepth levels are accepted and
  // the next one raises. This also limits the recursion, since each level goes through all the
  // parse methods again.
  if (nesting >= kMaxFilterDepth) FilterError(SExprIncorrect);
  scanner_.ReadToken();
  TExprNode* node = ParseExpression(nesting + 1);
  if (scanner_.Kind() != TTokenKind::RightParen) {
    FilterError(SExprNoRParen, scanner_.TokenSourceText());
  }
  scanner_.ReadToken();
  return node;
}

}  // namespace tarn
