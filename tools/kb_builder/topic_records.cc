/*
 * Converts each topic read from the source tree into one table record, keeping the order of the
 * topics. The optional fixed date runs through the whole conversion: it replaces both the file
 * time behind ModifiedDay and the time stamp of the packed tutorial. The tutorial is packed, while
 * the example and the notes go in as plain RTF.
 */
#include "tools/kb_builder/topic_records.h"

#include <chrono>
#include <ctime>
#include <span>
#include <stdexcept>

#include "content/content_packer.h"

namespace tarvalo {

namespace codec = tarn::codec;

namespace {

int32_t DayNumber(const codec::TCalendarDay& date) {
  std::optional<int32_t> day = codec::DayNumberOf(date.Year, date.Month, date.Day);
  if (!day) throw std::invalid_argument("not a calendar date");
  return *day;
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

codec::TCalendarDay LocalDate(std::filesystem::file_time_type time) {
  // File times may count from another epoch and in finer units than the system clock, so both are
  // converted before to_time_t.
  auto moment = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(time));
  std::tm local = LocalTime(std::chrono::system_clock::to_time_t(moment));
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TDosDateTime MidnightStamp(const codec::TCalendarDay& date) {
  std::tm local{};
  local.tm_year = date.Year - 1900;
  local.tm_mon = date.Month - 1;
  local.tm_mday = date.Day;
  // Lets mktime decide whether summer time applies; a fixed 0 would move midnight by an hour on
  // summer dates.
  local.tm_isdst = -1;
  return DosDateTimeOf(std::mktime(&local));
}

std::vector<uint8_t> PackTutorial(const std::string& rtf,
                                  const std::optional<codec::TCalendarDay>& fixedDate) {
  // A view of the string's bytes without a copy, valid while rtf lives.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
  return fixedDate ? PackContent(bytes, MidnightStamp(*fixedDate)) : PackContent(bytes);
}

TTopicRecord MakeRecord(const TTopicSource& topic,
                        const std::optional<codec::TCalendarDay>& fixedDate) {
  TTopicRecord record;
  record.Parent = topic.Parent;
  record.ID = topic.Ini.ID;
  record.Sequence = topic.Ini.Sequence;
  record.Status = topic.Ini.Status;
  // Cuts the title to the size of the Topic field, counted in bytes.
  record.Topic = topic.Ini.Title.substr(0, kTopicTitleSize);
  record.ModifiedDay = DayNumber(fixedDate ? *fixedDate : LocalDate(topic.NewestChange));
  record.Content = PackTutorial(topic.Tutorial.Rtf, fixedDate);
  record.Example = topic.Example.Rtf;
  // A topic without notes leaves Notes unset, which AppendTopic tells apart from empty notes.
  if (topic.Notes) record.Notes = topic.Notes->Rtf;
  return record;
}

}  // namespace

std::vector<TTopicRecord> MakeTopicRecords(const std::vector<TTopicSource>& topics,
                                           const std::optional<codec::TCalendarDay>& fixedDate) {
  std::vector<TTopicRecord> records;
  records.reserve(topics.size());
  for (const TTopicSource& topic : topics) records.push_back(MakeRecord(topic, fixedDate));
  return records;
}

}  // namespace tarvalo
