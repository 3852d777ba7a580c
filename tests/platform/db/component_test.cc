/*
 * Checks who owns a component, when it is freed and which siblings are told about it. The test
 * component writes its notifications and its own destruction into a log passed by reference, and
 * each test compares that log with the expected order. The log is declared before the owner, so it
 * is still alive when the owner's destructor frees the remaining components.
 */
#include "platform/db/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/database_error.h"

namespace platform {
namespace {

// Records its name in a shared log when destroyed, and every notification it hears.
class TLoggedComponent : public TComponent {
 public:
  TLoggedComponent(std::vector<std::string>& log, std::string name) : log_(log) { SetName(name); }
  // Name() still works here because the base part is destroyed after this body.
  ~TLoggedComponent() override { log_.push_back("free " + Name()); }
  bool refuseInsert = false;

 protected:
  void Notification(TComponent& component, TOperation operation) override {
    log_.push_back(Name() + (operation == opInsert ? " heard insert " : " heard remove ") +
                   component.Name());
    // The entry is logged before the throw, so a refused insert still shows up in the log.
    if (refuseInsert && operation == opInsert) throw EDatabaseError("refused");
    TComponent::Notification(component, operation);
  }

 private:
  std::vector<std::string>& log_;
};

TEST(ComponentTest, OwnerFreesItsComponentsLastCreatedFirst) {
  std::vector<std::string> log;
  {
    TComponent owner;
    auto& a = owner.CreateComponent<TLoggedComponent>(log, "A");
    a.CreateComponent<TLoggedComponent>(log, "A1");
    owner.CreateComponent<TLoggedComponent>(log, "B");
    owner.CreateComponent<TLoggedComponent>(log, "C");
    log.clear();
  }
  // A logs before A1 because A's destructor body runs before its base class frees the components A
  // owns.
  EXPECT_EQ(log, (std::vector<std::string>{"free C", "free B", "free A", "free A1"}));
}

TEST(ComponentTest, RemoveComponentHandsOwnershipBack) {
  std::vector<std::string> log;
  TComponent owner;
  auto& b = owner.CreateComponent<TLoggedComponent>(log, "B");
  // The returned pointer is now the sole owner, so b stays valid until taken is reset.
  std::unique_ptr<TComponent> taken = owner.RemoveComponent(b);
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(taken->Owner(), nullptr);
  log.clear();
  taken.reset();
  EXPECT_EQ(log, std::vector<std::string>{"free B"});
}

TEST(ComponentTest, FindComponentIgnoresCase) {
  std::vector<std::string> log;
  TComponent owner;
  auto& table = owner.CreateComponent<TLoggedComponent>(log, "TopicTable");
  EXPECT_EQ(owner.FindComponent("topictable"), &table);
  EXPECT_EQ(owner.FindComponent("Other"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(ComponentTest, SiblingsHearInsertsAndARefusalFreesTheNewComponent) {
  std::vector<std::string> log;
  TComponent owner;
  auto& a = owner.CreateComponent<TLoggedComponent>(log, "A");
  owner.CreateComponent<TLoggedComponent>(log, "B");
  // A was alone when it was created, so its own insertion left no entry, and B does not hear about
  // itself.
  EXPECT_EQ(log, std::vector<std::string>{"A heard insert B"});

  log.clear();
  a.refuseInsert = true;
  EXPECT_THROW(owner.CreateComponent<TLoggedComponent>(log, "C"), EDatabaseError);
  EXPECT_EQ(owner.ComponentCount(), 2);
  // A refuses first, so B never hears the insert. Both still hear the removal, which comes before
  // C is freed.
  EXPECT_EQ(log, (std::vector<std::string>{"A heard insert C", "A heard remove C",
                                           "B heard remove C", "free C"}));
}

}  // namespace
}  // namespace platform
