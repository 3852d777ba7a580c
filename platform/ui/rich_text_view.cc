/*
 * Moves a view's text between files and the virtual byte and RTF calls that concrete views
 * implement, turning stream failures into ETextFileError.
 */
#include "platform/ui/rich_text_view.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ui/text_file_error.h"

namespace platform {
namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int error) {
  throw ETextFileError(std::string(what) + " '" + path + "': " + std::strerror(error));
}

}  // namespace

void RichTextView::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFileError("Cannot open file", path, errno);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) RaiseFileError("Cannot read file", path, errno);
  LoadFromBytes(bytes);
}

void RichTextView::SaveToFile(const std::string& path) const {
  // The text is produced before the file is opened, because opening truncates it: an exception
  // from SaveToRtf leaves the old file intact.
  std::string rtf = SaveToRtf();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) RaiseFileError("Cannot create file", path, errno);
  out.write(rtf.data(), static_cast<std::streamsize>(rtf.size()));
  // Closing flushes the buffered bytes, so the check below also sees late write failures.
  out.close();
  if (!out) RaiseFileError("Cannot write file", path, errno);
}

}  // namespace platform
