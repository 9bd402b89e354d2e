// The locks that keep terrain runs which share files apart. Each directory that holds a run's
// files has a lock file of its own outside it (in /dev/shm, else /tmp, named by the directory's
// device and inode, so that no file appears in the database); a file of the run is one byte of
// it, locked shared when the run only reads the file and exclusive when it writes it (the last
// run to let go of it removes it). The locks
// belong to the open lock file, so the kernel drops them when the run ends or dies, and every run
// takes its ranges of bytes (a row of tiles is a range) one at a time, lowest first: a run holds
// only bytes below the range it waits for, so runs never wait on each other in a circle. A run
// that has to wait says so first.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class RunLocks {
 public:
  // `tile_name` names a tile file in a waiting line.
  using TileName = std::string (*)(unsigned kind, int tx, int ty);
  RunLocks(const char* program, TileName tile_name) : program_(program), tile_name_(tile_name) {}
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;
  ~RunLocks();

  // The tile files of kind `kind` (0 to 15) of tiles `tx0` to `tx1` of row `ty` in the current
  // directory: one lock over the row.
  void TileRow(unsigned kind, int ty, int tx0, int tx1, bool exclusive);
  // Any other file, by the path the run opens it under; its lock lies in its directory's.
  void File(const std::string& path, bool exclusive);

  // Takes every lock, waiting where another run holds one ("<program>: waiting for '<name>',
  // which another run is using"). A directory whose lock file cannot be made is not locked: a
  // database on a read-only disk stays readable.
  void Take();

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
    uint64_t offset;
    auto operator<=>(const Key&) const = default;
  };
  struct Wanted {
    uint64_t length = 1;  // bytes from the key's offset: a row of tiles, or one file
    bool exclusive = false;
    std::string name;  // a file other than a tile
  };
  // The directory's lock file, opened once; -1 when it cannot be.
  int LockFileOf(dev_t dev, ino_t ino);
  // "<program>: waiting for '<name>', which another run is using"
  void Announce(int fd, const Key& key, const Wanted& wanted) const;

  const char* program_;
  TileName tile_name_;
  bool here_known_ = false;
  struct stat here_ {};           // the current directory
  std::map<Key, Wanted> wanted_;  // in the one order every run takes them
  std::map<std::pair<dev_t, ino_t>, int> lock_files_;
};
