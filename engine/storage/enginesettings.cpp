/*
 * Derives the file limits and the lock offsets from one switch, subtracting each offset from a
 * base at the top of the 32-bit unsigned or 64-bit signed range.
 */
#include "engine/storage/enginesettings.h"

namespace tolvan {

TEngineLimits ComputeEngineLimits(bool largeFileSupport) {
  TEngineLimits limits;
  int64_t base;
  if (largeFileSupport) {
    limits.MaxTableFileSize = 128000000000LL;
    limits.MaxRecordCount = 1000000000;
    base = INT64_MAX;  // 2^63 - 1
  } else {
    limits.MaxTableFileSize = 4000000000LL;
    limits.MaxRecordCount = 200000000;
    base = 4294967295LL;  // 2^32 - 1
  }
  TLockLayout& l = limits.Locks;
  l.LockFileBase = base;
  l.DataFileBase = base;
  l.TableListStart = base - LOCK_SLOT_AREA;
  l.TableListLength = LOCK_SLOT_AREA;
  l.TransBase = base - LOCK_SLOT_AREA;
  l.AllTransStart = l.TransBase - MAX_LOCK_SLOTS;
  l.AllTransLength = MAX_LOCK_SLOTS;
  l.ReadWriteBase = l.TransBase - MAX_LOCK_SLOTS;
  l.SlotAreaLength = LOCK_SLOT_AREA;
  // Without large files this is 4294897664 - 268431360 = 4026466304, still above the
  // 4000000000-byte table file limit, so these locks cannot fall on table data.
  l.AllWriteStart = l.ReadWriteBase - MAX_LOCK_SLOTS * LOCK_SLOT_AREA;
  l.AllWriteLength = MAX_LOCK_SLOTS * LOCK_SLOT_AREA;
  l.SemaphoreBase = base - limits.MaxRecordCount;
  l.TableLockStart = base - limits.MaxRecordCount;
  l.TableLockLength = limits.MaxRecordCount;
  return limits;
}

}  // namespace tolvan
