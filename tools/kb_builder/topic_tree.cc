/*
 * Turns a knowledge folder tree into a flat list of topics and checks the links between them.
 * ReadTopicTree starts a depth-first walk at each top-level folder; every step reads one topic,
 * claims its id in a map shared by the whole walk, appends the topic and then descends into its
 * subfolders. The first fault ends the walk with an exception, so no partial list is returned.
 * CheckTopicLinks works on the finished list, since a link may lead to a topic read later.
 */
#include "tools/kb_builder/topic_tree.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tools/kb_builder/knowledge_error.h"
#include "tools/kb_builder/topic_links.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

// A path whose type cannot be determined counts as no file, because the error code is dropped and
// the call returns false.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The subfolders of `folder` in name order.
std::vector<fs::path> SubFolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw EKnowledgeSourceError(folder, "cannot be listed: " + error.message());
  for (const fs::directory_entry& entry : entries) {
    std::error_code typeError;
    if (entry.is_directory(typeError)) folders.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the topic order repeatable. Names
  // compare as text, so "10" comes before "2".
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The one file of `folder` named `stem` with one of the two extensions.
fs::path OneOf(const fs::path& folder, const std::string& stem) {
  fs::path rtf = folder / (stem + ".rtf");
  fs::path txt = folder / (stem + ".txt");
  bool haveRtf = IsFile(rtf);
  bool haveTxt = IsFile(txt);
  if (haveRtf && haveTxt) {
    throw EKnowledgeSourceError(folder, "both " + stem + ".rtf and " + stem + ".txt");
  }
  if (!haveRtf && !haveTxt) {
    throw EKnowledgeSourceError(folder, "no " + stem + ".rtf or " + stem + ".txt");
  }
  return haveRtf ? rtf : txt;
}

fs::file_time_type ChangeTime(const fs::path& file) {
  std::error_code error;
  fs::file_time_type time = fs::last_write_time(file, error);
  if (error) throw EKnowledgeSourceError(file, "no modification time: " + error.message());
  return time;
}

TTopicSource ReadTopic(const fs::path& folder, int32_t parent) {
  fs::path iniFile = folder / "topic.ini";
  if (!IsFile(iniFile)) throw EKnowledgeSourceError(iniFile, "missing");
  TTopicSource topic;
  topic.Folder = folder;
  topic.Ini = ParseTopicIni(ReadFileBytes(iniFile), iniFile);
  topic.Parent = parent;
  topic.Tutorial = ReadTopicText(OneOf(folder, "tutorial"), kProseStyle);
  topic.Example = ReadTopicText(OneOf(folder, "example"), kCodeStyle);
  fs::path notes = folder / "notes.txt";
  if (IsFile(notes)) topic.Notes = ReadTopicText(notes, kProseStyle);
  // Notes are optional, so their time is added separately below, only when the file was there.
  topic.NewestChange = std::max({ChangeTime(iniFile), ChangeTime(topic.Tutorial.File),
                                 ChangeTime(topic.Example.File)});
  if (topic.Notes) topic.NewestChange = std::max(topic.NewestChange, ChangeTime(notes));
  return topic;
}

// Reads the topic in `folder` and, after it, its subtree; `owners` maps each id read so far
// to its topic.ini.
void ReadSubtree(const fs::path& folder, int32_t parent, std::map<int32_t, fs::path>& owners,
                 std::vector<TTopicSource>& topics) {
  TTopicSource topic = ReadTopic(folder, parent);
  fs::path iniFile = folder / "topic.ini";
  // emplace leaves an existing entry alone, so on a duplicate id `owner` still points to the
  // topic.ini that claimed it first, which the message names.
  auto [owner, added] = owners.emplace(topic.Ini.ID, iniFile);
  if (!added) {
    throw EKnowledgeSourceError(iniFile, "id " + std::to_string(topic.Ini.ID) +
                                             " is already the id of " + owner->second.string());
  }
  // Copied before the move below, as the children need it as their parent id.
  int32_t id = topic.Ini.ID;
  topics.push_back(std::move(topic));
  for (const fs::path& child : SubFolders(folder)) ReadSubtree(child, id, owners, topics);
}

}  // namespace

std::vector<TTopicSource> ReadTopicTree(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) throw EKnowledgeSourceError(root, "not a folder");
  std::map<int32_t, fs::path> owners;
  std::vector<TTopicSource> topics;
  // The root itself is not read as a topic; its direct subfolders get parent 0.
  for (const fs::path& folder : SubFolders(root)) ReadSubtree(folder, 0, owners, topics);
  return topics;
}

void CheckTopicLinks(const std::vector<TTopicSource>& topics) {
  // All ids are gathered before any link is checked, so links forward and in circles pass.
  std::set<int32_t> ids;
  for (const TTopicSource& topic : topics) ids.insert(topic.Ini.ID);
  for (const TTopicSource& topic : topics) {
    for (const std::string& link : FindTopicLinks(topic.Tutorial.Document)) {
      std::optional<int32_t> target = LinkedTopicID(link);
      if (!target || !ids.contains(*target)) {
        throw EKnowledgeSourceError(topic.Tutorial.File, "link " + link + " names no topic");
      }
    }
  }
}

}  // namespace tarvalo
