/*
 * Turns the bytes of an HTML page into a rich text document: libxml2 parses the page and one
 * recursive walk over the DOM writes paragraphs, runs, fonts, colors and pictures. ReadHtml picks
 * the element to start from, runs a reader over it, and then runs a fresh reader with its own
 * result for each requested section it finds. Character formatting goes down the walk by value, so
 * it ends with its element; the block format and the open lists are shared state that handlers
 * change and put back. Text is held to its last visible word: spaces and block breaks wait until
 * something visible follows. List labels are settled last, once the final paragraph is stored.
 */
#include "platform/richtext/html_reader.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <unicode/ucnv.h>

#include "platform/richtext/code_page.h"

namespace platform::richtext {
namespace {

// These two are positions in the font table, so they must match the order in which the HtmlReader
// constructor fills it. They are used without a search.
constexpr int kTextFont = 0;
constexpr int kCodeFont = 1;
// Pictures are shown at 96 pixels to the inch.
constexpr int kTwipsPerPixel = 15;
// The width a table's columns share: a page of 6.5 inches.
constexpr int kTableWidth = 9360;
// Keeps columns readable at the cost of the page width: 26 columns still fit 9360 twips at 360
// each, while 30 columns make a table of 10800.
constexpr int kMinColumnWidth = 360;
constexpr int kCellGap = 108;
// Each list level and each blockquote indents by this much.
constexpr int kListIndent = 360;
constexpr int kQuoteIndent = 720;
constexpr int kParagraphSpaceAfter = 120;
// Indexed by heading level minus one, in twips; h5 and h6 share the last value.
constexpr int kHeadingSpaceBefore[6] = {360, 280, 240, 200, 160, 160};
constexpr int kHeadingSpaceAfter = 120;
// Levels count from 0, so nine are told apart. Lists nested deeper stay at level 8 but go on
// indenting.
constexpr int kMaxListLevel = 8;
constexpr std::size_t kMaxFontName = 31;

// ASCII whitespace alone. A no-break space is two other bytes in UTF-8, so it counts as visible
// text and survives collapsing.
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's text, which must outlive it; no bytes are copied.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unharmed.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whitespace runs become one space; the ends are trimmed.
std::string Collapse(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : Trim(text)) {
    if (IsHtmlSpace(c)) {
      space = true;
      continue;
    }
    // The space is written when the next visible character arrives, so a run of any length gives
    // one: "a \n b" becomes "a b".
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Valid UTF-8 without the characters the model gives a meaning of its own (line break, cell
// separator, the picture's object character) and without other C0 controls but tab, line feed
// and carriage return.
std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII is handled byte by byte; from 0x80 on a whole code point is read, and the loop relies
    // on NextCodePoint moving `pos` forward.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') out += text[pos];
      ++pos;
      continue;
    }
    const char32_t codePoint = NextCodePoint(text, pos);
    if (codePoint != kObjectCharacter) AppendUtf8(out, codePoint);
  }
  return out;
}

// A view of the node's own name, valid as long as the tree is. The HTML parser of libxml2 writes
// element names in lower case, so callers compare them with lower case literals directly. A node
// without a name gives an empty view.
std::string_view Name(const xmlNode* node) {
  return node->name == nullptr ? std::string_view() : reinterpret_cast<const char*>(node->name);
}

// Nothing means that the attribute is absent, which callers tell apart from an empty value.
// xmlGetProp hands over a buffer that the caller must release with xmlFree, so the cleaned copy is
// made first.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text = CleanText(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Matches whole words of a space-separated list, with case: "content" is found in "page content"
// but not in "main-content".
bool HasToken(std::string_view list, std::string_view token) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && IsHtmlSpace(list[pos])) ++pos;
    std::size_t end = pos;
    while (end < list.size() && !IsHtmlSpace(list[end])) ++end;
    if (list.substr(pos, end - pos) == token) return true;
    pos = end;
  }
  return false;
}

// The declarations of a style attribute: property and value in lower case, trimmed, the
// value without "!important"; font-family keeps the case of its names.
std::vector<std::pair<std::string, std::string>> ParseStyle(std::string_view style) {
  // Declarations stay in source order and repeated ones are kept, so a caller that assigns as it
  // goes lets the last one win: "color: red; color: blue" ends as blue.
  std::vector<std::pair<std::string, std::string>> declarations;
  while (!style.empty()) {
    const std::size_t end = std::min(style.find(';'), style.size());
    const std::string_view declaration = style.substr(0, end);
    // The last declaration may lack its ';'. Then `end` is the size of the text and the minimum
    // keeps remove_prefix within it, which also ends the loop.
    style.remove_prefix(std::min(end + 1, style.size()));
    const std::size_t colon = declaration.find(':');
    // Pieces without a colon are passed over, such as the blank one after a final ';' with
    // trailing space.
    if (colon == std::string_view::npos) continue;
    std::string_view value = Trim(declaration.substr(colon + 1));
    if (const std::size_t bang = value.find('!'); bang != std::string_view::npos)
      value = Trim(value.substr(0, bang));
    std::string property = Lower(Trim(declaration.substr(0, colon)));
    std::string text = property == "font-family" ? std::string(value) : Lower(value);
    declarations.emplace_back(std::move(property), std::move(text));
  }
  return declarations;
}

