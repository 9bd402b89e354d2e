// A file written through TileFile while a run is active reads, at every step, as the same file
// written in place would, and ends as it would once the run commits; the file itself keeps its
// old content until then, and keeps it when the run is undone.
#include "runjournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "terrain_fixture.h"
#include "tilefile.h"

namespace {

namespace fs = std::filesystem;

struct Write {
  uint64_t offset;
  uint64_t size;
};

std::vector<uint8_t> Bytes(uint64_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

// Applies `writes` to file `name`, each followed by a read of the whole of it (and 16 bytes
// past its end): what each read gave, then the file.
std::vector<std::vector<uint8_t>> Apply(const std::string& name, const std::vector<Write>& writes,
                                        TileFile::Access access) {
  std::vector<std::vector<uint8_t>> seen;
  TileFile file = TileFile::Open(name, access);
  EXPECT_TRUE(file.is_open());
  uint8_t first = 1;
  for (const Write& w : writes) {
    const std::vector<uint8_t> data = Bytes(w.size, first += 31);
    EXPECT_TRUE(file.TryWriteAt(data.data(), data.size(), w.offset));
    // A second handle opened now sees what the first wrote.
    TileFile reader = TileFile::Open(name, TileFile::Access::kRead);
    std::vector<uint8_t> read(4096 + 16);
    EXPECT_TRUE(reader.TryReadAt(read.data(), read.size(), 0));
    seen.push_back(read);
    EXPECT_TRUE(file.TryReadAt(read.data(), read.size(), 0));
    seen.push_back(read);
  }
  EXPECT_EQ(file.TryClose(), 0);
  return seen;
}

using RunJournalTest = TerrainDirTest;

TEST_F(RunJournalTest, AStagedFileReadsAndEndsAsOneWrittenInPlace) {
  const struct {
    const char* what;
    uint64_t old_size;  // 0: no file before the run
    TileFile::Access access;
    std::vector<Write> writes;
  } cases[] = {
      {"the whole file at once", 4096, TileFile::Access::kReadWrite, {{0, 4096}}},
      {"from the start on, in pieces",
       4096,
       TileFile::Access::kReadWrite,
       {{0, 100}, {100, 1000}, {1100, 2996}}},
      {"a header and a trailer", 4096, TileFile::Access::kReadWrite, {{0, 64}, {4000, 96}}},
      {"a header alone", 4096, TileFile::Access::kCreate, {{0, 64}}},
      {"a middle first, then the start", 4096, TileFile::Access::kReadWrite, {{1000, 10}, {0, 20}}},
      {"past the old end", 1000, TileFile::Access::kReadWrite, {{0, 10}, {2000, 100}}},
      {"a file the run creates", 0, TileFile::Access::kCreate, {{100, 50}, {0, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"in-place", "staged", "undone"}) {
      fs::remove(name);
      if (c.old_size != 0) WriteFileBytes(name, Bytes(c.old_size, 3));
    }
    const std::vector<std::vector<uint8_t>> in_place = Apply("in-place", c.writes, c.access);

    const std::vector<uint8_t> before =
        c.old_size != 0 ? Bytes(c.old_size, 3) : std::vector<uint8_t>{};
    StartRun("test", nullptr);
    EXPECT_EQ(Apply("staged", c.writes, c.access), in_place);
    // The file keeps its old content until the run commits.
    EXPECT_EQ(fs::exists("staged") ? ReadFileBytes("staged") : std::vector<uint8_t>{}, before);
    EXPECT_EQ(FinishRun(0), 0);
    EXPECT_EQ(ReadFileBytes("staged"), ReadFileBytes("in-place"));

    StartRun("test", nullptr);
    Apply("undone", c.writes, c.access);
    EXPECT_EQ(FinishRun(-1), -1);
    EXPECT_EQ(fs::exists("undone"), c.old_size != 0);
    EXPECT_EQ(fs::exists("undone") ? ReadFileBytes("undone") : std::vector<uint8_t>{}, before);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
      if (entry.path().filename().string().starts_with(".kyte-")) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

}  // namespace
