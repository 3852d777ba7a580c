/*
 * Converts rich text to CommonMark by building a cmark node tree and rendering it, and writes an
 * export set as linked Markdown pages with an index. TMarkdownWriter sorts paragraphs into tables,
 * lists, code, headings and plain text. Tables and code go in as custom blocks whose text is
 * already finished, while the rest is left to cmark to escape. TopicText prepares the links before
 * conversion, and pictures are saved to disk during it.
 */
#include "app/export/markdown_export.h"

#include <cmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "app/export/export_files.h"
#include "app/export/export_links.h"

namespace tarvalo {

namespace rt = platform::richtext;
namespace fs = std::filesystem;

namespace {

// Freeing a node also frees its children, so only the root of a tree, or a node not yet attached,
// may be held by a TNode.
struct TNodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using TNode = std::unique_ptr<cmark_node, TNodeFree>;

TNode NewNode(cmark_node_type type) {
  TNode node(cmark_node_new(type));
  if (!node) throw std::bad_alloc();
  return node;
}

// Appends `child` to `parent`, which owns it from then on; returns the child.
cmark_node* Append(cmark_node* parent, TNode child) {
  // Ownership is given up only after cmark has accepted the node; if it refuses, `child` still
  // frees it during the throw.
  cmark_node* raw = child.get();
  if (cmark_node_append_child(parent, raw) == 0) {
    throw std::logic_error("cmark refused a node where the writer put it");
  }
  child.release();
  return raw;
}

cmark_node* AppendText(cmark_node* parent, cmark_node_type type, const std::string& text) {
  TNode node = NewNode(type);
  cmark_node_set_literal(node.get(), text.c_str());
  return Append(parent, std::move(node));
}

// cmark returns a buffer from malloc, hence std::free. Width 0 turns line wrapping off, so long
// paragraphs stay on one line.
std::string Render(cmark_node* root) {
  std::unique_ptr<char, decltype(&std::free)> text(
      cmark_render_commonmark(root, CMARK_OPT_DEFAULT, 0), &std::free);
  return text ? std::string(text.get()) : std::string();
}

// The name is a fallback for fonts whose pitch and family do not tell: "Courier New" and "DejaVu
// Sans Mono" both match in lower case.
bool IsFixedWidth(const rt::Font& font) {
  if (font.pitch == 1 || font.family == rt::FontFamily::Modern) return true;
  std::string name = font.name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("courier") != std::string::npos || name.find("mono") != std::string::npos ||
         name.find("consolas") != std::string::npos;
}

bool HasText(const rt::Run& run) {
  return run.format.picture == 0 && run.text.find_first_not_of(" \t\v") != std::string::npos;
}

// Walks the paragraphs by index. WriteTable, WriteList and WriteCode each take the index of their
// first paragraph and return that of the first one they did not use. The document and options are
// held by reference and must outlive the writer.
class TMarkdownWriter {
 public:
  TMarkdownWriter(const rt::RichTextDocument& document, const TMarkdownOptions& options)
      : document_(document), options_(options) {
    // Computed once up front, since HeadingLevel compares each candidate paragraph with it.
    bodySize_ = BodySize();
  }

  std::string Write() {
    TNode root = NewNode(CMARK_NODE_DOCUMENT);
    const std::vector<rt::Paragraph>& paragraphs = document_.paragraphs;
    for (std::size_t i = 0; i < paragraphs.size();) {
      const rt::Paragraph& paragraph = paragraphs[i];
      // The order of the tests decides mixed cases: a list item in a fixed-width font stays a list
      // item, and a table row is never taken for code. Each branch uses up at least one paragraph,
      // so the loop ends.
      if (paragraph.format.tableRow) {
        i = WriteTable(root.get(), i);
      } else if (paragraph.format.list != rt::ListKind::None) {
        i = WriteList(root.get(), i);
      } else if (IsCode(paragraph)) {
        i = WriteCode(root.get(), i);
      } else {
        WriteParagraph(root.get(), paragraph);
        ++i;
      }
    }
    return Render(root.get());
  }

