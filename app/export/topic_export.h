// One export from start to end: read the topics, write them in the chosen form under a
// temporary name beside the output, and rename the result into place.
//
//   TExportJob job{{"kb/Teknar-E.DAT", 26, true, false}, TExportFormat::Html, "out", false};
//   RunExport(job, WritePdfExport);
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/export/export_output.h"
#include "app/export/export_topics.h"

namespace tarvalo {

enum class TExportFormat { Html, Markdown, Rtf, Pdf };

// "html", "markdown", "rtf", "pdf"; nothing for another name.
std::optional<TExportFormat> ParseExportFormat(std::string_view name);
const char* ExportFormatName(TExportFormat format);
// HTML and Markdown make a folder, RTF and PDF one file.
TOutputKind OutputKindOf(TExportFormat format);

struct TExportJob {
  TExportRequest request;
  TExportFormat format = TExportFormat::Html;
  std::filesystem::path output;
  bool replace = false;  // an existing output may be replaced
};

// Writes the combined document of a set as PDF to a file (the Qt part of the program).
using TPdfExportWriter = std::function<void(const TExportSet& set, const std::filesystem::path& file)>;

// Runs the job; returns the number of topics exported. A failure raises (EExportError, or the
// engine's error) and leaves the output as it was. REQUIRES: `pdf` for the PDF form.
std::size_t RunExport(const TExportJob& job, const TPdfExportWriter& pdf = {});

}  // namespace tarvalo
