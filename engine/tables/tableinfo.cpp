// Table statistics and properties as a cursor reports them (from the open
// table, or from the data header of a table the cursor has not opened), and
// the handlers the cursor's long operations report through.
#include <array>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Data header fields (datafile.h).
constexpr size_t kUpdated = 63, kDescription = 71, kDescriptionWidth = 101, kEncrypted = 172;

}  // namespace

uint32_t TDataCursor::GetPhysicalRecordCount() const {
  return Table_ ? Table_->GetPhysicalRecordCount() : 0;
}

uint32_t TDataCursor::GetIndexPageCount() const { return Table_ ? Table_->GetIndexPageCount() : 0; }

uint32_t TDataCursor::GetBlobBlockCount() const { return Table_ ? Table_->GetBlobBlockCount() : 0; }

std::string TDataCursor::GetTableDescription() {
  if (Table_) return Table_->DataFile().GetDescription();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return GetShortString(header.data() + kDescription, kDescriptionWidth);
}

double TDataCursor::GetTableLastUpdated() {
  if (Table_) return Table_->DataFile().GetLastUpdated();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return GetLEDouble(header.data() + kUpdated) + DATE_DELTA;
}

bool TDataCursor::GetTableEncrypted() {
  if (Table_) return Table_->DataFile().IsEncrypted();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return header[kEncrypted] != 0;
}

std::string TDataCursor::GetTablePassword() {
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  GetDataHeader(header, password, std::string::npos);
  return password;
}

// ---- Handlers -----------------------------------------------------------------------

void TDataCursor::SetStepProgressHandler(TCursorStepProgressHandler handler) {
  StepProgressHandler_ = std::move(handler);
}

void TDataCursor::SetLogHandler(TCursorLogHandler handler) { LogHandler_ = std::move(handler); }

void TDataCursor::SetProgressHandler(TCursorProgressHandler handler) {
  ProgressHandler_ = std::move(handler);
}

void TDataCursor::SetDataLostHandler(TCursorDataLostHandler handler) {
  DataLostHandler_ = std::move(handler);
  DataLostStopAsking_ = false;
  DataLostAnswer_ = true;
}

void TDataCursor::DoStepProgress(const std::string& step, uint16_t percent) {
  if (StepProgressHandler_) StepProgressHandler_(step, percent);
}

// Without a handler of its own the line goes to the database's log.
void TDataCursor::DoLog(const std::string& line) {
  if (LogHandler_) {
    LogHandler_(line);
  } else {
    Database().DoLog(line);
  }
}

void TDataCursor::DoProgress(uint16_t percent) {
  if (ProgressHandler_) ProgressHandler_(percent);
}

bool TDataCursor::DoDataLost(uint8_t cause, const std::string& context) {
  if (!DataLostHandler_) return true;
  // Once the handler asked not to be asked again, its last answer stands.
  if (DataLostStopAsking_) return DataLostAnswer_;
  bool keepGoing = true;
  bool stopAsking = false;
  DataLostHandler_(cause, context, keepGoing, stopAsking);
  DataLostStopAsking_ = stopAsking;
  DataLostAnswer_ = keepGoing;
  return keepGoing;
}

}  // namespace tolvan
