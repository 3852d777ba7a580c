// The topic tree an import makes, planned before any page is read: every topic with its ID,
// parent, place among its siblings and the page whose text it shows, and the map from pages to
// topics that turns links between pages into topic links.
//
// A book gives the book's title as the top topic (showing the book's own page), the chapter
// tree below it in the book's order, then every other page a chapter or keyword links to,
// under the topic whose page is its nearest parent by path ("a/b/c.html" under "a/b.html",
// else "a.html"), pages without one under a "More pages" topic at the end. A folder gives a
// topic per folder (its "index.html" or "README.md" as the folder's text) with its files and
// subfolders as children, in natural name order. A folder of HTML pages whose "index.html" is
// a contents page (contents_page.h: nested lists of links, every link to a page of the folder)
// gives the list's tree instead, in its order, each page once: a list of one item makes that
// item's page the top topic, else the folder topic shows the index with the list's items as
// its first children; the folder's pages the list leaves out follow, as the folder gives them.
//
// Invariants of a plan:
//   - Topics[i].ID == i + 1, parents come before their children (IDs in tree order), and the
//     first topic is the only one whose Parent is 0;
//   - siblings have Sequence 1, 2, ... in their order;
//   - every page is shown by one topic at most, and PageTopics maps it to that topic.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/import/devhelp_book.h"

namespace tarvalo {

inline constexpr const char* kMorePagesTitle = "More pages";

enum class TPageFormat { Html, Markdown };

struct TPlannedTopic {
  int32_t ID = 0;
  int32_t Parent = 0;
  int32_t Sequence = 0;
  std::string Title;             // empty: the page's own title, else its file name
  std::filesystem::path Page;    // empty: the topic shows no page
  std::filesystem::path Folder;  // of a folder topic; its time is the topic's when it has no page
  int32_t SamePageAs = 0;        // a chapter whose page another topic shows already: that topic
};

struct TImportPlan {
  std::filesystem::path Root;  // pages and pictures are read only below it
  TPageFormat Format = TPageFormat::Html;
  std::vector<TPlannedTopic> Topics;
  std::unordered_map<std::string, int32_t> PageTopics;  // normal path of a page or folder -> ID
  std::vector<std::string> Warnings;  // of the source, before any page is read

  // The topic showing `page` (a normal absolute path), or 0.
  int32_t TopicOf(const std::filesystem::path& page) const;
};

TImportPlan PlanBookImport(const TDevhelpBook& book);

// Raises EImportError when `folder` is no folder or cannot be read.
TImportPlan PlanFolderImport(const std::filesystem::path& folder, TPageFormat format);

// Orders names as people do: runs of digits by their value ("page2" before "page10"), letters
// without regard to case.
std::strong_ordering NaturalCompare(std::string_view a, std::string_view b);

}  // namespace tarvalo
