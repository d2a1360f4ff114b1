// Golden files: expected outputs kept under tests/, compared byte for byte.
// Run with HEARTHLODE_UPDATE_GOLDEN=1 to write the current output instead
// (then review the diff before committing it).
#pragma once

#include <filesystem>
#include <string>

namespace launcher::test {

// The tests' source folder.
std::filesystem::path tests_folder();

// The bytes of a file under the tests' source folder ("" when missing).
std::string read_test_file(const std::filesystem::path& relative);

void expect_golden(const std::filesystem::path& relative, const std::string& actual);

}  // namespace launcher::test