// Reads the integer at the start and ignores what follows it, so "12px" gives 12. Nothing comes
// back for text without leading digits, for a leading '+', or for a number that does not fit an
// int.
std::optional<int> ParseInt(std::string_view text) {
  text = Trim(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Splits "12.5 pt" into 12.5 and the unit "pt". The number may hold digits and dots but no sign,
// so "-3px" gives nothing. `unit` is written on success only and is a view into `text`.
std::optional<double> ParseNumber(std::string_view text, std::string_view& unit) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  if (end == 0) return std::nullopt;
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
  // The whole digit run must be used up: "1.2.3" stops at the second dot and is refused.
  if (error != std::errc() || stop != text.data() + end || !std::isfinite(value)) return std::nullopt;
  unit = Trim(text.substr(end));
  return value;
}

// A length in points ("12pt", "16px"); nothing for other units.
std::optional<double> ParsePoints(std::string_view text) {
  std::string_view unit;
  const std::optional<double> value = ParseNumber(text, unit);
  if (!value) return std::nullopt;
  if (unit == "pt") return *value;
  // At 96 pixels and 72 points to the inch a pixel is three quarters of a point: 16px is 12pt.
  if (unit == "px") return *value * 0.75;
  return std::nullopt;
}

// Understands "#rgb", "#rrggbb", "rgb(r, g, b)" and a short table of names, in any case. Nothing
// comes back for other text, and callers then keep the color inherited from outside.
std::optional<Color> ParseColor(std::string_view text) {
  const std::string value = Lower(Trim(text));
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (!value.empty() && value[0] == '#') {
    std::array<int, 6> digits{};
    const std::size_t count = value.size() - 1;
    // The length is checked before the loop because `digits` has room for six; forms with an alpha
    // digit are refused here.
    if (count != 3 && count != 6) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      digits[i] = hex(value[i + 1]);
      if (digits[i] < 0) return std::nullopt;
    }
    if (count == 3) {
      // A short form doubles each digit, and 16 * d + d is 17 * d: 'f' gives 255 and '8' gives
      // 136, which is 0x88.
      return Color{static_cast<uint8_t>(digits[0] * 17), static_cast<uint8_t>(digits[1] * 17),
                   static_cast<uint8_t>(digits[2] * 17)};
    }
    return Color{static_cast<uint8_t>(digits[0] * 16 + digits[1]),
                 static_cast<uint8_t>(digits[2] * 16 + digits[3]),
                 static_cast<uint8_t>(digits[4] * 16 + digits[5])};
  }
  if (value.starts_with("rgb(") && value.ends_with(")")) {
    // Drops the four characters of "rgb(" and the closing parenthesis: "rgb(255,0,0)" has 12
    // characters, of which the middle 7 remain.
    std::string_view rest = std::string_view(value).substr(4, value.size() - 5);
    std::array<uint8_t, 3> parts{};
    for (uint8_t& part : parts) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      // When there are fewer than three parts, `rest` is empty by now, ParseInt finds no number
      // and the color is refused.
      const std::optional<int> number = ParseInt(rest.substr(0, comma));
      if (!number) return std::nullopt;
      // Clamped before the narrowing cast, so 300 becomes 255 instead of wrapping to 44.
      part = static_cast<uint8_t>(std::clamp(*number, 0, 255));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return Color{parts[0], parts[1], parts[2]};
  }
  static constexpr std::pair<std::string_view, Color> kNames[] = {
      {"black", {0, 0, 0}},         {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},       {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
      {"gray", {128, 128, 128}},    {"grey", {128, 128, 128}},  {"silver", {192, 192, 192}},
      {"maroon", {128, 0, 0}},      {"purple", {128, 0, 128}},  {"fuchsia", {255, 0, 255}},
      {"lime", {0, 255, 0}},        {"olive", {128, 128, 0}},   {"navy", {0, 0, 128}},
      {"teal", {0, 128, 128}},      {"aqua", {0, 255, 255}},    {"orange", {255, 165, 0}},
      {"darkred", {139, 0, 0}},     {"darkgreen", {0, 100, 0}}, {"darkblue", {0, 0, 139}}};
  for (const auto& [name, color] : kNames) {
    if (value == name) return color;
  }
  return std::nullopt;
}

// A width or height attribute: pixels, "px" allowed; nothing for percentages and junk.
std::optional<double> PixelSize(std::string_view text) {
  std::string_view unit;
  const std::optional<double> value = ParseNumber(text, unit);
  // Zero is refused like junk, so a width of 0 falls back to the picture's own size rather than a
  // shape without extent.
  if (!value || *value <= 0 || !(unit.empty() || unit == "px")) return std::nullopt;
  return *value;
}

// Takes the values of the type attribute as well as the style names. Case decides between "a" and
// "A", so a type attribute must come here as written, not lowered.
std::optional<ListNumbering> NumberingOfType(std::string_view type) {
  if (type == "1" || type == "decimal") return ListNumbering::Decimal;
  if (type == "a" || type == "lower-alpha" || type == "lower-latin") return ListNumbering::LowerLetter;
  if (type == "A" || type == "upper-alpha" || type == "upper-latin") return ListNumbering::UpperLetter;
  if (type == "i" || type == "lower-roman") return ListNumbering::LowerRoman;
  if (type == "I" || type == "upper-roman") return ListNumbering::UpperRoman;
  return std::nullopt;
}

// Elements whose content is never text of the page.
bool IsDropped(std::string_view name) {
  // These are skipped by the walk and by TextContent, but not by FindElement, which is how <title>
  // and <meta> in the head can still be found.
  static constexpr std::string_view kDropped[] = {
      "script", "style",  "noscript", "nav",    "form",   "header",   "footer", "aside",
      "button", "input",  "select",   "textarea", "template", "iframe", "object", "embed",
      "svg",    "canvas", "head",     "title",  "meta",   "link",     "map",    "audio",
      "video",  "dialog"};
  return std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped);
}

// Elements that end the paragraph before them and start a new one after them.
bool IsBlock(std::string_view name) {
  // Headings, lists, list items, tables, <pre> and <blockquote> are not listed, because Walk names
  // them itself. An <hr> ends the paragraph and adds nothing of its own.
  static constexpr std::string_view kBlocks[] = {
      "p",      "div",     "address", "article",    "section", "main",    "figure",
      "figcaption", "center", "details", "summary", "fieldset", "legend", "hgroup",
      "dl",     "dt",      "dd",      "hr",         "caption", "body",    "html",
      "listing", "xmp",    "plaintext", "menu",     "dir",     "search"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

// Gives 1 to 6, or 0 for other names, which Walk uses as "not a heading".
int HeadingLevel(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
  return 0;
}

bool IsCell(std::string_view name) { return name == "td" || name == "th"; }

// The rows of a table, in order, without those of tables inside it.
void CollectRows(xmlNode* parent, std::vector<xmlNode*>& rows) {
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = Name(child);
    if (name == "tr") rows.push_back(child);
    // Row groups are entered but a row is not, so a table inside a cell is out of reach. Rows come
    // in source order, even if a <tfoot> stands before the body.
    if (name == "thead" || name == "tbody" || name == "tfoot") CollectRows(child, rows);
  }
}

// Absent, unreadable, zero and negative spans count as one column. The upper bound keeps one cell
// from stretching the column count without limit.
int ColumnSpan(const xmlNode* cell) {
  const std::optional<std::string> span = Attribute(cell, "colspan");
  const std::optional<int> value = span ? ParseInt(*span) : std::nullopt;
  return value ? std::clamp(*value, 1, 1000) : 1;
}

// The first element, in document order, that `matches`; the walk needs no stack.
template <typename Match>
xmlNode* FindElement(xmlNode* root, const Match& matches) {
  // The root itself is a candidate too. After a leaf the walk goes to the next sibling, or climbs
  // until an ancestor has one.
  xmlNode* node = root;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && matches(node)) return node;
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != root && node->next == nullptr) node = node->parent;
    // Being back at the root means that all below it was seen; the root's own siblings are outside
    // the search.
    if (node == nullptr || node == root) return nullptr;
    node = node->next;
  }
  return nullptr;
}

// The text of all text nodes below `root`, in document order; the walk needs no stack.
std::string TextContent(xmlNode* root) {
  std::string text;
  xmlNode* node = root->children;
  while (node != nullptr && node != root) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) text += reinterpret_cast<const char*>(node->content);
    }
    // Dropped elements are tested only below the root, so the text of a <title> can be read by
    // passing that element itself.
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr && !IsDropped(Name(node))) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    // Stops before the root's `next` is followed, which would add text from outside the element.
    if (node == root) break;
    node = node->next;
  }
  return text;
}

// "pre-line" is not among them: it keeps line breaks but folds spaces, which the reader's two
// modes do not offer.
bool KeepsWhitespace(std::string_view whiteSpace) {
  return whiteSpace == "pre" || whiteSpace == "pre-wrap" || whiteSpace == "break-spaces";
}

