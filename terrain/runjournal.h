// A terrain run as one change to the database: all of it or none of it.
//
// While a run is active, every file it writes gets a stage, a hidden file beside it (beside the
// file a link leads to) that holds the new content; the file itself keeps the old content until
// the run ends well. Then the journal (".kyte-run-<pid>.<n>" in the current directory) is renamed
// ".kyte-done-<pid>.<n>", which commits the run, and each stage is renamed over its file:
// whatever lies under a file's name is at every moment a whole file, old or new. A run that fails,
// or is stopped by SIGINT, SIGTERM or SIGHUP, removes its stages and its journal. A run that dies
// leaves its journal, and the next terrain program in the directory finishes a committed one or
// undoes any other before it looks at its own files.
//
// A stage starts empty; it takes the file's old content only when the run first writes less than
// the whole file, and reads go to the old file until then, so that a run that rewrites its files
// whole copies nothing. Devices, pipes and files of more than one name are written in place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runlocks.h"

// One file that the active run writes, as TileFile sees it.
struct StagedFile {
  std::string name;      // as the run opens it
  std::string target;    // the file that a commit replaces, links followed
  std::string stage;     // the new content, beside the target
  bool staged = false;   // whether the stage exists
  bool existed = false;  // whether the target was a plain file when first staged
  uint64_t old_size = 0;
  bool exists = false;    // whether the file exists as the run sees it
  bool filled = false;    // whether the stage holds the whole file; else the target holds the rest
  uint64_t prefix = 0;    // while not filled: the stage holds bytes 0 to `prefix` of the file
  bool written = false;   // whether the run changed it
  bool removed = false;   // whether the run removed it
  bool scratch = false;   // the run's own scratch file: never committed
  bool in_place = false;  // written in place: its directory takes no stage
};

class RunJournal;

// The active run of this process, or null: TileFile stages its writes when there is one.
RunJournal* ActiveRun();

// Finishes or undoes the runs cut short in the current directory, one line on standard error
// each ("<program>: a run cut short ..."), waiting for another run that plays one back. False
// after one line on standard error when a journal cannot be played (a read-only disk).
bool RecoverCutRuns(const char* program);

// The file that `name` leads to, every link followed, whether it exists or not: false, errno
// ELOOP, when links lead in a circle.
bool ResolveLinks(const std::string& name, std::string& target);

// Makes the run of `program`, holding `locks`, the active run.
void StartRun(const char* program, std::unique_ptr<RunLocks> locks);

// Ends the active run with the status the run would end with: commits it when `status` is 0,
// else undoes it. Gives the status, or -1 after a line on standard error when the commit fails.
// Without an active run, gives `status`.
int FinishRun(int status);

// Ends the active run, when there is one, undoing it.
void AbandonRun();

class RunJournal {
 public:
  RunJournal(const char* program, std::unique_ptr<RunLocks> locks);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // The staged file of `name`, or null.
  StagedFile* Find(const std::string& name);
  // Stages `name` for writing, emptied when `truncate` (or a scratch file, which is never
  // committed): null with `direct` true when the file is to be written in place, null with
  // errno telling why when it cannot be staged.
  StagedFile* Stage(const std::string& name, bool truncate, bool scratch, mode_t mode,
                    bool& direct);
  // Copies into the stage what the file held before the run past the stage's prefix: false,
  // errno telling why.
  bool Fill(StagedFile& file);
  // Removes `name` as the run sees it: 0, or -1 with errno as remove() gives.
  int Remove(const std::string& name);

  bool Commit();
  void Undo();

 private:
  bool OpenJournal(const std::string& beside);
  bool Record(const std::string& line);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};
