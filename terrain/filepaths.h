// The directory part of a file's path, and whether two paths lead to one directory: what the
// run's locks, its stages and the check before it ask of the paths of a run's files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

// The directory that holds `path`: "." for a bare name.
inline std::string DirectoryOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Whether `a` and `b` lead to the same directory (device and inode); false when either cannot
// be looked up.
inline bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