// The elements that the page's style sheets give white-space: pre (or pre-wrap), from rules
// whose selectors are all plain element names ("p, li, td { white-space: pre-wrap }"); other
// rules are not read.
std::vector<std::string> WhitespaceKeepingElements(xmlNode* root) {
  std::vector<std::string> names;
  for (xmlNode* node = root->children; node != nullptr; node = node->next) {
    // <style> sits in <head> or at the top of <body>; it is looked for there only.
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || Name(child) != "style") continue;
      std::string sheet;
      for (xmlNode* text = child->children; text != nullptr; text = text->next) {
        if (text->content != nullptr) sheet += reinterpret_cast<const char*>(text->content);
      }
      for (std::size_t comment = sheet.find("/*"); comment != std::string::npos;
           comment = sheet.find("/*", comment)) {
        const std::size_t end = sheet.find("*/", comment + 2);
        sheet.erase(comment, end == std::string::npos ? std::string::npos : end + 2 - comment);
      }
      std::string_view rest = sheet;
      while (!rest.empty()) {
        const std::size_t open = rest.find('{');
        const std::size_t close = rest.find('}');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
        const std::string_view selectors = rest.substr(0, open);
        const std::string_view body = rest.substr(open + 1, close - open - 1);
        rest.remove_prefix(close + 1);
        // Three states: nothing when the rule does not mention white-space and so leaves earlier
        // rules alone, true when it asks for whitespace to be kept, false when it takes that back.
        std::optional<bool> keep;
        for (const auto& [property, value] : ParseStyle(body)) {
          if (property == "white-space") keep = KeepsWhitespace(value);
        }
        if (!keep) continue;
        std::vector<std::string> selected;
        bool plain = true;
        for (std::string_view list = selectors; plain && !list.empty();) {
          const std::size_t comma = std::min(list.find(','), list.size());
          const std::string name = Lower(Trim(list.substr(0, comma)));
          list.remove_prefix(std::min(comma + 1, list.size()));
          // One selector that is not a bare name, such as "li.note", "ul li" or "*", turns the
          // whole rule away, the plain names in it included. Names are lowered to match those of
          // the parser.
          plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
          });
          selected.push_back(name);
        }
        if (!plain) continue;
        for (const std::string& name : selected) {
          // Removing the name first keeps it in the list at most once and lets the later rule win:
          // "p" with pre and then with normal ends up not listed.
          std::erase(names, name);
          if (*keep) names.push_back(name);
        }
      }
    }
  }
  return names;
}

bool IsElement(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && Name(node) == name;
}

bool HasId(const xmlNode* node, std::string_view id) {
  const std::optional<std::string> value = Attribute(node, "id");
  return value && *value == id;
}

