/*
 * Imports a folder of pages or a Devhelp book into a topic table. The request is first turned into
 * a plan of topics; each planned topic then becomes one record, its page read, converted to RTF
 * and appended to a table under a temporary name. Titles are corrected once the pages have been
 * read, and the table is closed before the target is committed. A page that is missing or is not
 * HTML costs a warning and leaves a notice as its text, while a cancelled run throws before the
 * commit.
 */
#include "app/import/book_import.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>

#include "app/import/devhelp_book.h"
#include "app/import/import_error.h"
#include "app/import/import_plan.h"
#include "app/import/import_target.h"
#include "app/import/page_links.h"
#include "app/import/title_suffix.h"
#include "app/import/topic_table.h"
#include "content/content_packer.h"
#include "engine/base/file_handler.h"
#include "engine/base/value_codec.h"
#include "platform/richtext/markdown_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace tarvalo {

namespace fs = std::filesystem;
namespace rt = platform::richtext;

namespace {

// A page larger than this is no documentation page; it is not read.
constexpr uintmax_t kMaxPageBytes = 64u << 20;

// Gives nothing for a path that is no regular file, is over the limit or fails to read. A file of
// exactly 67,108,864 bytes still passes. The limit holds for the book file too, since PlanOf reads
// it through here.
std::optional<std::string> ReadWholeFile(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxPageBytes || error) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int32_t DayOf(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  // tm counts years from 1900 and months from 0: 5 March 2024 arrives as 124, 2, 5 and is passed
  // on as 2024, 3, 5. A date without a day number becomes 0.
  return tarn::codec::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
}

// The local day `file` was last changed; today when it has no time.
int32_t ModifiedDay(const fs::path& file) {
  std::error_code error;
  fs::file_time_type time = file.empty() ? fs::file_time_type() : fs::last_write_time(file, error);
  if (file.empty() || error) return DayOf(std::time(nullptr));
  // The file clock may tick finer than the system clock, and to_time_t takes only the system
  // clock's own duration, hence the cast.
  auto moment = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(time));
  return DayOf(std::chrono::system_clock::to_time_t(moment));
}

std::string Trimmed(std::string text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  // A text of blanks alone comes back empty, so callers can treat a blank title or heading as
  // none.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// At most kTopicTitleSize bytes, not cutting a UTF-8 character.
std::string TitleField(std::string title) {
  if (title.size() <= kTopicTitleSize) return title;
  // title[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // moves left, until it stands before a lead byte. If the limit falls on the third byte of a
  // character, end goes back two and the whole character is left out.
  size_t end = kTopicTitleSize;
  while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
  title.resize(end);
  return title;
}

// A document of one paragraph; `link` set: the text after `lead` is a hyperlink to it.
rt::RichTextDocument NoticeDocument(const std::string& lead, const std::string& link = {}) {
  rt::RichTextDocument document;
  document.fonts.push_back({"Arial", rt::FontFamily::Swiss, 0, 0});
  rt::Paragraph paragraph;
  rt::CharFormat format;
  // Sizes are in half points, so 20 is 10 point text.
  format.sizeHalfPoints = 20;
  paragraph.runs.push_back({lead, format});
  if (!link.empty()) {
    // The lead run already holds its own copy of the format, so setting the link here affects only
    // the second run, whose visible text is the link itself.
    format.link = link;
    paragraph.runs.push_back({link, format});
  }
  document.paragraphs.push_back(std::move(paragraph));
  return document;
}

std::vector<uint8_t> StoredContent(const std::string& rtf) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
  std::vector<uint8_t> packed = PackContent(bytes);
  // Packing is kept only when it makes the content strictly smaller; at equal size the plain RTF
  // is stored. A reader of the field therefore has to accept both forms.
  if (packed.size() < bytes.size()) return packed;
  return {bytes.begin(), bytes.end()};
}

// What Tarvalo's HTML export marks its pages with, and the sections of a topic's page.
constexpr const char* kExportGenerator = "tarvalo-export";
// These names serve twice: as the section classes the HTML reader is asked to separate, and as the
// keys under which PageDocument looks the sections up.
constexpr const char* kTutorialSection = "tutorial";
constexpr const char* kExampleSection = "example";
constexpr const char* kNotesSection = "notes";

// The texts of a page besides its tutorial.
struct TPageTexts {
  std::optional<rt::RichTextDocument> Example;
  std::optional<rt::RichTextDocument> Notes;
};

// Carries out one import. Reading the pages collects warnings and titles in the members, and Run
// moves the warnings into its result, so an importer is good for a single run.
class TImporter {
 public:
  TImporter(const TImportRequest& request, TImportPlan plan) : request_(request), plan_(std::move(plan)) {
    for (const std::string& warning : plan_.Warnings) Warn(request_.Path, warning);
  }

