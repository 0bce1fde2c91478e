// The admin requests on the server's scheduled events. An event travels as
// its name, description, run type, start and end dates and times, interval,
// the seven days (Sunday first), day of month, day of week and the twelve
// months; a read event adds its last run.
#include "engine/base/errorcodes.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

namespace {

void ReadEventFields(TReplyReader& items, TConfigEvent& event) {
  event.Description = items.ReadShortText();
  event.RunType = items.ReadByte();
  event.StartDate = items.ReadDouble();
  event.EndDate = items.ReadDouble();
  event.StartTime = items.ReadDouble();
  event.EndTime = items.ReadDouble();
  event.Interval = items.ReadU16();
  items.ReadExact(event.Days.data(), event.Days.size());
  event.DayOfMonth = items.ReadByte();
  event.DayOfWeek = items.ReadByte();
  items.ReadExact(event.Months.data(), event.Months.size());
}

}  // namespace

void TAdminThread::GetEventNames(TReplyReader&) {
  std::vector<std::string> names;
  Config().GetEventNames(names);
  Ok();
  WriteNames(names);
}

void TAdminThread::AddEvent(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  TConfigEvent event;
  ReadEventFields(items, event);
  if (name.empty()) RaiseNamed(TOLVAN_REMOTEINVEVENT, &TErrorContext::Event, name);
  if (!Config().AddEvent(name, event))
    RaiseNamed(TOLVAN_REMOTEDUPEVENT, &TErrorContext::Event, name);
  Ok();
}

void TAdminThread::ModifyEvent(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  TConfigEvent event;
  ReadEventFields(items, event);
  if (!Config().ModifyEvent(name, event))
    RaiseNamed(TOLVAN_REMOTENOEVENT, &TErrorContext::Event, name);
  Ok();
}

void TAdminThread::DeleteEvent(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  if (!Config().DeleteEvent(name)) RaiseNamed(TOLVAN_REMOTENOEVENT, &TErrorContext::Event, name);
  Ok();
}

void TAdminThread::GetEvent(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  TConfigEvent e;
  if (!Config().GetEvent(name, e)) RaiseNamed(TOLVAN_REMOTENOEVENT, &TErrorContext::Event, name);
  auto& reply = Ok();
  reply.WriteText(e.Description);
  reply.WriteByte(e.RunType);
  for (double value : {e.StartDate, e.EndDate, e.StartTime, e.EndTime}) reply.WriteDouble(value);
  reply.WriteU16(e.Interval);
  reply.WriteItem(e.Days.data(), e.Days.size());
  reply.WriteByte(e.DayOfMonth);
  reply.WriteByte(e.DayOfWeek);
  reply.WriteItem(e.Months.data(), e.Months.size());
  reply.WriteDouble(e.LastRun);
}

}  // namespace tolvan
