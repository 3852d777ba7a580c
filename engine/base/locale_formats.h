// The number, date and time formats in which the texts of default, minimum and maximum values
// are written, and the process's format settings that the text conversions read.
//
// Invariants of the process's format settings:
//  - they hold the defaults of TEngineFormats until the first InstallFormats;
//  - SaveFormats and InstallFormats copy the whole record under the locale lock, so a reader
//    never sees half of one record and half of another;
//  - conversions between an install and the restore do not hold the lock: engine calls are
//    serialised by the session lock, so two tables' formats never interleave.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace tarn {

// All texts are single-byte text in the locale's ANSI code page. In the date and time patterns
// "/" stands for DateSeparator and ":" for TimeSeparator.
struct TEngineFormats {
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 .. 15, the operating system's negative currency modes
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  uint8_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};

  bool operator==(const TEngineFormats&) const = default;
};

// The locale's settings when languageID is not 0 (an item the locale lacks, or cannot write
// in its code page, keeps its default); the defaults otherwise. An unknown locale gives the
// defaults as well: callers check the locale first (CheckLocaleInstalled).
TEngineFormats GetTableFormats(uint16_t languageID, uint16_t sortID);

// Copies of the process's format settings out of and into a record, under the locale lock.
TEngineFormats SaveFormats();
void InstallFormats(const TEngineFormats& formats);
void InstallFormats(TEngineFormats&& formats) noexcept;

// The installed settings, read by the text conversions. The reference stays valid; its
// content changes with the next InstallFormats.
const TEngineFormats& CurrentFormats();

// Installs a table's formats for a scope and restores the saved ones when it ends, also when
// a conversion inside raised.
//
// Invariant: saved_ holds the process's settings as they were before the scope began; they
// are back in place when the scope ends, however it ends.
class TFormatScope {
 public:
  explicit TFormatScope(const TEngineFormats& tableFormats) : saved_(SaveFormats()) {
    InstallFormats(tableFormats);
  }
  ~TFormatScope() { InstallFormats(std::move(saved_)); }
  TFormatScope(const TFormatScope&) = delete;
  TFormatScope& operator=(const TFormatScope&) = delete;

 private:
  TEngineFormats saved_;
};

}  // namespace tarn