 private:
  // A font index outside the font table counts as not fixed-width.
  bool Monospace(const rt::CharFormat& format) const {
    return format.font >= 0 && static_cast<std::size_t>(format.font) < document_.fonts.size() &&
           IsFixedWidth(document_.fonts[static_cast<std::size_t>(format.font)]);
  }

  // The size most of the text has.
  int BodySize() const {
    // Sizes are weighted by bytes of text, not by runs: 400 bytes at size 20 and 60 at size 28
    // give 20. On a tie the smaller size wins, because the map is in ascending order and only a
    // larger count replaces the best. Without text the default size stays.
    std::map<int, std::size_t> sizes;
    for (const rt::Paragraph& paragraph : document_.paragraphs) {
      for (const rt::Run& run : paragraph.runs) sizes[run.format.sizeHalfPoints] += run.text.size();
    }
    int best = rt::kDefaultSizeHalfPoints;
    std::size_t most = 0;
    for (const auto& [size, count] : sizes) {
      if (count > most) best = size, most = count;
    }
    return best;
  }

  // True when there is some text and all of it is fixed-width. Blank runs are ignored whatever
  // their font, and a paragraph with no text at all is not code.
  bool IsCode(const rt::Paragraph& paragraph) const {
    bool any = false;
    for (const rt::Run& run : paragraph.runs) {
      if (run.format.picture != 0) return false;
      if (!HasText(run)) continue;
      if (!Monospace(run.format)) return false;
      any = true;
    }
    return any;
  }

  // The heading level of a paragraph all in bold type above the body size: 2 for type at
  // least half again as large, else 3; 0 for no heading.
  int HeadingLevel(const rt::Paragraph& paragraph) const {
    int size = 0;
    for (const rt::Run& run : paragraph.runs) {
      if (run.format.picture != 0) return 0;
      if (!HasText(run)) continue;
      // One run with text that is not bold, or not above the body size, rules the heading out.
      if (!run.format.bold || run.format.sizeHalfPoints <= bodySize_) return 0;
      size = std::max(size, run.format.sizeHalfPoints);
    }
    if (size == 0) return 0;
    // The comparison avoids fractions: with a body size of 20, size 30 gives 60 >= 60 and level 2,
    // while size 28 gives 56 and level 3.
    return size * 2 >= bodySize_ * 3 ? 2 : 3;
  }

  void WriteParagraph(cmark_node* parent, const rt::Paragraph& paragraph) {
    // Empty paragraphs are dropped, as the rendered blocks are separated by blank lines anyway.
    if (std::none_of(paragraph.runs.begin(), paragraph.runs.end(),
                     [](const rt::Run& run) { return HasText(run) || run.format.picture != 0; })) {
      return;
    }
    const int level = HeadingLevel(paragraph);
    TNode block = NewNode(level > 0 ? CMARK_NODE_HEADING : CMARK_NODE_PARAGRAPH);
    if (level > 0) cmark_node_set_heading_level(block.get(), level);
    // A heading leaves out bold and italic, since bold type is what made it a heading; links and
    // code are kept.
    WriteInlines(block.get(), paragraph.runs, level > 0);
    Append(parent, std::move(block));
  }

  // The runs as inlines; runs of one link share a link node.
  void WriteInlines(cmark_node* parent, const std::vector<rt::Run>& runs, bool plain) {
    for (std::size_t i = 0; i < runs.size();) {
      const std::string& link = runs[i].format.link;
      // Finds the end of the stretch with the same link. Runs without a link form such a stretch
      // too and go straight into the parent.
      std::size_t end = i;
      while (end < runs.size() && runs[end].format.link == link) ++end;
      cmark_node* into = parent;
      if (!link.empty()) {
        // Without a callback the link is used as it stands. If the callback returns nothing, no
        // link node is made and the runs appear as plain text.
        if (const std::optional<std::string> target =
                options_.linkTarget ? options_.linkTarget(link) : std::optional<std::string>(link)) {
          TNode node = NewNode(CMARK_NODE_LINK);
          cmark_node_set_url(node.get(), target->c_str());
          into = Append(parent, std::move(node));
        }
      }
      for (; i < end; ++i) WriteRun(into, runs[i], plain);
    }
  }

