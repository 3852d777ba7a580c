// The PDF form of an export: the combined document of the exported topics, turned into a
// QTextDocument by the rich-text converter and printed on A4 pages with margins of 2 cm, each
// page numbered at its foot. Needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <filesystem>

#include "app/export/export_topics.h"

namespace tarvalo::gui {

// Writes the set to `file` as PDF. Raises EExportError when the file cannot be written.
void WritePdfExport(const TExportSet& set, const std::filesystem::path& file);

}  // namespace tarvalo::gui
