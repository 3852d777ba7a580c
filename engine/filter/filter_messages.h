// The dataset framework's messages for filter texts, and its words for true and false. Each
// error raises platform::EDatabaseError with the text ("%s" stands for the argument).
#pragma once

#include <string>
#include <string_view>

namespace tarn {

inline constexpr std::string_view SExprStringError = "Unterminated string constant";
inline constexpr std::string_view SExprNameError = "Unterminated field name";
inline constexpr std::string_view SExprInvalidChar = "Invalid filter expression character: '%s'";
inline constexpr std::string_view SExprNoRParen = "')' expected but %s found";
inline constexpr std::string_view SExprExpected = "Expression expected but %s found";
inline constexpr std::string_view SExprTermination = "Filter expression incorrectly terminated";
inline constexpr std::string_view SExprBadField =
    "Field '%s' cannot be used in a filter expression";
inline constexpr std::string_view SExprNotBoolean = "Field '%s' is not of type Boolean";
inline constexpr std::string_view SExprBadNullTest = "NULL only allowed with '=' and '<>'";
inline constexpr std::string_view SExprRangeError = "Constant out of range";
inline constexpr std::string_view SExprIncorrect = "Incorrectly formed filter expression";
inline constexpr std::string_view SExprNothing = "nothing";

inline constexpr std::string_view STextTrue = "True";
inline constexpr std::string_view STextFalse = "False";

// Raises platform::EDatabaseError with `message`, its "%s" replaced by `argument`.
[[noreturn]] void FilterError(std::string_view message, std::string_view argument = {});

}  // namespace tarn