  void WriteRun(cmark_node* parent, const rt::Run& run, bool plain) {
    if (const rt::Picture* picture = document_.PictureAt(run.format.picture)) {
      // Pictures that cannot be shown on the web, or for which no source can be asked, are left
      // out, and the run's text with them.
      if (!IsWebPicture(*picture) || !options_.pictureSource) return;
      TNode node = NewNode(CMARK_NODE_IMAGE);
      // The callback may do more than name the picture: the one from TopicText also writes the
      // file, so it is called once for each image node.
      cmark_node_set_url(node.get(), options_.pictureSource(*picture, run.format.picture).c_str());
      Append(parent, std::move(node));
      return;
    }
    cmark_node* into = parent;
    // Blank runs are not wrapped, because markers around mere blanks are not read as emphasis in
    // CommonMark. A run that is both bold and italic becomes an emphasis node inside a strong one.
    if (!plain && run.format.bold && HasText(run)) into = Append(into, NewNode(CMARK_NODE_STRONG));
    if (!plain && run.format.italic && HasText(run)) into = Append(into, NewNode(CMARK_NODE_EMPH));
    const bool code = Monospace(run.format) && HasText(run);
    std::string_view rest = run.text;
    for (;;) {
      // Without a further line break, find gives npos and the minimum takes the whole rest, which
      // ends the loop below. "a", a break and "b" thus become text, a line break node and text.
      const std::size_t end = std::min(rest.find(rt::kLineBreak), rest.size());
      std::string piece(rest.substr(0, end));
      // Separators left in a run are dropped here; in table rows, Cells has already split the text
      // at them.
      std::erase(piece, rt::kCellSeparator);
      if (!piece.empty()) AppendText(into, code ? CMARK_NODE_CODE : CMARK_NODE_TEXT, piece);
      if (end == rest.size()) break;
      Append(into, NewNode(CMARK_NODE_LINEBREAK));
      rest.remove_prefix(end + 1);
    }
  }

  static bool IsPlainParagraph(const rt::Paragraph& paragraph) {
    return !paragraph.format.tableRow && paragraph.format.list == rt::ListKind::None;
  }

  // Blank table rows and list items do not count, so they end a code block instead of becoming
  // empty lines in it.
  bool IsBlank(const rt::Paragraph& paragraph) const {
    return IsPlainParagraph(paragraph) &&
           std::none_of(paragraph.runs.begin(), paragraph.runs.end(),
                        [](const rt::Run& run) { return HasText(run) || run.format.picture != 0; });
  }

