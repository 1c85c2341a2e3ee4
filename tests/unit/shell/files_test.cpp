// Reading files for commands: regular files only, and never a read that waits without end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/files.hpp"

namespace selvaro::shell {
namespace {

// Checks readRegularFile against real files in a temporary directory made anew for each test and
// removed after it. Successful reads are compared by size and chosen bytes, refusals by their full
// message, so a change of wording in the reader fails here too.
class ReadRegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the six X characters in place; dir_ then copies the
    // finished name.
    char pattern[] = "/tmp/selvaro-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string dir_;
};

TEST_F(ReadRegularFile, ReadsARegularFileWhole) {
  const std::string path = dir_ + "/invoice.bin";
  // The explicit length 3 keeps the zero byte inside the literal, so 3 + 70000 gives the 70003
  // bytes expected below. The temporary stream closes at the end of the statement, which flushes
  // it before the read.
  std::ofstream(path, std::ios::binary) << std::string("a\0b", 3) << std::string(70000, 'x');
  auto bytes = readRegularFile(path);
  ASSERT_TRUE(bytes) << bytes.error().message;
  ASSERT_EQ(bytes->size(), 70003u);
  EXPECT_EQ((*bytes)[1], 0);
  EXPECT_EQ(bytes->back(), 'x');
  std::ofstream(dir_ + "/empty").close();
  auto empty = readRegularFile(dir_ + "/empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Nobody writes to the pipe: a blocking open would wait for ever.
      {fifo, "cannot read " + fifo + ": not a regular file"},
      {"/dev/zero", "cannot read /dev/zero: not a regular file"},
      {dir_, "cannot read " + dir_ + ": not a regular file"},
      {dir_ + "/missing",
       "cannot read " + dir_ + "/missing: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = readRegularFile(c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.text);
  }
  const std::string big = dir_ + "/big";
  // Eleven bytes against a limit of 10: one byte over is already refused.
  std::ofstream(big) << std::string(11, 'x');
  auto tooBig = readRegularFile(big, 10);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().message, "cannot read " + big + ": the file is larger than 10 bytes");
}

}  // namespace
}  // namespace selvaro::shell
