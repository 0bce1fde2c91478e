// Components: named objects that own other components and free them with
// themselves, tell interested components when they are freed, and pass
// through a loading state while they are built; the silent abort, the
// application's exception handler and the optional password and login
// dialogs.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engineerror.h"

namespace tolvan {

enum class TOperation { opInsert, opRemove };

// Component state flags (a bit set).
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csDestroying = 1u << 1,
  csDesigning = 1u << 2,
};

// A component. One with an owner is freed by that owner's destructor; one
// without is freed by whoever made it. Free notification: a component that
// asked another for it (FreeNotification) is told through Notification(…,
// opRemove) when the other is freed, so that it drops its reference.
//
// Derived classes that keep state their owned components reach while they
// are freed call Destroying() and DestroyComponents() at the head of their own
// destructor, so the owned components still see a whole object.
class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return Name_; }
  // An identifier (letters, digits, '_', not starting with a digit) or empty,
  // unique (any case) among the owner's components.
  virtual void SetName(std::string_view name);

  TComponent* Owner() const { return Owner_; }
  int ComponentCount() const { return static_cast<int>(Components_.size()); }
  TComponent* Components(int index) const { return Components_.at(static_cast<size_t>(index)); }
  TComponent* FindComponent(std::string_view name) const;
  // Takes or gives up ownership of `component` (moving it from any former
  // owner).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last first.
  void DestroyComponents();

  unsigned ComponentState() const { return State_; }
  bool IsLoading() const { return (State_ & csLoading) != 0; }
  bool IsDestroying() const { return (State_ & csDestroying) != 0; }
  bool IsDesigning() const { return (State_ & csDesigning) != 0; }
  void SetDesigning(bool value);

  // The loading state: set properties are remembered, not acted on, until
  // Loaded ends it. Owned components are set loading and loaded with it.
  void Loading();
  virtual void Loaded();

  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Called on this component when `component` is inserted into or removed
  // from its owned list, and for free notifications.
  virtual void Notification(TComponent* component, TOperation operation);
  void Destroying() { State_ |= csDestroying; }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void NotifyFreed();

  std::string Name_;
  TComponent* Owner_ = nullptr;
  std::vector<TComponent*> Components_;
  std::vector<TComponent*> FreeNotifies_;
  unsigned State_ = 0;
};

// Raises the silent abort (EAbort, engineerror.h).
[[noreturn]] void Abort();

// The application's exception handler: shows an error to the user. Absent,
// errors are written to the standard error stream. EAbort never reaches it.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(const std::exception& error);

// The password-request interface of a session, through which the standard
// password dialog manages the session's table passwords.
class IDBSession {
 public:
  virtual ~IDBSession() = default;
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

// Optional standard dialogs. Absent, each answers false.
using TPasswordDialogHook = std::function<bool(IDBSession& session)>;
using TLoginDialogHook = std::function<bool(const std::string& databaseName, std::string& userName,
                                            std::string& password)>;
void SetPasswordDialog(TPasswordDialogHook hook);
void SetLoginDialog(TLoginDialogHook hook);
bool HasPasswordDialog();
bool HasLoginDialog();
bool PasswordDialog(IDBSession& session);
bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password);

bool IsValidIdent(std::string_view name);

}  // namespace tolvan