  // Lines of code, with the blank lines between them, as one fenced block; the fence is
  // longer than any run of backticks inside.
  std::size_t WriteCode(cmark_node* parent, std::size_t i) {
    const std::vector<rt::Paragraph>& paragraphs = document_.paragraphs;
    std::string code;
    std::string blanks;
    for (; i < paragraphs.size(); ++i) {
      const rt::Paragraph& paragraph = paragraphs[i];
      if (IsBlank(paragraph)) {
        // Blank lines are held back until another line of code follows, so those after the last
        // line stay out of the block. They are still passed over, which loses nothing, as blank
        // paragraphs write no output.
        blanks += "\n";
        continue;
      }
      if (!IsPlainParagraph(paragraph) || !IsCode(paragraph)) break;
      std::string line;
      for (const rt::Run& run : paragraph.runs) line += run.text;
      std::replace(line.begin(), line.end(), rt::kLineBreak, '\n');
      code += blanks + line + "\n";
      blanks.clear();
    }
    std::size_t longest = 0;
    for (std::size_t at = 0, run = 0; at < code.size(); ++at) {
      // Counts backticks in a row and starts again at any other character.
      run = code[at] == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    // Code whose longest stretch is three backticks gets a fence of four; with two or fewer the
    // fence has the usual three.
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    TNode block = NewNode(CMARK_NODE_CUSTOM_BLOCK);
    // A custom block's text is written without escaping, as code needs. `code` ends with a
    // newline, so the closing fence stands on its own line.
    cmark_node_set_on_enter(block.get(), (fence + "\n" + code + fence).c_str());
    cmark_node_set_on_exit(block.get(), "");
    Append(parent, std::move(block));
    return i;
  }

  // Consecutive list items; a deeper level is a list inside the last item of the level above.
  std::size_t WriteList(cmark_node* parent, std::size_t i) {
    // One entry per list still open, outermost first. The pointers do not own anything; the nodes
    // belong to the tree under the document root.
    struct TOpenList {
      cmark_node* list;
      int level;
      cmark_node* lastItem;
    };
    std::vector<TOpenList> open;
    const auto openList = [&](cmark_node* into, const rt::ParagraphFormat& format) {
      TNode list = NewNode(CMARK_NODE_LIST);
      const bool ordered = format.list == rt::ListKind::Numbered;
      cmark_node_set_list_type(list.get(), ordered ? CMARK_ORDERED_LIST : CMARK_BULLET_LIST);
      if (ordered) {
        // A negative start is raised to 0, since CommonMark has no negative list numbers.
        cmark_node_set_list_start(list.get(), std::max(format.listStart, 0));
        cmark_node_set_list_delim(list.get(), CMARK_PERIOD_DELIM);
      }
      cmark_node_set_list_tight(list.get(), 1);
      open.push_back({Append(into, std::move(list)), format.listLevel, nullptr});
    };
    for (; i < document_.paragraphs.size(); ++i) {
      const rt::Paragraph& paragraph = document_.paragraphs[i];
      const rt::ParagraphFormat& format = paragraph.format;
      if (format.tableRow || format.list == rt::ListKind::None) break;
      const cmark_list_type type =
          format.list == rt::ListKind::Numbered ? CMARK_ORDERED_LIST : CMARK_BULLET_LIST;
      while (!open.empty() && open.back().level > format.listLevel) open.pop_back();
      if (open.empty()) {
        // Reached for the first item, and also when an item is shallower than all open lists,
        // which starts a new list beside the earlier one.
        openList(parent, format);
      } else if (open.back().level < format.listLevel && open.back().lastItem != nullptr) {
        // Levels 0, 1, 1, 0 give an outer item holding a list of two, then a second outer item. A
        // jump from level 0 to 2 opens only one list.
        openList(open.back().lastItem, format);
      } else if (cmark_node_get_list_type(open.back().list) != type) {
        // A change between bullets and numbers on the same level needs a new list, placed in the
        // same parent as the one it replaces.
        cmark_node* into = cmark_node_parent(open.back().list);
        open.pop_back();
        openList(into, format);
      }
      cmark_node* item = Append(open.back().list, NewNode(CMARK_NODE_ITEM));
      cmark_node* text = Append(item, NewNode(CMARK_NODE_PARAGRAPH));
      WriteInlines(text, paragraph.runs, false);
      // Remembered so that a deeper paragraph after this one can put its list inside this item.
      open.back().lastItem = item;
    }
    return i;
  }

  // One cell's text as CommonMark on one line, "|" escaped for the pipe table.
  std::string CellText(const std::vector<rt::Run>& runs) {
    // The cell is rendered as a small document of its own, so bold, links and code inside it come
    // out as they do elsewhere.
    TNode root = NewNode(CMARK_NODE_DOCUMENT);
    cmark_node* paragraph = Append(root.get(), NewNode(CMARK_NODE_PARAGRAPH));
    WriteInlines(paragraph, runs, false);
    std::string text = Render(root.get());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string out;
    for (char c : text) {
      if (c == '\n') {
        // A table row must stay on one line, so line breaks within the cell turn into blanks.
        out += ' ';
      } else if (c == '|') {
        out += "\\|";
      } else {
        out += c;
      }
    }
    return out;
  }

  // Only separators divide cells, not the borders of runs, so a cell can hold several runs with
  // their own formats. "A", separator, "B", separator gives three cells, the last one empty.
  static std::vector<std::vector<rt::Run>> Cells(const rt::Paragraph& paragraph) {
    std::vector<std::vector<rt::Run>> cells(1);
    for (const rt::Run& run : paragraph.runs) {
      std::string_view rest = run.text;
      for (;;) {
        const std::size_t end = std::min(rest.find(rt::kCellSeparator), rest.size());
        if (end > 0) cells.back().push_back(rt::Run{std::string(rest.substr(0, end)), run.format});
        if (end == rest.size()) break;
        cells.emplace_back();
        rest.remove_prefix(end + 1);
      }
    }
    return cells;
  }

  std::size_t WriteTable(cmark_node* parent, std::size_t i) {
    std::vector<std::vector<std::string>> rows;
    std::size_t columns = 1;
    for (; i < document_.paragraphs.size() && document_.paragraphs[i].format.tableRow; ++i) {
      std::vector<std::string> row;
      for (const std::vector<rt::Run>& cell : Cells(document_.paragraphs[i])) {
        row.push_back(CellText(cell));
      }
      // The widest row sets the number of columns; shorter rows are filled with empty cells below.
      columns = std::max(columns, row.size());
      rows.push_back(std::move(row));
    }
    std::string table;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      rows[r].resize(columns);
      table += "|";
      for (const std::string& cell : rows[r]) table += " " + cell + " |";
      table += "\n";
      // Pipe tables need a header and a delimiter line under it, so the first row always serves as
      // the header.
      if (r == 0) {
        table += "|";
        for (std::size_t c = 0; c < columns; ++c) table += " --- |";
        table += "\n";
      }
    }
    TNode block = NewNode(CMARK_NODE_CUSTOM_BLOCK);
    cmark_node_set_on_enter(block.get(), table.c_str());
    cmark_node_set_on_exit(block.get(), "");
    Append(parent, std::move(block));
    return i;
  }

