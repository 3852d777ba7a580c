// TExprParser: a filter text into filter data. TExprScanner cuts the text into tokens
// (ReadToken); the parser reads them by recursive descent into a TFilterExpr tree and has it
// written as filter data:
//
//   Expression := AndTerm { OR AndTerm }          left-associative
//   AndTerm    := NotTerm { AND NotTerm }
//   NotTerm    := NOT Comparison | Comparison
//   Comparison := Operand [ ( = | <> | >= | <= | > | < ) Operand ]
//   Operand    := symbol | [name] | literal | ( Expression )
//
// Words (OR, AND, NOT, NULL, True, False) are recognised only as symbols, in any case;
// [AND] is a field name. Errors raise platform::EDatabaseError with the SExpr texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter/filter_expr.h"

namespace tarn {

class TCodePage;

enum class TTokenKind : uint8_t {
  End,
  Symbol,
  Name,
  Literal,
  LeftParen,
  RightParen,
  Equal,
  NotEqual,
  GreaterOrEqual,
  LessOrEqual,
  Greater,
  Less,
};

// Invariant: tokenStart_ <= position_ <= text_.size(); TokenText() is the current token's
// meaning (the word, the name without brackets, the string without quotes, the number).
class TExprScanner {
 public:
  // The text ends at its first zero byte, as the platform's text does. `codePage` (may be
  // null) is the multi-byte code page whose lead bytes carry a trail byte into a word.
  TExprScanner(std::string_view text, const TCodePage* codePage);

  // Reads the next token; raises SExprStringError, SExprNameError or SExprInvalidChar.
  void ReadToken();

  TTokenKind Kind() const { return kind_; }
  const std::string& TokenText() const { return tokenText_; }
  // True when the token is a symbol equal to `word` regardless of case.
  bool TokenIsWord(std::string_view word) const;
  // The token's source text in quotes, or SExprNothing: the argument of parser messages.
  std::string TokenSourceText() const;

 private:
  bool AtEnd() const { return position_ >= text_.size(); }
  uint8_t Peek(size_t ahead = 0) const;
  void ReadString();
  void ReadName();
  void ReadNumber();
  void ReadSymbol();
  bool TakeSymbolCharacter();

  std::string text_;
  const TCodePage* codePage_;
  size_t position_ = 0;
  size_t tokenStart_ = 0;
  TTokenKind kind_ = TTokenKind::End;
  std::string tokenText_;
};

class TExprParser {
 public:
  // Parses the whole of `text` and builds its filter data. `dataSet` must outlive the parser.
  TExprParser(const TFilterFieldSource& dataSet, uint8_t filterOptions, std::string_view text);

  const std::vector<uint8_t>& FilterData() const { return filterData_; }
  size_t DataSize() const { return filterData_.size(); }

 private:
  TExprNode* ParseExpression(int nesting);
  TExprNode* ParseAndTerm(int nesting);
  TExprNode* ParseNotTerm(int nesting);
  TExprNode* ParseComparison(int nesting);
  TExprNode* ParseOperand(int nesting);
  TExprNode* ParseParenthesis(int nesting);
  TExprNode* Operator(int32_t op, TExprNode* left, TExprNode* right);

  TFilterExpr expr_;
  TExprScanner scanner_;
  std::vector<uint8_t> filterData_;
};

}  // namespace tarn
