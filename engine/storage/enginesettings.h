// Engine-wide settings with their defaults, and the limits and lock layout
// that activation derives from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

// The built-in engine signature. Its MD5 digest marks every table file,
// backup, stream and client/server frame, and readers always accept it, so
// the text must never change.
constexpr std::string_view DEFAULT_ENGINE_SIGNATURE = "LUMENDBSIG";

// The text whose digest tags compressed file copies.
constexpr std::string_view COMPRESSION_TAG_TEXT = "TOLVAN_COMP";

enum TEngineType : uint8_t { etClient, etServer };

struct TEngineSettings {
  TEngineType EngineType = etClient;
  std::string EngineSignature{DEFAULT_ENGINE_SIGNATURE};
  bool LargeFileSupport = false;
  std::string LockFileName = "tolvan.lck";

  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;

  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";

  bool CreateTempTablesInDatabase = false;
  uint8_t TableFilterIndexThreshhold = 1;  // percent

  uint16_t TableReadLockWaitTime = 3;  // milliseconds
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;
  uint16_t TableMaxReadLockCount = 100;
};

// Where the byte-range locks lie, all far beyond any real data. B is the
// base of the lock file and of every data file, M the maximum record count.
struct TLockLayout {
  int64_t LockFileBase = 0;     // B
  int64_t DataFileBase = 0;     // B
  int64_t TableListStart = 0;   // B - 65535: the table list's write area
  int64_t TableListLength = 0;  // 65535
  int64_t TransBase = 0;        // T = B - 65535; slot n locks T - n
  int64_t AllTransStart = 0;    // T - 4096
  int64_t AllTransLength = 0;   // 4096
  int64_t ReadWriteBase = 0;    // R = T - 4096; slot n's area starts at R - n x 65535
  int64_t SlotAreaLength = 0;   // 65535
  int64_t AllWriteStart = 0;    // R - 4096 x 65535
  int64_t AllWriteLength = 0;   // 4096 x 65535
  int64_t SemaphoreBase = 0;    // S = B - M; semaphore n locks S - n
  int64_t TableLockStart = 0;   // B - M: every record byte
  int64_t TableLockLength = 0;  // M
};

struct TEngineLimits {
  int64_t MaxTableFileSize = 0;  // bytes
  int32_t MaxRecordCount = 0;
  TLockLayout Locks;
};

constexpr int32_t MAX_LOCK_SLOTS = 4096;
constexpr int32_t MAX_SEMAPHORES = 1024;
constexpr int64_t LOCK_SLOT_AREA = 65535;

// The limits and lock layout for one LargeFileSupport setting.
TEngineLimits ComputeEngineLimits(bool largeFileSupport);

}  // namespace tolvan
