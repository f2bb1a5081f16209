// Output files: the system's reason when a write fails, nothing half-written
// left behind, and a device named as the output written into, not replaced.
#include "emulator/files/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/test_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

bool IsCharDevice(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

std::string WriteError(const std::string& path, size_t bytes) {
  const std::string data(bytes, 'x');
  try {
    WriteWholeFile(path, data.data(), data.size(), "PNG");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(OutputFile, AFullDeviceIsNamedWithTheSystemsReasonAndStaysADevice) {
  ASSERT_TRUE(IsCharDevice("/dev/full"));
  for (size_t bytes : {size_t{10}, size_t{1} << 20}) {
    EXPECT_EQ(WriteError("/dev/full", bytes), "cannot write PNG /dev/full: No space left on device") << bytes;
  }
  EXPECT_EQ(WriteError("/dev/null", 1000), "");
  EXPECT_TRUE(IsCharDevice("/dev/full"));
  EXPECT_TRUE(IsCharDevice("/dev/null"));
  for (const auto& e : fs::directory_iterator("/dev")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// A file that cannot grow (as on a full disk) fails with the system's
// reason; the file that was there is kept whole and no temporary is left.
TEST(OutputFile, AFileThatCannotGrowKeepsTheOldOneAndSaysWhy) {
  const fs::path dir = testing::FreshDir("output-file-limit");
  const std::string path = (dir / "out.png").string();
  testing::WriteText(path, "old");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = WriteError(path, 300000);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "cannot write PNG " + path + ": File too large");
  EXPECT_EQ(testing::ReadText(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}


// A replaced file keeps its permissions: a panel.cfg shared with a group, or
// kept from others, stays so after we write it.
TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
  const fs::path dir = testing::FreshDir("output-file-mode");
  for (const fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0664)}) {
    const std::string path = (dir / "panel.cfg").string();
    testing::WriteText(path, "old");
    fs::permissions(path, mode);
    WriteWholeFile(path, "new", 3, "the panel file");
    EXPECT_EQ(testing::ReadText(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), mode) << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace talvor