// libxml2 writes what it finds wrong in a page (a byte that does not decode, say) to stderr
// unless told otherwise; the reader recovers and says nothing. Restores the handlers on leaving.
class QuietXmlErrors {
 public:
  // The handlers are state of the library, not of one parse, so the current ones are saved before
  // they are replaced. The object must live for the whole parse that it is to silence.
  QuietXmlErrors()
      : generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &IgnoreMessage);
    xmlSetStructuredErrorFunc(nullptr, &IgnoreError);
  }
  ~QuietXmlErrors() {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  // A copy would put the saved handlers back a second time, perhaps over handlers set in between.
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  static void IgnoreMessage(void*, const char*, ...) {}
  static void IgnoreError(void*, xmlErrorPtr) {}

  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

struct XmlDocFree {
  // The document owns its nodes, so each xmlNode pointer taken from it ends with this call.
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// What the elements around a node make of its text.
struct Context {
  CharFormat chars;
  // Whitespace is kept as written; inherited by the elements inside until a white-space style
  // changes it.
  bool pre = false;
  // Set once a target was accepted. A link inside it then adds no target of its own and its text
  // stays part of the outer link.
  bool inLink = false;
};

// One list being read: its kind, numbering and the number of its next item.
struct ListState {
  ListKind kind = ListKind::Bullet;
  ListNumbering numbering = ListNumbering::Decimal;
  // Kept apart from `next` because each item of the list stores the start, while `next` moves on.
  int start = 1;
  // Advanced by ListItem after each numbered item, and set anew by an item's value attribute.
  int next = 1;
};

// Walks the DOM once, building the paragraphs.
//
// Invariants: `current_` is the paragraph being filled (a table row while `inRow_`); it is
// open when `open_`, and then holds the format it started with. Whitespace outside <pre> is
// never stored at once: it is `pendingSpace_`, written before the next visible text of the
// same line. `lineHasContent_` says whether anything visible was written since the paragraph,
// the line or the cell began. Every run appended is non-empty and merged with the run before
// it when their formats are equal.
class HtmlReader {
 public:
  // Both arguments are held by reference and must outlive the reader. A reader serves one Read
  // into one result, as its line and list state is not reset for another.
  HtmlReader(const THtmlReadOptions& options, THtmlReadResult& result)
      : options_(options), result_(result) {
    document().fonts = {Font{"Arial", FontFamily::Swiss, 0, 0},
                        Font{"Courier New", FontFamily::Modern, 0, 1}};
  }

  void Read(xmlNode* root, std::vector<std::string> keepWhitespace) {
    keepWhitespace_ = std::move(keepWhitespace);
    Context context;
    context.chars.font = kTextFont;
    context.chars.sizeHalfPoints = kHtmlTextSizeHalfPoints;
    Walk(root, context, 0);
    // The last paragraph is stored only when something ends it, and text at the end of the page
    // may have nothing after it. SetListLabels looks at stored paragraphs, so it has to come
    // second.
    FinishParagraph();
    SetListLabels();
  }

 private:
  RichTextDocument& document() { return result_.Document; }

  // The children share one constant context, so what one of them sets for its own text does not
  // reach its siblings.
  void WalkChildren(xmlNode* node, const Context& context, int depth) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
      Walk(child, context, depth + 1);
  }

  // Sends a node to its handler. The tests come in a fixed order: text first, then elements that
  // are not shown, then the depth limit, and only then formatting and the handlers, so a hidden
  // element leaves no trace in the font or color tables.
  void Walk(xmlNode* node, const Context& outer, int depth) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) Text(reinterpret_cast<const char*>(node->content), outer);
      return;
    }
    if (node->type != XML_ELEMENT_NODE) return;
    const std::string_view name = Name(node);
    if (IsDropped(name) || IsHidden(node)) return;
    if (options_.MainTextOnly && IsNavigation(node)) return;
    // Bounds the recursion, and with it the use of the stack, on deeply nested pages. From here
    // down the text is still read, but flat, in the format reached so far, without the blocks,
    // links or pictures inside.
    if (depth >= kMaxHtmlDepth) {
      Text(TextContent(node), outer);
      return;
    }
    // A copy, so that whatever the element changes ends with it.
    Context context = outer;
    // The style sheet comes before the element's own style attribute, which can therefore overrule
    // it.
    if (SheetKeepsWhitespace(name)) context.pre = true;
    ApplyInlineFormat(node, name, context);

    if (name == "br") return LineBreak(context);
    if (name == "img") return Image(node, context);
    if (name == "a") return Link(node, context, depth);
    if (const int level = HeadingLevel(name)) return Heading(node, level, context, depth);
    if (name == "ul" || name == "ol") return List(node, name, context, depth);
    if (name == "li") return ListItem(node, context, depth);
    if (name == "table") return Table(node, context, depth);
    if (name == "pre" || name == "listing" || name == "xmp" || name == "plaintext") {
      context.chars.font = kCodeFont;
      context.pre = true;
    }
    // Table reads the rows of an outer table itself, so a row met here belongs to a table inside a
    // cell. It becomes a line of the cell and counts its cells from zero.
    if (inRow_ && name == "tr") {
      BreakBlock();
      nestedCells_ = 0;
    }
    // Writes a tab before the second and later cells of an inner row, if the line has text since
    // the last tab. Cells "a", empty and "c" give "a", one tab, "c". The counter moves for cells
    // only, because IsCell is tested first.
    if (inRow_ && IsCell(name) && nestedCells_++ > 0 && lineHasContent_) {
      pendingSpace_.reset();
      Visible("\t", context.chars);
      // After the tab the cell starts afresh: its leading spaces are dropped, and a <p> that opens
      // it does not break the line, since BreakBlock asks for a break only after content.
      lineHasContent_ = false;
    }
    const bool block = IsBlock(name) || name == "pre" || name == "blockquote";
    if (!block) return WalkChildren(node, context, depth);

    // The paragraph before must end first: the format changed below is for text to come, and text
    // without a break would go on in the open paragraph.
    BreakBlock();
    // The whole format is saved, not single fields, so nested blocks can change any of it: two
    // nested blockquotes indent by 1440 and return to 0.
    const ParagraphFormat saved = blockFormat_;
    if (name == "p") blockFormat_.spaceAfter = kParagraphSpaceAfter;
    if (name == "pre") blockFormat_.spaceAfter = kParagraphSpaceAfter;
    if (name == "blockquote" || name == "dd") blockFormat_.leftIndent += kQuoteIndent;
    if (name == "center") blockFormat_.alignment = Alignment::Centre;
    // Comes after the tag's own settings, so an align attribute or text-align on the element wins
    // over what <center> implies.
    ApplyBlockFormat(node);
    WalkChildren(node, context, depth);
    BreakBlock();
    blockFormat_ = saved;
  }

  // The hidden attribute and display:none hide an element and all it holds.
  static bool IsHidden(const xmlNode* node) {
    // The presence of the attribute decides; its value is not looked at.
    if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("hidden")) != nullptr) return true;
    const std::optional<std::string> style = Attribute(node, "style");
    if (!style) return false;
    for (const auto& [property, value] : ParseStyle(*style)) {
      if (property == "display" && value == "none") return true;
    }
    return false;
  }

  // A class counts when it is one word of the class list, an id only when it is equal as a whole.
  static bool IsNavigation(const xmlNode* node) {
    const std::optional<std::string> classes = Attribute(node, "class");
    const std::optional<std::string> id = Attribute(node, "id");
    for (std::string_view noise : kNavigationClasses) {
      if (classes && HasToken(*classes, noise)) return true;
      if (id && *id == noise) return true;
    }
    return false;
  }

  // The tag sets its format first and the style attribute is applied after it, so <b
  // style="font-weight: normal"> is not bold. Values that cannot be read leave what was inherited
  // in place.
  void ApplyInlineFormat(const xmlNode* node, std::string_view name, Context& context) {
    CharFormat& chars = context.chars;
    if (name == "b" || name == "strong" || name == "th") chars.bold = true;
    if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn")
      chars.italic = true;
    if (name == "u" || name == "ins") chars.underline = true;
    if (name == "s" || name == "strike" || name == "del") chars.strikeOut = true;
    if (name == "sub") chars.vertical = VerticalPosition::Subscript;
    if (name == "sup") chars.vertical = VerticalPosition::Superscript;
    if (name == "code" || name == "tt" || name == "kbd" || name == "samp") chars.font = kCodeFont;
    if (name == "font") {
      if (const std::optional<std::string> color = Attribute(node, "color")) {
        if (const std::optional<Color> value = ParseColor(*color)) chars.textColor = ColorIndex(*value);
      }
      if (const std::optional<std::string> face = Attribute(node, "face")) chars.font = FontIndex(*face);
    }
    const std::optional<std::string> style = Attribute(node, "style");
    if (!style) return;
    for (const auto& [property, value] : ParseStyle(*style)) {
      if (property == "color") {
        if (const std::optional<Color> color = ParseColor(value)) chars.textColor = ColorIndex(*color);
      } else if (property == "background-color") {
        if (const std::optional<Color> color = ParseColor(value)) chars.backColor = ColorIndex(*color);
      } else if (property == "font-weight") {
        // Words such as "bold" give no number, so each test below has a word part and a number
        // part. The border is 600: 700 is bold and 500 is not.
        const std::optional<int> weight = ParseInt(value);
        if (value == "bold" || value == "bolder" || (weight && *weight >= 600)) chars.bold = true;
        if (value == "normal" || value == "lighter" || (weight && *weight < 600)) chars.bold = false;
      } else if (property == "font-style") {
        chars.italic = value == "italic" || value == "oblique";
      } else if (property == "text-decoration" || property == "text-decoration-line") {
        // Sets both marks from one value, so "none" clears an underline and a strike-out that came
        // from an element outside.
        chars.underline = value.find("underline") != std::string::npos;
        chars.strikeOut = value.find("line-through") != std::string::npos;
      } else if (property == "vertical-align") {
        if (value == "super") chars.vertical = VerticalPosition::Superscript;
        if (value == "sub") chars.vertical = VerticalPosition::Subscript;
        if (value == "baseline") chars.vertical = VerticalPosition::Normal;
      } else if (property == "font-size") {
        // Points are doubled and rounded to half-points: 12pt is 24, and 11px is 8.25pt, which
        // gives 17. The result stays within 1 and 1638 points. Units that ParsePoints does not
        // know, such as em or %, keep the inherited size.
        if (const std::optional<double> points = ParsePoints(value))
          chars.sizeHalfPoints = static_cast<int>(std::clamp(std::lround(*points * 2), 2L, 3276L));
      } else if (property == "font-family") {
        chars.font = FontIndex(value);
      } else if (property == "white-space") {
        context.pre = KeepsWhitespace(value);
      }
    }
  }

  // Changes the shared block format, so the caller must have saved it and must restore it
  // afterwards. text-align in the style wins over the align attribute, and an unknown value leaves
  // the inherited alignment.
  void ApplyBlockFormat(const xmlNode* node) {
    std::optional<std::string> align = Attribute(node, "align");
    if (const std::optional<std::string> style = Attribute(node, "style")) {
      for (const auto& [property, value] : ParseStyle(*style)) {
        if (property == "text-align") align = value;
      }
    }
    if (!align) return;
    const std::string value = Lower(*align);
    if (value == "left") blockFormat_.alignment = Alignment::Left;
    if (value == "center") blockFormat_.alignment = Alignment::Centre;
    if (value == "right") blockFormat_.alignment = Alignment::Right;
    if (value == "justify") blockFormat_.alignment = Alignment::Justified;
  }

  // The first family of a font-family list; generic families map to the usual Windows fonts.
  int FontIndex(std::string_view families) {
    std::string_view first = families.substr(0, std::min(families.find(','), families.size()));
    first = Trim(first);
    // Quotes are removed only as a matching pair around the name, so "'Open Sans', serif" gives
    // Open Sans.
    if (first.size() >= 2 && (first.front() == '\'' || first.front() == '"') &&
        first.back() == first.front()) {
      first = Trim(first.substr(1, first.size() - 2));
    }
    const std::string lower = Lower(first);
    if (lower.empty()) return kTextFont;
    if (lower == "monospace" || lower == "courier new" || lower == "courier") return kCodeFont;
    if (lower == "sans-serif" || lower == "arial") return kTextFont;
    Font font{std::string(first), FontFamily::Nil, 0, 0};
    if (lower == "serif") font = Font{"Times New Roman", FontFamily::Roman, 0, 0};
    // A font name is one line of at most 31 bytes (as Windows keeps them), without the
    // characters the font table of RTF cannot hold.
    font.name.erase(std::remove_if(font.name.begin(), font.name.end(),
                                   [](char c) { return c == ';' || c == '{' || c == '}' || c == '\\'; }),
                    font.name.end());
    // Runs after the removal above, which can leave doubled spaces or spaces at the ends.
    font.name = Collapse(font.name);
    if (font.name.size() > kMaxFontName) {
      // Cuts at a character border. If byte 31 is a continuation byte, the cut would split its
      // character, so `end` steps back to the lead byte and leaves it out: a two-byte character at
      // 30 and 31 gives a name of 30 bytes.
      std::size_t end = kMaxFontName;
      while (end > 0 && (static_cast<unsigned char>(font.name[end]) & 0xC0) == 0x80) --end;
      font.name = std::string(Trim(std::string_view(font.name).substr(0, end)));
    }
    if (font.name.empty()) return kTextFont;
    std::vector<Font>& fonts = document().fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      // Compared without regard to ASCII case, so "Verdana" and "verdana" share one entry, spelled
      // as it was first seen.
      if (Lower(fonts[i].name) == Lower(font.name)) return static_cast<int>(i);
    }
    fonts.push_back(std::move(font));
    return static_cast<int>(fonts.size() - 1);
  }

  // Gives a position counted from 1: the first color is 1 and 0 is never returned. A known color
  // is reused, so the table holds no duplicates of its own making.
  int ColorIndex(const Color& color) {
    std::vector<Color>& colors = document().colors;
    const auto found = std::find(colors.begin(), colors.end(), color);
    if (found != colors.end()) return static_cast<int>(found - colors.begin()) + 1;
    colors.push_back(color);
    return static_cast<int>(colors.size());
  }

  // ---- Elements

  void Heading(xmlNode* node, int level, Context& context, int depth) {
    BreakBlock();
    const ParagraphFormat saved = blockFormat_;
    // `level` must be 1 to 6, as HeadingLevel gives it; it indexes both heading tables.
    blockFormat_.spaceBefore = kHeadingSpaceBefore[level - 1];
    blockFormat_.spaceAfter = kHeadingSpaceAfter;
    ApplyBlockFormat(node);
    // Walk has already applied the heading's own style to this context, so bold and size are set
    // over it here; styles on elements inside the heading still take effect afterwards.
    context.chars.bold = true;
    context.chars.sizeHalfPoints = kHeadingSizesHalfPoints[level - 1];
    WalkChildren(node, context, depth);
    BreakBlock();
    blockFormat_ = saved;
  }

  void Link(xmlNode* node, Context& context, int depth) {
    // Without an accepted target the content is read all the same, as plain text.
    if (const std::optional<std::string> href = Attribute(node, "href"); href && !context.inLink) {
      if (std::optional<std::string> target = LinkTarget(*href)) {
        context.chars.link = std::move(*target);
        context.inLink = true;
      }
    }
    WalkChildren(node, context, depth);
  }

  // Turns an href into the target to store, or nothing when the text should stay without a link:
  // for an empty href, one within the page, the schemes below, or when ResolveLink declines.
  std::optional<std::string> LinkTarget(std::string_view href) const {
    href = Trim(href);
    if (href.empty() || href.front() == '#') return std::nullopt;
    // Twelve characters are enough, as the longest scheme tested, "javascript:", has eleven.
    const std::string lower = Lower(href.substr(0, 12));
    for (std::string_view scheme : {"javascript:", "vbscript:", "data:"}) {
      if (lower.starts_with(scheme)) return std::nullopt;
    }
    std::optional<std::string> target =
        options_.ResolveLink ? options_.ResolveLink(href) : std::optional<std::string>(href);
    if (target) {
      // A link target is one line of text.
      *target = CleanText(*target);
      std::replace_if(target->begin(), target->end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    }
    // Tested once more because the resolver or the cleaning may leave an empty target, although
    // the href was not empty.
    if (target && target->empty()) return std::nullopt;
    return target;
  }

  void Image(const xmlNode* node, const Context& context) {
    // Trim returns a view into a temporary string, so the copy has to be made in this same
    // expression.
    const std::string src(Trim(Attribute(node, "src").value_or("")));
    const std::string alt = Collapse(Attribute(node, "alt").value_or(""));
    // The alternative text stands in for a picture that cannot be loaded. When that is empty as
    // well, Visible is not reached and no paragraph is opened.
    if (src.empty() || !options_.LoadPicture) return Text(alt, context);
    THtmlPicture loaded = options_.LoadPicture(src);
    // Each check runs only while no error is set, so the warning names the first problem, and one
    // reported by the loader is kept.
    if (loaded.Error.empty() && loaded.Kind != PictureKind::Png && loaded.Kind != PictureKind::Jpeg)
      loaded.Error = "not a PNG or JPEG picture";
    if (loaded.Error.empty() && loaded.Bytes.empty()) loaded.Error = "no picture data";
    // A positive size is needed below, where the picture's width and height are divisors.
    if (loaded.Error.empty() && (loaded.WidthPixels <= 0 || loaded.HeightPixels <= 0))
      loaded.Error = "no picture size";
    if (!loaded.Error.empty()) {
      result_.Warnings.push_back("picture " + src + ": " + loaded.Error);
      return Text(alt, context);
    }
    Picture picture;
    picture.kind = loaded.Kind;
    picture.width = std::min(loaded.WidthPixels, kMaxValue);
    picture.height = std::min(loaded.HeightPixels, kMaxValue);
    // The size to show: the width and height attributes (pixels) or style (points, pixels);
    // one of them alone keeps the picture's proportions.
    std::optional<double> shownWidth = PixelSize(Attribute(node, "width").value_or(""));
    std::optional<double> shownHeight = PixelSize(Attribute(node, "height").value_or(""));
    if (const std::optional<std::string> style = Attribute(node, "style")) {
      for (const auto& [property, value] : ParseStyle(*style)) {
        const std::optional<double> points = ParsePoints(value);
        // ParsePoints gives points and this code counts in pixels, so the value is turned back:
        // 72pt is 96 pixels. Being read after the attributes, the style wins.
        if (property == "width" && points && *points > 0) shownWidth = *points * 4 / 3;
        if (property == "height" && points && *points > 0) shownHeight = *points * 4 / 3;
      }
    }
    // Scales by the picture's own proportions: a 200 by 100 picture with a width of 50 is shown 25
    // high. At most one of these two lines changes anything, since both sizes are set after the
    // first.
    if (shownWidth && !shownHeight) shownHeight = *shownWidth * picture.height / picture.width;
    if (shownHeight && !shownWidth) shownWidth = *shownHeight * picture.width / picture.height;
    // 96 pixels become 1440 twips. The clamp comes before the cast, since a double out of range
    // must not be cast to int, and at least one twip remains.
    const auto twips = [](double pixels) {
      return static_cast<int>(std::clamp(std::round(pixels * kTwipsPerPixel), 1.0, double{kMaxValue}));
    };
    const double width = shownWidth.value_or(picture.width);
    const double height = shownHeight.value_or(picture.height);
    picture.goalWidth = twips(width);
    picture.goalHeight = twips(height);
    picture.data.assign(loaded.Bytes.begin(), loaded.Bytes.end());
    document().pictures.push_back(std::move(picture));
    CharFormat format = context.chars;
    // Taken after the push, so the number counts from 1; 0 in a run's format means text, which is
    // what Append and TrimLineBreak test for.
    format.picture = static_cast<int>(document().pictures.size());
    Visible(kObjectCharacterUtf8, format);
  }

  void List(xmlNode* node, std::string_view name, const Context& context, int depth) {
    BreakBlock();
    ListState list;
    if (name == "ol") {
      list.kind = ListKind::Numbered;
      if (const std::optional<std::string> type = Attribute(node, "type")) {
        // A type that is not known falls back to decimal, so an <ol> is numbered in any case.
        list.numbering = NumberingOfType(Trim(*type)).value_or(ListNumbering::Decimal);
      }
      if (const std::optional<std::string> start = Attribute(node, "start")) {
        list.start = std::clamp(ParseInt(*start).value_or(1), -kMaxValue, kMaxValue);
      }
    }
    if (const std::optional<std::string> style = Attribute(node, "style")) {
      for (const auto& [property, value] : ParseStyle(*style)) {
        if (property != "list-style-type" && property != "list-style") continue;
        // A numbering style makes even a <ul> numbered, while other values, such as "disc" or
        // "none", leave kind and numbering as they were.
        if (const std::optional<ListNumbering> numbering = NumberingOfType(value)) {
          list.kind = ListKind::Numbered;
          list.numbering = *numbering;
        }
      }
    }
    // Set after the start attribute was read, so that the first item gets the start number.
    list.next = list.start;
    lists_.push_back(list);
    WalkChildren(node, context, depth);
    lists_.pop_back();
    BreakBlock();
  }

  void ListItem(xmlNode* node, const Context& context, int depth) {
    BreakBlock();
    // An item outside any list is a bullet of its own.
    const bool ownList = lists_.empty();
    if (ownList) lists_.push_back(ListState{});
    // A reference into `lists_`, good only until the children are walked: a nested list grows the
    // vector and may move its elements.
    ListState& list = lists_.back();
    const int level = std::min(static_cast<int>(lists_.size()) - 1, kMaxListLevel);
    const ParagraphFormat saved = blockFormat_;
    ParagraphFormat item = blockFormat_;
    // The room is taken off before the step is added, so the indent ends at kMaxValue at most,
    // however deep the lists go.
    item.leftIndent = std::min(blockFormat_.leftIndent, kMaxValue - kListIndent) + kListIndent;
    // A negative first line puts the label to the left of the text, by as much as the item was
    // indented.
    item.firstIndent = -kListIndent;
    item.spaceBefore = 0;
    item.spaceAfter = 0;
    item.list = list.kind;
    item.listLevel = level;
    item.numbering = list.numbering;
    item.listStart = list.start;
    if (list.kind == ListKind::Numbered) {
      if (const std::optional<std::string> value = Attribute(node, "value")) {
        // Counting goes on from a given value: items "1.", then one with value 5, then a plain one
        // read "1.", "5.", "6.".
        if (const std::optional<int> number = ParseInt(*value))
          list.next = std::clamp(*number, -kMaxValue, kMaxValue);
      }
      item.listLabel = ListNumberText(list.numbering, list.next) + ".";
      if (const std::optional<std::string> label = Attribute(node, "data-label"))
        item.listLabel = *label;
      // Moves to the next number but stays at kMaxValue once there, so the addition cannot
      // overflow.
      list.next = std::min(list.next, kMaxValue - 1) + 1;
    }
    // The item's first paragraph carries its bullet or number; the others are indented text.
    blockFormat_.leftIndent = item.leftIndent;
    blockFormat_.spaceBefore = 0;
    blockFormat_.spaceAfter = 0;
    if (inRow_) {
      // Inside a table cell the item is a line of its own, its label written out.
      const std::string label = item.list == ListKind::Numbered ? item.listLabel : "\u2022";
      Visible(label + " ", context.chars);
      // The label does not count as content, so a <p> that opens the item stays on the label's
      // line and leading spaces are dropped.
      lineHasContent_ = false;
    } else {
      // Waits for the first text: Open takes it for one paragraph and clears it, and later
      // paragraphs of the item use the plain indented format.
      pendingItem_ = std::move(item);
    }
    WalkChildren(node, context, depth);
    BreakBlock();
    // An item without text has left its format unused; kept, it would give its bullet to the next
    // paragraph after the list.
    pendingItem_.reset();
    blockFormat_ = saved;
    if (ownList) lists_.pop_back();
  }

  void Table(xmlNode* node, const Context& context, int depth) {
    if (inRow_) {
      // A table in a cell: its rows become lines, its cells are separated by tabs.
      BreakBlock();
      // A table inside this one, in one of its cells, counts its own cells. The saved number lets
      // the row around it go on with its tabs.
      const int savedCells = nestedCells_;
      WalkChildren(node, context, depth);
      nestedCells_ = savedCells;
      BreakBlock();
      return;
    }
    BreakBlock();
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      // Captions are read first, as paragraphs above the table, wherever they stand among its
      // children.
      if (IsElement(child, "caption")) Walk(child, context, depth + 1);
    }
    // Row overwrites `current_`, so no paragraph may be left open at this point.
    FinishParagraph();
    std::vector<xmlNode*> rows;
    CollectRows(node, rows);
    int columns = 1;
    for (xmlNode* row : rows) {
      int count = 0;
      for (xmlNode* cell = row->children; cell != nullptr; cell = cell->next) {
        if (cell->type == XML_ELEMENT_NODE && IsCell(Name(cell))) count += ColumnSpan(cell);
      }
      columns = std::max(columns, count);
    }
    // The widest row sets the number of columns: with three, each is 3120 wide. The count starts
    // at 1, so a table without cells does not divide by zero.
    const int columnWidth = std::max(kTableWidth / columns, kMinColumnWidth);
    for (xmlNode* row : rows) Row(row, context, depth + 1, columnWidth);
  }

  // Builds one paragraph for the row, with one edge for each cell and one separator between
  // neighbors. Cells do not pass through Walk, so their sheet rules, inline format and hidden
  // state are handled here.
  void Row(xmlNode* node, const Context& context, int depth, int columnWidth) {
    std::vector<xmlNode*> cells;
    for (xmlNode* cell = node->children; cell != nullptr; cell = cell->next) {
      if (cell->type == XML_ELEMENT_NODE && IsCell(Name(cell))) cells.push_back(cell);
    }
    // A row without cells would have no edges, so it leaves no paragraph.
    if (cells.empty()) return;
    TableRow row;
    row.left = blockFormat_.leftIndent;
    row.gap = kCellGap;
    row.borders = true;
    // 64 bits wide, so that a wide column times a large span cannot overflow before the edge is
    // limited.
    int64_t edge = row.left;
    current_ = Paragraph{};
    current_.format.tableRow = row;
    open_ = true;
    inRow_ = true;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Edges add up from the left: with columns of 3120 and no indent, a cell spanning two and
      // then a single one end at 6240 and 9360.
      edge = std::min<int64_t>(edge + int64_t{columnWidth} * ColumnSpan(cells[i]), kMaxValue);
      current_.format.tableRow->cellEdges.push_back(static_cast<int>(edge));
      Context cellContext = context;
      // Written with Append, not Visible, so it does not wait for text: an empty cell still gets
      // its separator and the cells after it keep their places.
      if (i > 0) Append(std::string(1, kCellSeparator), cellContext.chars);
      StartLine();
      nestedCells_ = 0;
      // Skipped only after the edge and separator are in place, so a hidden cell stays as an empty
      // one and the row keeps its shape.
      if (IsDropped(Name(cells[i])) || IsHidden(cells[i])) continue;
      if (SheetKeepsWhitespace(Name(cells[i]))) cellContext.pre = true;
      ApplyInlineFormat(cells[i], Name(cells[i]), cellContext);
      WalkChildren(cells[i], cellContext, depth);
      // Has to run before the next separator is added, while the line break is still the last
      // character.
      TrimLineBreak();
    }
    inRow_ = false;
    // Works on the finished row, because the format of a separator depends on text that comes
    // after it.
    FormatSeparators(current_);
    document().paragraphs.push_back(std::move(current_));
    current_ = Paragraph{};
    open_ = false;
    StartLine();
  }

  // Cell separators take the format RTF gives them: that of the text or picture after them,
  // and at the end of the row the format of the last cell without its link.
  static void FormatSeparators(Paragraph& row) {
    std::vector<Run> runs;
    std::string separators;
    CharFormat last;
    const auto append = [&runs](std::string text, const CharFormat& format) {
      if (!runs.empty() && runs.back().format == format && format.picture == 0)
        runs.back().text += text;
      else
        runs.push_back(Run{std::move(text), format});
    };
    for (Run& run : row.runs) {
      // A run may hold separators and text together, since Append merges equal formats, so each
      // run is cut at the separators.
      std::string_view rest = run.text;
      while (!rest.empty()) {
        if (rest.front() == kCellSeparator) {
          separators += kCellSeparator;
          last = run.format;
          rest.remove_prefix(1);
          continue;
        }
        const std::size_t end = std::min(rest.find(kCellSeparator), rest.size());
        if (!separators.empty()) {
          CharFormat format = run.format;
          // The format may be that of a picture. With its number left in, the separators would
          // count as a picture run too.
          format.picture = 0;
          // The exchange leaves `separators` empty for certain, which a plain move does not
          // promise. A separator before italic "b" becomes one italic run with it, while before a
          // picture it stays a text run of its own.
          append(std::exchange(separators, {}), format);
        }
        append(std::string(rest.substr(0, end)), run.format);
        rest.remove_prefix(end);
      }
    }
    if (!separators.empty()) {
      last.link.clear();
      append(std::move(separators), last);
    }
    row.runs = std::move(runs);
  }

  // ---- Text

  void Text(std::string_view raw, const Context& context) {
    const std::string text = CleanText(raw);
    if (context.pre) return PreText(text, context);
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (IsHtmlSpace(text[pos])) {
        // The first space of a run decides the format, even across elements: in "a <b> b</b>" the
        // space is not bold. At the start of a line nothing is noted, so leading spaces vanish.
        if (lineHasContent_ && !pendingSpace_) pendingSpace_ = context.chars;
        ++pos;
        continue;
      }
      std::size_t end = pos;
      while (end < text.size() && !IsHtmlSpace(text[end])) ++end;
      // Text goes out word by word; Append joins words and spaces of equal format, so "one  two"
      // still ends as the single run "one two".
      Visible(std::string_view(text).substr(pos, end - pos), context.chars);
      pos = end;
    }
  }

  // Spaces and tabs are kept, line feeds break the line; the line feed that follows <pre>
  // at once is not part of its text, as in browsers.
  void PreText(std::string_view text, const Context& context) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '\r' || c == '\n') {
        // A carriage return and line feed together make one line break.
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
        ++pos;
        // Drops a line feed only as the very first thing of the block: "\nx\ny" gives "x", a break
        // and "y".
        if (!preStarted_) {
          preStarted_ = true;
          continue;
        }
        LineBreak(context);
        continue;
      }
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      // The whole line goes out at once with its spaces, so none of it passes through the pending
      // space.
      Visible(text.substr(pos, end - pos), context.chars);
      preStarted_ = true;
      pos = end;
    }
  }

  void LineBreak(const Context& context) {
    // A <br> opens a paragraph even when no text came before it.
    Open();
    pendingSpace_.reset();
    // A block ended earlier and its break is still owed. It is written first, so the <br> adds a
    // line instead of taking the place of that break.
    if (pendingBreak_) {
      pendingBreak_ = false;
      Append(std::string(1, kLineBreak), context.chars);
    }
    Append(std::string(1, kLineBreak), context.chars);
    lineHasContent_ = false;
    preStarted_ = true;
  }

  void Visible(std::string_view text, const CharFormat& format) {
    // Returns before Open, so empty text neither starts a paragraph nor uses up the format of a
    // waiting list item.
    if (text.empty()) return;
    Open();
    if (pendingBreak_) {
      // The line break before a picture is text of the picture's format.
      CharFormat breakFormat = format;
      breakFormat.picture = 0;
      Append(std::string(1, kLineBreak), breakFormat);
      pendingBreak_ = false;
    } else if (pendingSpace_ && lineHasContent_) {
      // Written in the format noted when the space was met, not in that of the word after it.
      Append(" ", *pendingSpace_);
    }
    pendingSpace_.reset();
    Append(text, format);
    lineHasContent_ = true;
  }

  void Append(std::string_view text, const CharFormat& format) {
    std::vector<Run>& runs = current_.runs;
    // Only text is merged, so each picture keeps a run of its own.
    if (!runs.empty() && runs.back().format == format && format.picture == 0)
      runs.back().text += text;
    else
      runs.push_back(Run{std::string(text), format});
  }

  // Starts a paragraph at the first content, not at the tag, so empty elements produce none.
  // During a row `open_` is already set, and all text goes to the row.
  void Open() {
    if (open_) return;
    open_ = true;
    current_ = Paragraph{};
    current_.format = pendingItem_ ? *pendingItem_ : blockFormat_;
    pendingItem_.reset();
    StartLine();
  }

  void StartLine() {
    pendingSpace_.reset();
    pendingBreak_ = false;
    lineHasContent_ = false;
    preStarted_ = false;
  }

  // Ends the paragraph; inside a table cell the next block starts a new line of the cell.
  void BreakBlock() {
    if (inRow_) {
      pendingSpace_.reset();
      // Only noted, not written. The </p> and <p> between two blocks both come here, yet one break
      // results, and none if the cell ends.
      if (lineHasContent_) pendingBreak_ = true;
      lineHasContent_ = false;
      preStarted_ = false;
      return;
    }
    FinishParagraph();
  }

  // A line break at the end of a paragraph or cell shows no empty line: it is dropped.
  void TrimLineBreak() {
    std::vector<Run>& runs = current_.runs;
    if (runs.empty() || runs.back().text.empty() || runs.back().text.back() != kLineBreak) return;
    if (runs.back().format.picture != 0) return;
    runs.back().text.pop_back();
    // An empty run must not stay behind, as the paragraph's runs are kept non-empty.
    if (runs.back().text.empty()) runs.pop_back();
  }

  void FinishParagraph() {
    // Row stores its paragraph itself, so nothing is finished while one is being filled.
    if (!open_ || inRow_) return;
    TrimLineBreak();
    // Paragraphs left without runs are not stored: a lone <br> is trimmed away to nothing, while
    // two of them leave one break and so a paragraph.
    if (!current_.runs.empty()) document().paragraphs.push_back(std::move(current_));
    current_ = Paragraph{};
    open_ = false;
    StartLine();
  }

  // A numbered item keeps its own label only where the list labels would give another one.
  void SetListLabels() {
    // Labels are matched to paragraphs by position, so all paragraphs must be stored first. The
    // texts must agree fully, including the "." that ListItem adds.
    const std::vector<std::string> computed = ListLabels(document());
    for (std::size_t i = 0; i < computed.size(); ++i) {
      std::string& label = document().paragraphs[i].format.listLabel;
      if (label == computed[i]) label.clear();
    }
  }

  bool SheetKeepsWhitespace(std::string_view name) const {
    return std::find(keepWhitespace_.begin(), keepWhitespace_.end(), name) != keepWhitespace_.end();
  }

  const THtmlReadOptions& options_;
  THtmlReadResult& result_;
  Paragraph current_;
  bool open_ = false;
  bool inRow_ = false;
  int nestedCells_ = 0;  // cells of the current row of a table inside a cell
  bool lineHasContent_ = false;
  bool pendingBreak_ = false;  // inside a cell: a block ended, the next text starts a line
  bool preStarted_ = false;    // a line feed of <pre> text was seen or text was written
  std::optional<CharFormat> pendingSpace_;
  ParagraphFormat blockFormat_;                 // of paragraphs started now
  std::optional<ParagraphFormat> pendingItem_;  // of a list item's first paragraph
  std::vector<ListState> lists_;
  std::vector<std::string> keepWhitespace_;  // elements the style sheets give white-space: pre
};