  const rt::RichTextDocument& document_;
  const TMarkdownOptions& options_;
  int bodySize_ = rt::kDefaultSizeHalfPoints;
};

// Rendering through cmark escapes characters with a meaning in Markdown, so a title with asterisks
// does not turn into emphasis.
std::string Heading(int level, const std::string& text) {
  TNode root = NewNode(CMARK_NODE_DOCUMENT);
  TNode heading = NewNode(CMARK_NODE_HEADING);
  cmark_node_set_heading_level(heading.get(), level);
  AppendText(heading.get(), CMARK_NODE_TEXT, text);
  Append(root.get(), std::move(heading));
  return Render(root.get());
}

// Works on its own copy of the document, as marking and rewriting change it. The marking has to
// come first, since the rewriting looks only at marked runs.
std::string TopicText(const TExportSet& set, const fs::path& folder, rt::RichTextDocument document,
                      int id, const char* field) {
  MarkDetectedLinks(document);
  RewriteTopicLinks(document, set, [](int target) { return TopicPageName(target, "md"); });
  TMarkdownOptions options;
  options.linkTarget = [](std::string_view link) -> std::optional<std::string> {
    // Rewritten topic links are bare page names, which WebLinkTarget would refuse for lack of a
    // scheme.
    if (link.starts_with("topic-")) return std::string(link);
    return WebLinkTarget(link);
  };
  // The folder is captured by reference, which holds because `options` is used only within this
  // call.
  options.pictureSource = [&folder, id, field](const rt::Picture& picture, int index) {
    const std::string name = PictureFileName(id, field, index, picture);
    fs::create_directories(folder / "images");
    WriteWholeFile(folder / name, picture.data);
    return name;
  };
  return WriteMarkdown(document, options);
}

std::string TopicPage(const TExportSet& set, const fs::path& folder, const TExportTopic& topic) {
  std::string page = Heading(1, topic.title);
  const std::string tutorial = TopicText(set, folder, topic.tutorial, topic.id, "tutorial");
  // The extra newline makes the blank line between the heading and the text; an empty tutorial
  // adds nothing.
  if (!tutorial.empty()) page += "\n" + tutorial;
  if (!IsEmptyDocument(topic.example)) {
    page += "\n" + Heading(2, "Example") + "\n" +
            TopicText(set, folder, topic.example, topic.id, "example");
  }
  if (topic.notes && !IsEmptyDocument(*topic.notes)) {
    page += "\n" + Heading(2, "Notes") + "\n" +
            TopicText(set, folder, *topic.notes, topic.id, "notes");
  }
  return page;
}

// The tree as nested bullet lists of links.
std::string IndexPage(const TExportSet& set) {
  TNode root = NewNode(CMARK_NODE_DOCUMENT);
  TNode heading = NewNode(CMARK_NODE_HEADING);
  cmark_node_set_heading_level(heading.get(), 1);
  AppendText(heading.get(), CMARK_NODE_TEXT, set.topics.front().title);
  Append(root.get(), std::move(heading));
  std::vector<cmark_node*> items;  // the item of each depth above the current topic
  cmark_node* list = nullptr;
  std::vector<cmark_node*> lists;  // the list of each depth
  for (const TExportTopic& topic : set.topics) {
    const std::size_t depth = static_cast<std::size_t>(topic.depth);
    // Drops the lists deeper than this topic. For depths 0, 1, 2, 1 the fourth topic cuts three
    // lists to two and the items to one, so it joins the existing list at depth 1.
    lists.resize(std::min(lists.size(), depth + 1));
    items.resize(std::min(items.size(), depth));
    if (lists.size() <= depth) {
      // The parent's item is already there because topics come in tree order, each parent before
      // its children.
      cmark_node* into = depth == 0 ? root.get() : items[depth - 1];
      TNode node = NewNode(CMARK_NODE_LIST);
      cmark_node_set_list_type(node.get(), CMARK_BULLET_LIST);
      cmark_node_set_list_tight(node.get(), 1);
      lists.push_back(Append(into, std::move(node)));
    }
    list = lists[depth];
    cmark_node* item = Append(list, NewNode(CMARK_NODE_ITEM));
    cmark_node* paragraph = Append(item, NewNode(CMARK_NODE_PARAGRAPH));
    TNode link = NewNode(CMARK_NODE_LINK);
    cmark_node_set_url(link.get(), TopicPageName(topic.id, "md").c_str());
    AppendText(link.get(), CMARK_NODE_TEXT, topic.title);
    Append(paragraph, std::move(link));
    // `items` now has depth + 1 entries, so a child coming next finds its parent at the end.
    items.push_back(item);
  }
  return Render(root.get());
}

}  // namespace

std::string WriteMarkdown(const rt::RichTextDocument& document, const TMarkdownOptions& options) {
  return TMarkdownWriter(document, options).Write();
}

void WriteMarkdownExport(const TExportSet& set, const fs::path& folder) {
  for (const TExportTopic& topic : set.topics) {
    // Building the page also writes the topic's pictures, so `folder` must already exist and be
    // writable.
    WriteWholeFile(folder / TopicPageName(topic.id, "md"), TopicPage(set, folder, topic));
  }
  WriteWholeFile(folder / "index.md", IndexPage(set));
}

}  // namespace tarvalo
