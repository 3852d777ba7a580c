// TComponent: a named object that may own other components. An owner frees its components
// when it is destroyed, last created first, and tells its components (and they theirs) when
// a component is inserted into it or removed from it.
//
// Invariants:
//  - every component in components_ has owner_ == this, and appears there once;
//  - a component's Owner() is null or the component that holds it in its list;
//  - Destroying() is set from the start of destruction on and never cleared.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum TOperation { opInsert, opRemove };

class TComponent {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  const std::string& Name() const { return name_; }
  virtual void SetName(std::string_view name);
  TComponent* Owner() const { return owner_; }

  // Takes ownership of component and tells this component's tree (opInsert). When a
  // notified component refuses by raising, the component is removed again, freed, and the
  // error passes on. REQUIRES: component has no owner.
  TComponent& InsertComponent(std::unique_ptr<TComponent> component);
  // Creates a component of type T owned by this one.
  template <class T, class... Args>
  T& CreateComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *component;
    InsertComponent(std::move(component));
    return result;
  }
  // Hands an owned component back to the caller (after opRemove notifications).
  // REQUIRES: component.Owner() == this.
  std::unique_ptr<TComponent> RemoveComponent(TComponent& component);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent& Components(int index) const { return *components_.at(index); }
  // The owned component of that name, compared without regard to case; null when none.
  TComponent* FindComponent(std::string_view name) const;

  bool IsDestroying() const { return destroying_; }

 protected:
  // Called on this component and, through the base implementation, on all it owns, when
  // component is inserted into or removed from an owner in the tree.
  virtual void Notification(TComponent& component, TOperation operation);
  // Marks the start of destruction; a derived destructor calls it before tearing down
  // state that notifications or events could still reach.
  void Destroying() { destroying_ = true; }

 private:
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
  bool destroying_ = false;
};

// Case-insensitive comparison of names (ASCII letters), as names of fields, indexes and
// components are compared.
bool SameText(std::string_view a, std::string_view b);

}  // namespace platform