// Looks for the main part by the strongest sign first. Each search covers the whole page, so a
// <main> near the end wins over an earlier element with an id or role. Nothing found means a null
// pointer, and the caller falls back to the body.
xmlNode* MainText(xmlNode* root) {
  if (xmlNode* main = FindElement(root, [](const xmlNode* n) { return Name(n) == "main"; }))
    return main;
  if (xmlNode* main = FindElement(root, [](const xmlNode* n) {
        const std::optional<std::string> role = Attribute(n, "role");
        return role && Lower(Trim(*role)) == "main";
      })) {
    return main;
  }
  for (std::string_view id : {"mw-content-text", "content"}) {
    if (xmlNode* main = FindElement(root, [id](const xmlNode* n) { return HasId(n, id); }))
      return main;
  }
  if (xmlNode* main = FindElement(root, [](const xmlNode* n) { return Name(n) == "article"; }))
    return main;
  return nullptr;
}

// A <title> that is blank after collapsing counts as none, and the first <h1> is used. The result
// is empty when the page has neither.
std::string Title(xmlNode* root) {
  if (xmlNode* title = FindElement(root, [](const xmlNode* n) { return Name(n) == "title"; })) {
    std::string text = Collapse(CleanText(TextContent(title)));
    if (!text.empty()) return text;
  }
  if (xmlNode* heading = FindElement(root, [](const xmlNode* n) { return Name(n) == "h1"; }))
    return Collapse(CleanText(TextContent(heading)));
  return {};
}

