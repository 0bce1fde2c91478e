// A second process for the lock tests: reads one command per line from
// stdin, answers one line on stdout ("ok", "no" or "err <code>").
//
//   open <path> <exclusive 0|1>   open a file through the registry
//   lock <offset> <length>        lock a range of the opened file
//   mode                          "<read-only> <read-only-forced>" of it
//   delete <path> | rename <from> <to>
//   dir <folder>                  open the folder's lock file
//   read <table> | write <table> | unread <table> | unwrite <table>
//   disabled                      "yes" when the lock file turned locking off
//   readonly <folder>             see the folder read-only from now on
//                                 ("unsupported" where that is not allowed)
//   stress <folder> <ms>          threads open, close inside access scopes,
//                                 copy and deactivate for about <ms>: "ok",
//                                 or "bad <what>" for a wrong result (a
//                                 deadlock never answers)
//   reads                         reads one byte at 0 of the opened file
//                                 and answers the reads counted so far
//                                 (TFileFaults::Count)
//   resetfaults                   TFileFaults::Reset
//   quit
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/lockfile.h"

using namespace tolvan;

namespace {

// Runs `step` until `until`, taking engine errors (11014 once deactivated,
// 11013 while another thread holds a file) as part of the game.
template <typename Step>
void Repeat(std::chrono::steady_clock::time_point until, Step step) {
  while (std::chrono::steady_clock::now() < until) {
    try {
      step();
    } catch (const ETOLVANEngineError&) {
    }
  }
}

// The file layer under contention: closes and reopens inside access scopes,
// shared opens, copies in both directions between two files (and from one
// into a new file, from inside an access scope) and deactivations, all at
// once. A copy that ends without an error must have copied every byte.
std::string Stress(const std::string& folder, int milliseconds) {
  TOpenFileRegistry files;
  const std::string source = folder + "/stress.dat";
  const std::vector<uint8_t> content(150000, 0x5a);
  {
    TEngineFile file(files);
    file.SetFileName(source);
    file.CreateFile();
    file.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const TCopyCodec codec = TCopyCodec::BuiltIn();
  std::atomic<bool> shortCopy{false};
  auto opened = [&files](const std::string& name, bool inMemory) {
    auto file = std::make_unique<TEngineFile>(files);
    file->SetFileName(name);
    file->InMemory = inMemory;
    return file;
  };

  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // closes and reopens inside its access scopes
    auto file = opened(source, false);
    Repeat(until, [&] {
      file->Open();
      TFileAccess access(*file);
      file->Seek(0, 0);
      file->Open();
      file->Close();
    });
  });
  threads.emplace_back([&] {  // the same inside BeginAccess / EndAccess
    auto file = opened(source, false);
    Repeat(until, [&] {
      file->Open();
      file->BeginAccess();
      file->Close();
      file->EndAccess();
    });
  });
  threads.emplace_back([&] {  // deactivates
    Repeat(until, [&] {
      files.Clear();
      std::this_thread::yield();
    });
  });
  threads.emplace_back([&] {  // copies out, also from inside an access scope
    auto file = opened(source, false);
    Repeat(until, [&] {
      file->Open();
      TFileAccess access(*file);
      file->CopyToNewFile(codec, 0, folder + "/copy.dat", false);
    });
  });
  for (int direction = 0; direction < 2; ++direction) {
    threads.emplace_back([&, direction] {  // copies between two held files
      auto disk = opened(source, false);
      auto memory = opened("m/stress" + std::to_string(direction), true);
      Repeat(until, [&] {
        if (!disk->IsOpen() || disk->Detached()) disk->Open();
        if (!memory->IsOpen() || memory->Detached()) memory->CreateFile();
        if (direction == 0) {
          memory->Seek(0, 0);
          disk->CopyToFile(codec, *memory, 0);
          // The destination written, unless it went meanwhile.
          TFileAccess access(*memory);
          if (!memory->Detached() && memory->GetFileSize() < static_cast<int64_t>(content.size()))
            shortCopy = true;
        } else {
          disk->Seek(0, 0);
          memory->CopyFromFilePart(codec, *disk, 1000);
        }
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  return shortCopy ? "bad short copy" : "ok";
}

}  // namespace

int main() {
  TOpenFileRegistry files;
  TEngineSettings settings;
  settings.TableReadLockRetryCount = 2;
  settings.TableWriteLockRetryCount = 2;
  settings.TableTransLockRetryCount = 2;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
  std::unique_ptr<TEngineFile> file;
  std::unique_ptr<TDataDirectoryLocks> dir;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "quit") break;
      if (cmd == "open") {
        std::string path;
        int exclusive = 0;
        in >> path >> exclusive;
        file = std::make_unique<TEngineFile>(files);
        file->SetFileName(path);
        file->Exclusive = exclusive != 0;
        file->Open();
      } else if (cmd == "lock") {
        int64_t offset = 0, length = 0;
        in >> offset >> length;
        reply = file && file->SetRegionLock(true, offset, length) ? "ok" : "no";
      } else if (cmd == "delete") {
        std::string path;
        in >> path;
        int32_t rc = files.DeleteFile(path, false);
        reply = rc == 0 ? "ok" : "err " + std::to_string(-rc);
      } else if (cmd == "rename") {
        std::string from, to;
        in >> from >> to;
        int32_t rc = files.RenameFile(from, false, to);
        reply = rc == 0 ? "ok" : "err " + std::to_string(-rc);
      } else if (cmd == "mode") {
        reply = file ? std::to_string(file->ReadOnly) + " " + std::to_string(file->ReadOnlyForced)
                     : "no";
      } else if (cmd == "readonly") {
        std::string folder;
        in >> folder;
        reply = MakeFolderReadOnly(folder);
      } else if (cmd == "disabled") {
        reply = dir && dir->LockingDisabled() ? "yes" : "no";
      } else if (cmd == "dir") {
        std::string folder;
        in >> folder;
        dir = std::make_unique<TDataDirectoryLocks>(files, settings, layout,
                                                    TLockFileDatabase{folder, folder, false, {}});
        dir->OpenLockFile();
      } else if (cmd == "read" || cmd == "write" || cmd == "unread" || cmd == "unwrite") {
        std::string table;
        in >> table;
        TDataTableLocks* t = dir->GetTableLocks(table);
        if (cmd == "read") t->ReadLock();
        if (cmd == "write") t->WriteLock(true);
        if (cmd == "unread") t->ReadUnlock();
        if (cmd == "unwrite") t->WriteUnlock(true);
      } else if (cmd == "reads") {
        uint8_t byte = 0;
        file->ReadBufferAt(0, &byte, 1);
        reply = std::to_string(TFileFaults::Count(TFileOp::Read));
      } else if (cmd == "resetfaults") {
        TFileFaults::Reset();
      } else if (cmd == "stress") {
        std::string folder;
        int milliseconds = 0;
        in >> folder >> milliseconds;
        reply = Stress(folder, milliseconds);
      } else {
        reply = "err 0";
      }
    } catch (const ETOLVANEngineError& e) {
      reply = "err " + std::to_string(e.ErrorCode());
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
