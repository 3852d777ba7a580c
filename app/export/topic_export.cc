/*
 * Turns form names into enum values and back, and runs one export job from reading the topics to
 * the finished output. RunExport sends the topic set to the writer for the form, which fills a
 * temporary path, and Commit is the last step, so an exception from reading or writing leaves
 * without reaching it.
 */
#include "app/export/topic_export.h"

#include "app/export/combined_document.h"
#include "app/export/html_export.h"
#include "app/export/markdown_export.h"

namespace tarvalo {

// The match is exact and case matters: "html" gives Html, "HTML" gives nothing.
std::optional<TExportFormat> ParseExportFormat(std::string_view name) {
  if (name == "html") return TExportFormat::Html;
  if (name == "markdown") return TExportFormat::Markdown;
  if (name == "rtf") return TExportFormat::Rtf;
  if (name == "pdf") return TExportFormat::Pdf;
  return std::nullopt;
}

const char* ExportFormatName(TExportFormat format) {
  switch (format) {
    case TExportFormat::Html:
      return "html";
    case TExportFormat::Markdown:
      return "markdown";
    case TExportFormat::Rtf:
      return "rtf";
    case TExportFormat::Pdf:
      return "pdf";
  }
  // Reached only by a value outside the four enumerators, since each case returns.
  return "html";
}

TOutputKind OutputKindOf(TExportFormat format) {
  return format == TExportFormat::Html || format == TExportFormat::Markdown ? TOutputKind::Folder
                                                                             : TOutputKind::File;
}

std::size_t RunExport(const TExportJob& job, const TPdfExportWriter& pdf) {
  // Checked before topics are read or an output is set up; calling an empty std::function later
  // would throw std::bad_function_call instead.
  if (job.format == TExportFormat::Pdf && !pdf) {
    throw EExportError("this program cannot write PDF");
  }
  const TExportSet set = ReadExportTopics(job.request);
  TExportOutput output(job.output, OutputKindOf(job.format), job.replace);
  switch (job.format) {
    case TExportFormat::Html:
      WriteHtmlExport(set, output.Temporary());
      break;
    case TExportFormat::Markdown:
      WriteMarkdownExport(set, output.Temporary());
      break;
    case TExportFormat::Rtf:
      WriteRtfExport(set, output.Temporary());
      break;
    case TExportFormat::Pdf:
      pdf(set, output.Temporary());
      break;
  }
  output.Commit();
  return set.topics.size();
}

}  // namespace tarvalo
