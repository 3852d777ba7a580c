/*
 * Writes a byte string to a file in one go and builds the relative names under which exported
 * pages and pictures are stored.
 */
#include "app/export/export_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/export/export_topics.h"

namespace tarvalo {

namespace rt = platform::richtext;

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk just at close, so closing before the last test lets a full
  // disk be reported too.
  if (out) out.close();
  if (!out) {
    throw EExportError("cannot write \"" + path.string() + "\": " + std::strerror(errno));
  }
}

std::string TopicPageName(int id, std::string_view extension) {
  return "topic-" + std::to_string(id) + "." + std::string(extension);
}

// Every kind but Jpeg is named .png, which fits just the pictures that IsWebPicture accepts.
std::string PictureFileName(int id, std::string_view field, int index, const rt::Picture& picture) {
  return "images/topic-" + std::to_string(id) + "-" + std::string(field) + "-" +
         std::to_string(index) + (picture.kind == rt::PictureKind::Jpeg ? ".jpg" : ".png");
}

bool IsWebPicture(const rt::Picture& picture) {
  return picture.kind == rt::PictureKind::Png || picture.kind == rt::PictureKind::Jpeg;
}

}  // namespace tarvalo
