// The runs' locks of a unit test program go to a folder of its own, never
// to the machine's /run/quorin: run by hand as root, the program leaves the
// machine's lock folder as it was. A folder given to it (RUNTIME_DIRECTORY,
// as ctest gives one) is taken as it is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class LockFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("RUNTIME_DIRECTORY") != nullptr) return;
    std::string folder = (std::filesystem::temp_directory_path() / "quorin-unit-locks-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) return;
    made_ = folder;
    ::setenv("RUNTIME_DIRECTORY", made_.c_str(), 1);
  }
  void TearDown() override {
    if (made_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(made_, ignored);
    ::unsetenv("RUNTIME_DIRECTORY");
  }

 private:
  std::string made_;
};

[[maybe_unused]] ::testing::Environment* const lockFolder =
    ::testing::AddGlobalTestEnvironment(new LockFolder);

}  // namespace
