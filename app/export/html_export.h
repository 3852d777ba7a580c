// The HTML form of an export: a folder with "index.html" (the exported tree as nested lists of
// links), one page per topic ("topic-ID.html": the title as its heading, the tutorial, the
// example under "Example", the notes under "Notes" when they are exported), the pictures as
// files under "images/" and "style.css", which every page links. The texts are in the
// sections <div class="tutorial">, "example" and "notes", and every page says it is ours
// (<meta name="generator" content="tarvalo-export">), so that the HTML import reads an export
// back into the same topics.
#pragma once

#include <filesystem>

#include "app/export/export_topics.h"

namespace tarvalo {

// Writes the export into `folder`, which exists and is empty.
void WriteHtmlExport(const TExportSet& set, const std::filesystem::path& folder);

}  // namespace tarvalo
