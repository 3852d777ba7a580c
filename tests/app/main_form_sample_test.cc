// The main window over the sample knowledge base of the build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/topic_link.h"
#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::IsEmpty;

// Runs the main window over a private copy of the sample knowledge base, so the original files are
// not touched. It compares the number of tree nodes with the number of records, then walks the
// tree until a tutorial offers a topic link and follows it.
int CountNodes(const std::vector<platform::TreeNode>& nodes) {
  int count = 0;
  for (const platform::TreeNode& node : nodes) count += 1 + CountNodes(node.children);
  return count;
}

class SampleTest : public MainFormTest {
 protected:
  void SetUp() override {
    const std::filesystem::path kb = std::filesystem::path(tarntest::BuildDir()) / "samples/kb";
    // Skipping in SetUp also keeps the test body from running.
    if (!std::filesystem::exists(kb / "Teknar-E.DAT")) GTEST_SKIP() << "no sample knowledge base";
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      // copy_file throws when a source file is missing, so an incomplete sample fails instead of
      // being skipped.
      std::filesystem::copy_file(kb / (std::string("Teknar-E") + extension),
                                 DataDir() + "Teknar-E" + extension);
    }
    Start();
  }
};

TEST_F(SampleTest, ShowsTheWholeTreeAndFollowsTheTutorialsLinks) {
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // Each record must appear in the tree, including any whose parent is missing.
  EXPECT_EQ(CountNodes(W().topicTree.Nodes()), Form().TopicTable().RecordCount());
  EXPECT_GT(CountNodes(W().topicTree.Nodes()), 1);
  ClickTopic(*CurrentID());
  // Visit topics until one whose tutorial links to another topic.
  std::function<bool(const std::vector<platform::TreeNode>&)> follow =
      [&](const std::vector<platform::TreeNode>& nodes) {
        for (const platform::TreeNode& node : nodes) {
          ClickTopic(node.key);
          EXPECT_THAT(MessageTexts(), IsEmpty()) << "topic " << node.key;
          EXPECT_NE(ShownText(W().tutorView), "") << "topic " << node.key;
          for (const std::string& link : W().tutorView.Links()) {
            if (!IsTopicLink(link)) continue;
            W().tutorView.ClickLink(link);
            // The expected topic comes from the application's own parser, so this checks the move
            // and not the parsing.
            EXPECT_EQ(CurrentID(), TopicLinkTarget(link));
            EXPECT_EQ(W().topicTree.Selected(), TopicLinkTarget(link));
            // Returning at once also avoids going on through the links of a tutorial that is no
            // longer shown.
            return true;
          }
          // The lambda calls itself through the captured std::function; a true result ends the
          // walk on every level above.
          if (follow(node.children)) return true;
        }
        return false;
      };
  EXPECT_TRUE(follow(W().topicTree.Nodes()));
  EXPECT_THAT(MessageTexts(), IsEmpty());
}

}  // namespace
}  // namespace tarvalo::testing
