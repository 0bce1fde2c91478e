/*
 * Implements the component tree: an owner lists its components and frees them when it is
 * destroyed, and components linked by FreeNotification are told when the other one goes. Removals
 * travel down the tree through Notification, and names are unique among the components of one
 * owner. Apart from the tree, the code keeps process-wide hooks for exception handling and for the
 * password and login dialogs. They are copied under a lock and called after it is released.
 */
#include "engine/datasets/component.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>

#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {

namespace {

struct THooks {
  std::mutex Lock;
  TExceptionHandler ExceptionHandler;
  TPasswordDialogHook Password;
  TLoginDialogHook Login;
};

THooks& Hooks() {
  // Built on first use, so the hooks can be set even from the initialisers of other static
  // objects.
  static THooks hooks;
  return hooks;
}

}  // namespace

bool IsValidIdent(std::string_view name) {
  if (name.empty()) return false;
  // The cast matters for characters above 127: a negative char other than EOF is not a valid
  // argument for isalpha.
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return alpha(c) || std::isdigit(static_cast<unsigned char>(c));
  });
}

TComponent::TComponent(TComponent* owner) {
  // The name is still empty here, so the duplicate check cannot fail. The owner's Notification
  // sees an object whose derived part is not built yet.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Linked components are told first, while the owned ones still exist. The owner is told last,
  // and by then the derived parts of this object are gone.
  NotifyFreed();
  DestroyComponents();
  if (Owner_ != nullptr) Owner_->RemoveComponent(this);
}

void TComponent::NotifyFreed() {
  // Each notified component drops its own entry from our list through
  // RemoveFreeNotification, so take them from the back one at a time.
  while (!FreeNotifies_.empty()) {
    TComponent* other = FreeNotifies_.back();
    FreeNotifies_.pop_back();
    // A link is stored on both sides. If the other side kept its half, its own destructor would
    // later notify this freed object.
    auto& back = other->FreeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::SetName(std::string_view name) {
  if (name == Name_) return;
  if (!name.empty() && !IsValidIdent(name)) DatabaseErrorFmt(dbmsg::ComponentNameInvalid, {name});
  if (!name.empty() && Owner_ != nullptr) {
    const TComponent* other = Owner_->FindComponent(name);
    // The search ignores case, so a change of case finds the component itself, which is allowed.
    if (other != nullptr && other != this) DatabaseErrorFmt(dbmsg::ComponentNameDuplicate, {name});
  }
  Name_ = std::string(name);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Several components may be unnamed, so an empty name matches none of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : Components_)
    if (AnsiSameText(c->Name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->Owner_ == this) return;
  // Checked before the component leaves its former owner, so a name clash leaves it where it was.
  if (!component->Name_.empty() && FindComponent(component->Name_) != nullptr)
    DatabaseErrorFmt(dbmsg::ComponentNameDuplicate, {component->Name_});
  if (component->Owner_ != nullptr) component->Owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->Owner_ != this) return;
  // Sent before the unlinking, so handlers still find the component in the list with its owner
  // set.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  Components_.push_back(component);
  component->Owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  Components_.erase(std::remove(Components_.begin(), Components_.end(), component),
                    Components_.end());
  component->Owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!Components_.empty()) {
    TComponent* last = Components_.back();
    // Unlinking first clears Owner_, so the component's destructor does not call RemoveComponent
    // on this object. Components go in reverse order of insertion.
    Remove(last);
    delete last;  // owned: the component ownership model frees it here
  }
}

void TComponent::SetDesigning(bool value) {
  if (value)
    State_ |= csDesigning;
  else
    State_ &= ~unsigned{csDesigning};
}

void TComponent::Loading() {
  State_ |= csLoading;
  for (TComponent* c : Components_) c->Loading();
}

void TComponent::Loaded() {
  State_ &= ~unsigned{csLoading};
  // A copy: a component's Loaded may create or free siblings.
  const std::vector<TComponent*> owned = Components_;
  for (TComponent* c : owned)
    if (c->IsLoading()) c->Loaded();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // The link works both ways: whichever is destroyed first notifies the other. A second request
  // for the same pair adds nothing.
  if (std::find(FreeNotifies_.begin(), FreeNotifies_.end(), component) == FreeNotifies_.end()) {
    FreeNotifies_.push_back(component);
    component->FreeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  FreeNotifies_.erase(std::remove(FreeNotifies_.begin(), FreeNotifies_.end(), component),
                      FreeNotifies_.end());
  auto& back = component->FreeNotifies_;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Only removals are passed down, and not to the component being removed. The loop runs over a
  // copy, because a handler may change the list.
  if (operation == TOperation::opRemove && component != nullptr)
    for (TComponent* c : std::vector<TComponent*>(Components_))
      if (c != component) c->Notification(component, operation);
}

// For ending an operation silently: HandleApplicationException ignores EAbort.
void Abort() { throw EAbort(); }

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  std::lock_guard lock(Hooks().Lock);
  Hooks().ExceptionHandler = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  TExceptionHandler handler;
  {
    std::lock_guard lock(Hooks().Lock);
    // Copied so that the call happens without the lock. The mutex is not recursive, and a handler
    // that sets a hook would otherwise block itself.
    handler = Hooks().ExceptionHandler;
  }
  if (handler)
    handler(error);
  else
    std::cerr << error.what() << '\n';
}

void SetPasswordDialog(TPasswordDialogHook hook) {
  std::lock_guard lock(Hooks().Lock);
  Hooks().Password = std::move(hook);
}

void SetLoginDialog(TLoginDialogHook hook) {
  std::lock_guard lock(Hooks().Lock);
  Hooks().Login = std::move(hook);
}

bool HasPasswordDialog() {
  std::lock_guard lock(Hooks().Lock);
  return static_cast<bool>(Hooks().Password);
}

bool HasLoginDialog() {
  std::lock_guard lock(Hooks().Lock);
  return static_cast<bool>(Hooks().Login);
}

bool PasswordDialog(IDBSession& session) {
  TPasswordDialogHook hook;
  {
    std::lock_guard lock(Hooks().Lock);
    hook = Hooks().Password;
  }
  // Without a hook the answer is false, the same as from a hook that declines; HasPasswordDialog
  // tells the two apart.
  return hook ? hook(session) : false;
}

bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) {
  TLoginDialogHook hook;
  {
    std::lock_guard lock(Hooks().Lock);
    hook = Hooks().Login;
  }
  // User name and password go through by reference, so the hook can read what the caller filled in
  // and replace it.
  return hook ? hook(databaseName, userName, password) : false;
}

}  // namespace tolvan
