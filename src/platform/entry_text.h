// A folder entry's name, ended for the system in a buffer as long as the
// longest name it allows: the thousands of files of a run then cost no
// string made for each name handed to a system call.
#pragma once

#include <climits>
#include <string_view>

namespace launcher::platform {

class EntryText {
 public:
  explicit EntryText(std::string_view name);
  EntryText(const EntryText&) = delete;
  EntryText& operator=(const EntryText&) = delete;

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  // 0 for one name a folder can hold (is_entry_name); else the errno a
  // system call would answer: EINVAL for a path, an empty name, "." or "..",
  // and ENAMETOOLONG for a name longer than the system allows.
  int refusal() const { return refusal_; }

 private:
  char text_[NAME_MAX + 1];
  std::size_t size_ = 0;
  int refusal_ = 0;
};

}  // namespace launcher::platform
