// The RTF and PDF forms of an export: one document with the topics in tree order, each
// topic's title a heading whose size goes by its depth, then its tutorial, its example under
// "Example" and (when exported) its notes under "Notes". The topics' documents are merged
// into one font table, one colour table and one picture table, their runs renumbered to
// match. Topic links become the title of the topic they name, as text.
#pragma once

#include <filesystem>

#include "app/export/export_topics.h"
#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

// The heading size of a topic title at `depth`, in half-points: 18, 16, 14, then 12 points.
int TitleSizeHalfPoints(int depth);

platform::richtext::RichTextDocument CombinedDocument(const TExportSet& set);

// Writes the combined document as RTF to `file`.
void WriteRtfExport(const TExportSet& set, const std::filesystem::path& file);

}  // namespace tarvalo
