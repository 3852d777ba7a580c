// Pictures of imported pages, read through Qt's image readers: PNG and JPEG are kept as they
// are (once they are known to decode), SVG is rendered to PNG at its own size, other formats
// Qt reads (GIF, BMP) are turned into PNG. This part alone of the import needs Qt's GUI
// library.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/richtext/html_reader.h"

class QGuiApplication;

namespace tarvalo {

// What rendering pictures needs in a program without windows: a QGuiApplication on the
// offscreen platform, made here unless the program has an application object already.
class TPictureEnvironment {
 public:
  TPictureEnvironment();
  ~TPictureEnvironment();
  TPictureEnvironment(const TPictureEnvironment&) = delete;
  TPictureEnvironment& operator=(const TPictureEnvironment&) = delete;

 private:
  int argc_ = 1;
  char name_[16] = "tarvalo-import";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

// The picture in `file`; its Error says why when the file cannot be read or does not decode.
// REQUIRES: a TPictureEnvironment (or the program's own application object) exists.
platform::richtext::THtmlPicture LoadPictureFile(const std::filesystem::path& file);

}  // namespace tarvalo