// The first <h1> of the whole page, which may lie outside the part that is read as the main text;
// unlike Title it does not look at <title>.
std::string Heading(xmlNode* root) {
  if (xmlNode* heading = FindElement(root, [](const xmlNode* n) { return Name(n) == "h1"; }))
    return Collapse(CleanText(TextContent(heading)));
  return {};
}

std::string Generator(xmlNode* root) {
  xmlNode* meta = FindElement(root, [](const xmlNode* n) {
    if (Name(n) != "meta") return false;
    const std::optional<std::string> name = Attribute(n, "name");
    return name && Lower(Trim(*name)) == "generator";
  });
  if (meta == nullptr) return {};
  // Copied into a string at once, because the view from Trim points into a temporary.
  return std::string(Trim(Attribute(meta, "content").value_or(std::string())));
}

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDocPtr ParseHtml(std::string_view bytes, const char* encoding) {
  // Lives until the return value is built, so the whole parse runs under the silent handlers.
  const QuietXmlErrors quiet;
  return XmlDocPtr(htmlReadMemory(
      bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
}

// `bytes` in the character set `name` as UTF-8, bytes that do not decode as U+FFFD; nothing
// when ICU does not know the set. Latin-1 and ASCII are read as windows-1252, as browsers do.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string name) {
  const std::string lower = Lower(name);
  if (lower == "iso-8859-1" || lower == "latin1" || lower == "iso8859-1" || lower == "us-ascii" ||
      lower == "ascii") {
    name = "windows-1252";
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status),
                                                                      &ucnv_close);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  // One unit for each byte and one for the terminator. Should a set need more, ICU reports an
  // overflow and the function returns nothing.
  std::u16string wide(bytes.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  wide.resize(static_cast<std::size_t>(length));
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
      // unit is skipped, since it is used up.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(text, unit);
  }
  return text;
}

}  // namespace

