// TCustomConnection: a component that connects to something (a database, a
// server) and keeps a list of the datasets that use it. Connected runs the
// Before/After events around DoConnect and DoDisconnect; while loading, the
// value is remembered and applied by Loaded.
#pragma once

#include <functional>
#include <vector>

#include "engine/datasets/component.h"

namespace tolvan {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TCustomConnection&)>;

  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  void Loaded() override;
  bool LoginPrompt() const { return LoginPrompt_; }
  void SetLoginPrompt(bool value) { LoginPrompt_ = value; }

  // The datasets registered as using this connection.
  int DataSetCount() const { return static_cast<int>(DataSets_.size()); }
  TDataSet* DataSets(int index) const { return DataSets_.at(static_cast<size_t>(index)); }
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() = 0;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  // Tells the registered datasets that the connection opened or closed (a
  // dataset closes itself when it loses its connection).
  virtual void SendConnectEvent(bool connecting);
  // Whether Connected was set while loading (kept after Loaded).
  bool StreamedConnected() const { return StreamedConnected_; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }

  std::vector<TDataSet*> DataSets_;
  bool StreamedConnected_ = false;
  bool LoginPrompt_ = false;
};

}  // namespace tolvan
