// Small books and folders of pages written by the import tests into a temporary directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace tarvalo::importtest {

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A page with a title and a body.
inline std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

// A Devhelp book of `chapters` (<sub> elements) and `keywords` (<keyword> elements).
inline std::string Book(const std::string& attributes, const std::string& chapters, const std::string& keywords) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<book xmlns=\"http://www.devhelp.net/book\" " + attributes + " version=\"2\">\n"
         "<chapters>\n" + chapters + "</chapters>\n"
         "<functions>\n" + keywords + "</functions>\n</book>\n";
}

}  // namespace tarvalo::importtest
