// Building and reading small file trees in tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::test {

// Writes text to a file, creating its parent folders.
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);

// Every entry below root by its relative path: "dir", "file:<contents>" or
// "link:<target>"; links are not followed. Comparing two listings compares
// two trees.
std::map<std::string, std::string> tree_listing(const std::filesystem::path& root);

// A relative name `folders` folders deep, each folder called folder, ending
// in file: what an archive entry or a manifest may name.
std::string folders_deep(std::size_t folders, std::string_view file = "x.so", std::string_view folder = "d");

// A writable folder on another file system than the temporary folder
// (/dev/shm on most Linux machines), or nothing when the machine has none.
std::optional<std::filesystem::path> other_file_system_folder();

}  // namespace launcher::test
