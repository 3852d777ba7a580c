// Shared helpers of the application tests: topic tables written through the table cursor, a
// topic read back, RTF and archive texts, and a fixture that runs the headless main window
// on a data directory in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_main_window.h"
#include "tests/support/test_support.h"

namespace tarvalo::testing {

struct TTopicData {
  int id = 0;
  int parent = 0;
  int sequence = 0;
  std::string topic;
  std::optional<int> status = 1;
  std::optional<std::string> content;
  std::optional<std::string> example;
  std::optional<std::string> notes;
  std::optional<std::string> code;
  std::optional<double> modified;  // a TDateTime
};

// A topic with a title made from its ID.
TTopicData Topic(int id, int parent, int sequence);

// Creates the topic table `fileName` in `directory` (ending in "/") with the application's
// definition, and appends the topics in order.
void WriteTopics(const std::string& directory, const std::vector<TTopicData>& topics,
                 const std::string& fileName = "Teknar-E.DAT");
// Appends the topics to an existing topic table.
void AppendTopics(const std::string& directory, const std::string& fileName,
                  const std::vector<TTopicData>& topics);
// A table with the ten topic fields but a primary index on Topic, so that an ID may occur
// twice; the topics are appended in order.
void WriteImportTable(const std::string& directory, const std::string& fileName,
                      const std::vector<TTopicData>& topics);

// Creates an empty topic table (data file path `dataFile`) enciphered with the password.
void CreateEncipheredTopicTable(const std::string& dataFile, const std::string& password);

// The stored topic with that ID, none when there is none.
std::optional<TTopicData> ReadTopic(const std::string& directory, int id,
                                    const std::string& fileName = "Teknar-E.DAT");
// The IDs in the table's primary order.
std::vector<int> ReadTopicIDs(const std::string& directory,
                              const std::string& fileName = "Teknar-E.DAT");

// An RTF document with one paragraph, in Courier New 10 points.
std::string Rtf(const std::string& text);
// The content archive of `text`.
std::string Archive(const std::string& text);

// The view's text without the end of its last paragraph ("" for an empty view).
std::string ShownText(const platform::RichTextView& view);

// The tree view's nodes as text: "1(2 3(4)) 5".
std::string Shape(const std::vector<platform::TreeNode>& nodes);

class MainFormTest : public ::testing::Test {
 protected:
  std::string DataDir() const { return dir_.path() + "/"; }
  std::string SettingsDir() const { return dir_.File("config"); }
  // Starts a new window (closing the one running).
  THeadlessMainWindow& Start();
  void Stop() { window_.reset(); }
  THeadlessMainWindow& W() { return *window_; }
  TMainForm& Form() { return window_->Form(); }

  // The user clicks the topic's node in the tree (expanding the tree first).
  void ClickTopic(int id);
  // The current topic's ID; none when the topic table is closed or empty.
  std::optional<int> CurrentID();
  std::vector<std::string> MessageTexts() const;
  std::vector<int> HistoryEntries() const;

  tarntest::TempDir dir_;
  std::unique_ptr<THeadlessMainWindow> window_;
};

}  // namespace tarvalo::testing
