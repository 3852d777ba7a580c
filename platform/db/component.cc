/*
 * Keeps a list of owned components and sends each insertion and removal down the tree.
 * InsertComponent and RemoveComponent change the list and owner_ first and call Notification
 * afterwards, so listeners see the new state. The destructor frees what is left without notifying.
 */
#include "platform/db/component.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool SameText(std::string_view a, std::string_view b) {
  // Passing both ends makes texts of different length unequal; the casts matter because tolower is
  // undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

TComponent::~TComponent() {
  destroying_ = true;
  // Last created first: a later component may refer to an earlier one, never the reverse.
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
    // Already off the list and now without an owner, the dying component cannot reach this
    // half-destroyed one through Owner().
    last->owner_ = nullptr;
    last.reset();
  }
}

void TComponent::SetName(std::string_view name) { name_ = name; }

TComponent& TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  TComponent& inserted = *component;
  inserted.owner_ = this;
  components_.push_back(std::move(component));
  try {
    Notification(inserted, opInsert);
  } catch (...) {
    // The rollback sends opRemove down the tree, also to components that had not yet received
    // opInsert.
    RemoveComponent(inserted).reset();
    throw;
  }
  return inserted;
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent& component) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&](const auto& owned) { return owned.get() == &component; });
  std::unique_ptr<TComponent> removed = std::move(*it);
  components_.erase(it);
  removed->owner_ = nullptr;
  Notification(*removed, opRemove);
  return removed;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& component : components_) {
    if (SameText(component->Name(), name)) return component.get();
  }
  return nullptr;
}

void TComponent::Notification(TComponent& component, TOperation operation) {
  // Copy the list: a notified component may insert or remove components of its own.
  std::vector<TComponent*> owned;
  owned.reserve(components_.size());
  for (const auto& c : components_) owned.push_back(c.get());
  for (TComponent* c : owned) {
    if (c != &component) c->Notification(component, operation);
  }
}

}  // namespace platform