// Throws THtmlReadError for input that is blank, holds NUL bytes, is too large or yields no
// element. Problems with single pictures are warnings in the result and do not stop the reading.
THtmlReadResult ReadHtml(std::string_view bytes, const THtmlReadOptions& options) {
  if (Trim(bytes).empty()) throw THtmlReadError("the page is empty");
  if (bytes.find('\0') != std::string_view::npos)
    throw THtmlReadError("the page holds binary data (NUL bytes), not HTML");
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw THtmlReadError("the page is too large");
  // libxml2 finds the character set (a byte order mark, <meta charset>, UTF-8 otherwise), but
  // stops reading at the first byte that does not decode in a declared one; such pages are
  // decoded through ICU and read again as UTF-8.
  XmlDocPtr doc = ParseHtml(bytes, nullptr);
  if (doc && doc->encoding != nullptr) {
    const std::string encoding = reinterpret_cast<const char*>(doc->encoding);
    if (Lower(encoding) != "utf-8" && Lower(encoding) != "utf8") {
      // When ICU does not know the set, the first parse is kept with whatever it could read.
      if (const std::optional<std::string> text = ToUtf8(bytes, encoding)) doc = ParseHtml(*text, "UTF-8");
    }
  }
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) throw THtmlReadError("the page holds no HTML element");
  THtmlReadResult result;
  result.Title = Title(root);
  xmlNode* text = options.MainTextOnly ? MainText(root) : nullptr;
  // Without a main part, or when the whole page is wanted, the body is read, and failing that the
  // root element.
  if (text == nullptr) text = FindElement(root, [](const xmlNode* n) { return Name(n) == "body"; });
  if (text == nullptr) text = root;
  // Taken from the root, not from the part being read, because the style sheets stand in the head;
  // the sections use the same list.
  const std::vector<std::string> keepWhitespace = WhitespaceKeepingElements(root);
  HtmlReader(options, result).Read(text, keepWhitespace);
  result.Heading = Heading(root);
  result.Generator = Generator(root);
  for (const std::string& name : options.SectionClasses) {
    xmlNode* section = FindElement(root, [&name](const xmlNode* n) {
      const std::optional<std::string> classes = Attribute(n, "class");
      return classes && HasToken(*classes, name);
    });
    if (section == nullptr) continue;
    // A section gets a result of its own, since font, color and picture numbers refer to the
    // tables of one document.
    THtmlReadResult part;
    HtmlReader(options, part).Read(section, keepWhitespace);
    // Moves the document out and nothing else; the warnings of `part` are still needed below.
    result.Sections.emplace(name, std::move(part.Document));
    // The main text holds the section too: its warnings are there already.
    for (std::string& warning : part.Warnings) {
      if (std::find(result.Warnings.begin(), result.Warnings.end(), warning) == result.Warnings.end())
        result.Warnings.push_back(std::move(warning));
    }
  }
  return result;
}

}  // namespace platform::richtext
