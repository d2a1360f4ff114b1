/*
 * Compares a string with a file under the tests' folder, or, when the environment variable is
 * exactly "1", overwrites that file and checks nothing.
 */
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace launcher::test {

std::filesystem::path tests_folder() { return HEARTHLODE_TESTS_DIR; }

std::string read_test_file(const std::filesystem::path& relative) {
  std::ifstream in(tests_folder() / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_golden(const std::filesystem::path& relative, const std::string& actual) {
  const char* update = std::getenv("HEARTHLODE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories((tests_folder() / relative).parent_path());
    std::ofstream(tests_folder() / relative, std::ios::binary) << actual;
    return;
  }
  // read_test_file gives "" for a missing file, so without this check an empty actual would match
  // a golden file that does not exist.
  ASSERT_TRUE(std::filesystem::exists(tests_folder() / relative)) << relative << " is missing";
  EXPECT_EQ(actual, read_test_file(relative)) << "differs from " << relative;
}

}  // namespace launcher::test
