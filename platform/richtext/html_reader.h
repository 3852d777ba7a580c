// Reads an HTML page into a RichTextDocument, the way a browser shows its text: headings as
// bold paragraphs in decreasing sizes, paragraphs, lists (nested, numbered from their start),
// tables as table rows, preformatted text and code in "Courier New", character formats,
// hyperlinks and pictures. The page is parsed by libxml2's HTML parser (it forgives the tag
// soup of real pages, decodes entities and honours <meta charset>, UTF-8 otherwise); scripts,
// styles, navigation, forms, headers and footers are never read.
//
// The document keeps the invariants of RichTextDocument: font 0 is "Arial" (Swiss), font 1
// "Courier New" (Modern, fixed pitch) for code; further fonts come from inline font-family
// styles. A numbered item whose number the list labels would not give by themselves (a list
// after another of the same start, a value= attribute) carries its label.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// A picture as the caller loads it for an <img src>.
struct THtmlPicture {
  PictureKind Kind = PictureKind::Unknown;  // Png or Jpeg when loaded
  std::vector<uint8_t> Bytes;
  int WidthPixels = 0, HeightPixels = 0;
  std::string Error;  // empty when loaded
};

// What the reader asks its caller for while it reads a page.
struct THtmlReadOptions {
  // Called for every <a href>; returns what the hyperlink stores (e.g. "www.tarvalo/123" for a
  // page of the same book, or the absolute web address), or std::nullopt to keep only the text.
  // Without it the href is stored as it is. Fragment-only hrefs ("#x") and script addresses
  // (javascript:, vbscript:, data:) never become hyperlinks and are not passed on.
  std::function<std::optional<std::string>(std::string_view href)> ResolveLink;
  // Called for every <img src>; returns the picture as PNG (or JPEG) bytes with its pixel size,
  // or an error text (the reader then keeps the alt text and records a warning). Without it
  // every picture is read as its alt text.
  std::function<THtmlPicture(std::string_view src)> LoadPicture;
  // Keep only the page's main text: the element <main>, [role=main], #mw-content-text,
  // #content, <article> (the first one found, in that order), else <body>; navigation, scripts,
  // styles, forms, headers and footers are always dropped. In this mode elements marked as
  // page furniture by their class or id (see kNavigationClasses) are dropped too.
  bool MainTextOnly = true;
  // Classes of sections to read apart as well: the first element whose class holds each one
  // is read into THtmlReadResult::Sections under that class (the main text is read as ever).
  std::vector<std::string> SectionClasses;
};

struct THtmlReadResult {
  RichTextDocument Document;
  std::string Title;                 // <title>, else the first <h1>, trimmed; may be empty
  std::string Heading;               // the first <h1>, trimmed; may be empty
  std::string Generator;             // <meta name="generator" content>, trimmed; may be empty
  // The sections of THtmlReadOptions::SectionClasses the page has, by class.
  std::map<std::string, RichTextDocument> Sections;
  std::vector<std::string> Warnings; // e.g. "picture img/a.svg: does not decode"
};

// The bytes given to ReadHtml or ReadMarkdown are not a page at all.
class THtmlReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Class names and ids of page furniture that MainTextOnly drops: navigation bars, edit links,
// tables of contents and boxes that are not printed.
inline constexpr std::string_view kNavigationClasses[] = {
    "noprint", "navbar", "t-navbar", "navbox", "editsection", "mw-editsection", "toc"};

// Elements nested deeper than this are read as their plain text.
inline constexpr int kMaxHtmlDepth = 256;

// Sizes of the headings h1 to h6 in half-points, and of body text.
inline constexpr int kHeadingSizesHalfPoints[6] = {40, 32, 28, 24, 22, 20};
inline constexpr int kHtmlTextSizeHalfPoints = 20;

// Throws THtmlReadError (derived from std::runtime_error, message names the problem) when the
// bytes are not HTML at all (empty, binary/NUL bytes, no element).
THtmlReadResult ReadHtml(std::string_view bytes, const THtmlReadOptions& options);

// Markdown (CommonMark) through libcmark to HTML, then ReadHtml (MainTextOnly = false); see
// markdown_reader.h.
THtmlReadResult ReadMarkdown(std::string_view bytes, const THtmlReadOptions& options);

}  // namespace platform::richtext