  TImportResult Run() {
    TImportTarget target(request_.OutputFolder, request_.Replace);
    TTopicTableWriter writer;
    writer.Create(target.TemporaryDataFile());
    size_t total = plan_.Topics.size();
    for (size_t i = 0; i < total; ++i) {
      const TPlannedTopic& topic = plan_.Topics[i];
      // Progress is asked before a topic is read, with the number already done: for three topics
      // it hears 0, 1 and 2 of 3, then 3 of 3 with an empty page after the titles are settled. A
      // false answer cancels the import.
      if (request_.Progress && !request_.Progress({i, total, topic.Page})) throw EImportCancelled();
      bool titledByPage = false;
      std::string title;
      TTopicRecord record = Record(topic, title, titledByPage);
      int32_t recordNumber = writer.Append(record);
      // The whole title is kept, not the one cut to the field's size, because a cut title may have
      // lost the suffix StripSiteName looks for.
      if (titledByPage) pageTitles_.push_back({recordNumber, std::move(title)});
    }
    // This has to wait until all pages are read, since the suffix is judged over all their titles,
    // and has to come before Close, since it rewrites records through the writer.
    StripSiteName(writer);
    if (request_.Progress && !request_.Progress({total, total, {}})) throw EImportCancelled();
    writer.Close();
    target.Commit();
    TImportResult result;
    result.Topics = total;
    result.Warnings = std::move(warnings_);
    result.DataFile = target.DataFile();
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::error_code error;
      uintmax_t size = fs::file_size(tarn::ForceExtension(result.DataFile, extension), error);
      // A table file whose size can't be read, for instance because it doesn't exist, adds nothing
      // to the total.
      if (!error) result.TableBytes += size;
    }
    return result;
  }

 private:
  // The warning goes to the caller at once and is also kept for the result, so a caller without a
  // callback still gets the full list.
  void Warn(const fs::path& file, const std::string& what) {
    std::string warning = file.string() + ": " + what;
    if (request_.Warning) request_.Warning(warning);
    warnings_.push_back(std::move(warning));
  }

  // The site's name that most pages of a book add to their titles is left out of the topics
  // their pages name (not out of the chapters' names).
  void StripSiteName(TTopicTableWriter& writer) {
    if (request_.Source != TImportSource::DevhelpBook) return;
    std::optional<std::string> suffix = CommonTitleSuffix(allPageTitles_);
    if (!suffix) return;
    for (const auto& [recordNumber, title] : pageTitles_) {
      std::string shorter = WithoutTitleSuffix(title, *suffix);
      // With a common suffix of " - Site", the title "Buttons - Site" would be stored as
      // "Buttons". Titles without the suffix cause no write.
      if (shorter != title) writer.SetTitle(recordNumber, TitleField(Trimmed(shorter)));
    }
  }

  // The record of `topic`; `title` is its whole title, `titledByPage` whether its page gave it.
  TTopicRecord Record(const TPlannedTopic& topic, std::string& title, bool& titledByPage) {
    TTopicRecord record;
    record.Parent = topic.Parent;
    record.ID = topic.ID;
    record.Sequence = topic.Sequence;
    title = topic.Title;
    rt::RichTextDocument document;
    TPageTexts texts;
    if (!topic.Page.empty()) {
      std::string pageTitle;
      document = PageDocument(topic.Page, pageTitle, texts);
      // Titles are gathered here even when the plan already names the topic: they help to find the
      // common suffix, though such a topic's own name is never shortened.
      if (!pageTitle.empty()) allPageTitles_.push_back(pageTitle);
      if (title.empty() && !pageTitle.empty()) {
        title = pageTitle;
        titledByPage = true;
      }
      // Last choice for a name: a page intro.html without a title gives "intro". A topic without a
      // page keeps the plan's title, even an empty one.
      if (title.empty()) title = topic.Page.stem().string();
    } else if (topic.SamePageAs != 0) {
      document = NoticeDocument("This page is shown in topic ", TopicLinkTo(topic.SamePageAs));
    }
    record.Topic = TitleField(title);
    // A topic without a page takes the day of its folder; when that is empty too, ModifiedDay
    // gives today.
    record.ModifiedDay = ModifiedDay(topic.Page.empty() ? topic.Folder : topic.Page);
    record.Content = StoredContent(rt::WriteRtf(document));
    if (texts.Example) record.Example = rt::WriteRtf(*texts.Example);
    if (texts.Notes) record.Notes = rt::WriteRtf(*texts.Notes);
    return record;
  }

  // The callbacks hold this importer and page by reference, so the options must not be used after
  // either is gone.
  rt::THtmlReadOptions ReadOptions(const fs::path& page) {
    rt::THtmlReadOptions options;
    // Sections are requested only for a folder of HTML pages, the one source where a page may come
    // from our own export.
    if (plan_.Format == TPageFormat::Html && request_.Source == TImportSource::HtmlFolder)
      options.SectionClasses = {kTutorialSection, kExampleSection, kNotesSection};
    options.ResolveLink = [this, &page](std::string_view href) { return ResolvePageLink(plan_, page, href); };
    options.LoadPicture = [this, &page](std::string_view src) {
      rt::THtmlPicture picture;
      // A picture that can't be had is reported through Error instead of an exception, so the
      // callback itself doesn't abort the page.
      std::optional<fs::path> file = PictureFile(plan_, page, src);
      if (!file) {
        picture.Error = "is not a picture file of the book";
      } else if (!request_.LoadPicture) {
        picture.Error = "pictures are not loaded";
      } else {
        picture = request_.LoadPicture(*file);
      }
      return picture;
    };
    return options;
  }

  // The text of `page`, or a notice in its place when it cannot be read. A page of our own
  // export gives the tutorial, example and notes of its topic apart, and its <h1> as the title.
  rt::RichTextDocument PageDocument(const fs::path& page, std::string& title, TPageTexts& texts) {
    std::optional<std::string> bytes = ReadWholeFile(page);
    if (!bytes) {
      Warn(page, "the page is missing");
      return NoticeDocument("The page " + page.string() + " is missing.");
    }
    try {
      rt::THtmlReadOptions options = ReadOptions(page);
      rt::THtmlReadResult read = plan_.Format == TPageFormat::Markdown ? rt::ReadMarkdown(*bytes, options)
                                                                       : rt::ReadHtml(*bytes, options);
      for (const std::string& warning : read.Warnings) Warn(page, warning);
      title = Trimmed(read.Title);
      auto tutorial = read.Sections.find(kTutorialSection);
      // Both signs are needed, the generator mark and a tutorial section. Otherwise the page is
      // taken as one whole document, and texts stays empty.
      if (read.Generator == kExportGenerator && tutorial != read.Sections.end()) {
        // The heading outranks the page title here, but a blank heading leaves the title as it
        // was.
        if (!Trimmed(read.Heading).empty()) title = Trimmed(read.Heading);
        if (auto example = read.Sections.find(kExampleSection); example != read.Sections.end())
          texts.Example = std::move(example->second);
        if (auto notes = read.Sections.find(kNotesSection); notes != read.Sections.end())
          texts.Notes = std::move(notes->second);
        // The section is part of the read result and not a local variable, so without the move the
        // return would copy the document.
        return std::move(tutorial->second);
      }
      return std::move(read.Document);
    } catch (const rt::THtmlReadError& error) {
      Warn(page, std::string("is not HTML (") + error.what() + ")");
      return NoticeDocument("The page " + page.string() + " could not be read: it is not HTML.");
    }
  }

  // Held by reference: the request must outlive the importer, which it does in RunImport, where
  // the importer is a temporary.
  const TImportRequest& request_;
  TImportPlan plan_;
  std::vector<std::string> warnings_;
  std::vector<std::pair<int32_t, std::string>> pageTitles_;  // of topics their page names: record number, title
  std::vector<std::string> allPageTitles_;                   // of every page read
};

