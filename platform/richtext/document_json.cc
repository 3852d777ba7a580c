/*
 * Turns a rich text document into JSON by appending to one string from start to end, with no tree
 * built in between. Scoped JsonObject values write the braces, so the nesting of C++ scopes is the
 * nesting of the output, and a key must be followed by its value before the next key is asked for.
 * The document's lists go through one array writer that calls back for each element, and enum
 * values become names through lookup tables.
 */
#include "platform/richtext/document_json.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace platform::richtext {
namespace {

// The name tables are indexed by the enum's numeric value with no range check, so their order must
// match the enumerators; a new enumerator needs its name at the same position.
constexpr std::array<std::string_view, 8> kFamilyNames{"nil",    "roman", "swiss", "modern",
                                                       "script", "decor", "tech",  "bidi"};
constexpr std::array<std::string_view, 4> kAlignmentNames{"left", "centre", "right", "justified"};
constexpr std::array<std::string_view, 3> kListNames{"none", "bullet", "numbered"};
constexpr std::array<std::string_view, 5> kNumberingNames{"decimal", "lowerLetter", "upperLetter",
                                                          "lowerRoman", "upperRoman"};
constexpr std::array<std::string_view, 9> kPictureKindNames{
    "png", "jpeg", "emf", "wmf", "pict", "os2metafile", "dib", "bitmap", "unknown"};
constexpr std::array<std::string_view, 3> kVerticalNames{"normal", "superscript", "subscript"};

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the control
    // character test below; as unsigned it is 195 and is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += c;
    }
  }
  out += '"';
}

// Writes the opening brace when constructed and the closing one when destroyed, so an inner object
// must go out of scope before its parent gets another key. It keeps a reference to the string,
// which must outlive it; a copy would close the object twice.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  // Writes the comma, if one is due, and the name, then returns the output string so that the
  // caller can append exactly one value of any kind.
  std::string& Key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendString(out_, name);
    out_ += ':';
    return out_;
  }
  void Field(std::string_view name, std::string_view text) { AppendString(Key(name), text); }
  void Field(std::string_view name, int value) { Key(name) += std::to_string(value); }
  // Kept apart from Field, where a bool would convert to int and come out as 1 or 0.
  void Flag(std::string_view name, bool value) { Key(name) += value ? "true" : "false"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes `items` as a JSON array, one element by `writeItem`, with `separator` between them.
template <typename Items, typename WriteItem>
void AppendArray(std::string& out, const Items& items, std::string_view separator,
                 WriteItem writeItem) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    // The separator goes before every element but the first, so an empty list gives [] and no
    // comma trails.
    if (!first) out += separator;
    first = false;
    writeItem(item);
  }
  out += ']';
}

void AppendRun(std::string& out, const Run& run) {
  JsonObject object(out);
  object.Field("text", run.text);
  const CharFormat& format = run.format;
  object.Field("font", format.font);
  object.Field("size", format.sizeHalfPoints);
  object.Flag("bold", format.bold);
  object.Flag("italic", format.italic);
  object.Flag("underline", format.underline);
  object.Flag("strikeOut", format.strikeOut);
  object.Field("textColor", format.textColor);
  object.Field("backColor", format.backColor);
  object.Field("vertical", kVerticalNames[static_cast<std::size_t>(format.vertical)]);
  // Link and picture are left out when empty or 0, so a reader must take a missing key as that
  // value.
  if (!format.link.empty()) object.Field("link", format.link);
  if (format.picture != 0) object.Field("picture", format.picture);
}

void AppendParagraph(std::string& out, const Paragraph& paragraph) {
  JsonObject object(out);
  const ParagraphFormat& format = paragraph.format;
  object.Field("alignment", kAlignmentNames[static_cast<std::size_t>(format.alignment)]);
  object.Field("firstIndent", format.firstIndent);
  object.Field("leftIndent", format.leftIndent);
  object.Field("rightIndent", format.rightIndent);
  object.Field("spaceBefore", format.spaceBefore);
  object.Field("spaceAfter", format.spaceAfter);
  object.Field("lineSpacing", format.lineSpacing);
  object.Flag("lineSpacingMultiple", format.lineSpacingMultiple);
  object.Field("list", kListNames[static_cast<std::size_t>(format.list)]);
  // The numbering keys appear for numbered lists only, while a nonzero level is written for any
  // list kind.
  if (format.list == ListKind::Numbered) {
    object.Field("numbering", kNumberingNames[static_cast<std::size_t>(format.numbering)]);
    object.Field("listStart", format.listStart);
    if (!format.listLabel.empty()) object.Field("listLabel", format.listLabel);
  }
  if (format.listLevel != 0) object.Field("listLevel", format.listLevel);
  if (format.tableRow) {
    // The row's closing brace is written at the end of this block, before the tabStops key is
    // added to the paragraph.
    JsonObject row(object.Key("tableRow"));
    row.Field("left", format.tableRow->left);
    row.Field("gap", format.tableRow->gap);
    AppendArray(row.Key("cellEdges"), format.tableRow->cellEdges, ",",
                [&out](int edge) { out += std::to_string(edge); });
    row.Flag("borders", format.tableRow->borders);
  }
  AppendArray(object.Key("tabStops"), format.tabStops, ",",
              [&out](int stop) { out += std::to_string(stop); });
  AppendArray(object.Key("runs"), paragraph.runs, ",",
              [&out](const Run& run) { AppendRun(out, run); });
}

}  // namespace

std::string DocumentToJson(const RichTextDocument& document) {
  std::string out;
  {
    // The inner block closes the object before the final newline and the return; at function scope
    // the brace would be appended only after the result had been formed.
    JsonObject object(out);
    AppendArray(object.Key("fonts"), document.fonts, ",", [&out](const Font& font) {
      JsonObject entry(out);
      entry.Field("name", font.name);
      entry.Field("family", kFamilyNames[static_cast<std::size_t>(font.family)]);
      entry.Field("charset", font.charset);
      entry.Field("pitch", font.pitch);
    });
    AppendArray(object.Key("colors"), document.colors, ",", [&out](const Color& color) {
      JsonObject entry(out);
      entry.Field("red", color.red);
      entry.Field("green", color.green);
      entry.Field("blue", color.blue);
    });
    AppendArray(object.Key("pictures"), document.pictures, ",", [&out](const Picture& picture) {
      JsonObject entry(out);
      entry.Field("kind", kPictureKindNames[static_cast<std::size_t>(picture.kind)]);
      entry.Field("width", picture.width);
      entry.Field("height", picture.height);
      entry.Field("goalWidth", picture.goalWidth);
      entry.Field("goalHeight", picture.goalHeight);
      // Only the length of the picture data is written, not the data.
      entry.Field("bytes", static_cast<int>(picture.data.size()));
    });
    // This newline lands before the comma that Key adds, which JSON allows as blank space. With
    // the ",\n" separator each paragraph starts its own line after the first; an empty document
    // ends in "pictures":[], a newline, then ,"paragraphs":[]}.
    out += "\n";
    AppendArray(object.Key("paragraphs"), document.paragraphs, ",\n",
                [&out](const Paragraph& paragraph) { AppendParagraph(out, paragraph); });
  }
  out += '\n';
  return out;
}

}  // namespace platform::richtext
