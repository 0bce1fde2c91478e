/*
 * Opens and closes a connection on behalf of derived classes, which supply the actual connecting,
 * and keeps the registered datasets in step with it. Open, Close and Loaded go through
 * SetConnected, which fixes the order of events. Each registration is paired with a free
 * notification, so a dataset that is destroyed leaves the list by itself.
 */
#include "engine/datasets/connection.h"

#include <algorithm>
#include <exception>

#include "engine/datasets/dataset.h"

namespace tolvan {

TCustomConnection::~TCustomConnection() {
  Destroying();
  // Withdraws the notifications, or a dataset freed later would call into this destroyed
  // connection.
  for (TDataSet* dataSet : DataSets_) dataSet->RemoveFreeNotification(this);
  DataSets_.clear();
}

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    StreamedConnected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    Fire(BeforeConnect);
    DoConnect();
    SendConnectEvent(true);
    Fire(AfterConnect);
  } else {
    Fire(BeforeDisconnect);
    // Datasets close while the connection is still up, as DoDisconnect comes after.
    SendConnectEvent(false);
    DoDisconnect();
    Fire(AfterDisconnect);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  // The flag stays set: a derived connection's Loaded reads it afterwards.
  if (!StreamedConnected_) return;
  try {
    SetConnected(true);
  } catch (const std::exception& error) {
    if (!IsDesigning()) throw;
    HandleApplicationException(error);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (dataSet == nullptr) return;
  if (std::find(DataSets_.begin(), DataSets_.end(), dataSet) != DataSets_.end()) return;
  DataSets_.push_back(dataSet);
  dataSet->FreeNotification(this);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  const auto it = std::find(DataSets_.begin(), DataSets_.end(), dataSet);
  if (it == DataSets_.end()) return;
  DataSets_.erase(it);
  dataSet->RemoveFreeNotification(this);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A copy is walked because closing runs dataset handlers that may change DataSets_.
  for (TDataSet* dataSet : std::vector<TDataSet*>(DataSets_)) {
    if (!connecting && dataSet->Active()) dataSet->Close();
    dataSet->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove)
    DataSets_.erase(std::remove(DataSets_.begin(), DataSets_.end(), component), DataSets_.end());
}

}  // namespace tolvan