// A folder is planned straight from its path, while a book file has to be read and parsed first.
// Here an unreadable file ends the import with EImportError, unlike a missing page, because
// without the book there are no topics.
TImportPlan PlanOf(const TImportRequest& request) {
  if (request.Source != TImportSource::DevhelpBook) {
    return PlanFolderImport(request.Path, request.Source == TImportSource::MarkdownFolder ? TPageFormat::Markdown
                                                                                        : TPageFormat::Html);
  }
  std::error_code error;
  // If the absolute path can't be formed, the result is an empty path, which ReadWholeFile turns
  // down, so the failure surfaces as "cannot be read".
  fs::path bookFile = fs::absolute(request.Path, error).lexically_normal();
  std::optional<std::string> bytes = ReadWholeFile(bookFile);
  if (!bytes) throw EImportError(request.Path, "cannot be read");
  TDevhelpBook book = ReadDevhelpBook(*bytes, bookFile);
  TImportPlan plan = PlanBookImport(book);
  // What the book's parser complained about travels in the plan, and the importer's constructor
  // reports it before the first page is read.
  plan.Warnings = std::move(book.Warnings);
  return plan;
}

}  // namespace

TImportResult RunImport(const TImportRequest& request) {
  return TImporter(request, PlanOf(request)).Run();
}

}  // namespace tarvalo
