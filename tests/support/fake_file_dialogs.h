// File dialogs for tests: answers what the test queued (cancel when nothing
// is queued, or an end without an answer when the test says so) and records
// every dialog that was opened.
#pragma once

#include <deque>
#include <mutex>
#include <utility>

#include "desktop/file_dialogs.h"

namespace launcher::test {

class FakeFileDialogs final : public desktop::FileDialogs {
 public:
  void answer_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(std::move(folder));
  }
  void answer_files(std::vector<std::filesystem::path> files) {
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(files));
  }
  // The next dialog, of either kind, ends without an answer.
  void close_without_answer() {
    std::lock_guard lock(mutex_);
    close_next_ = true;
  }

  runtime::Task<Result<std::optional<std::filesystem::path>>> pick_folder(desktop::FolderDialog dialog) override {
    std::lock_guard lock(mutex_);
    folder_dialogs_.push_back(std::move(dialog));
    if (std::exchange(close_next_, false)) co_return fail(std::string(desktop::kDialogClosed));
    std::optional<std::filesystem::path> answer;
    if (!folders_.empty()) {
      answer = std::move(folders_.front());
      folders_.pop_front();
    }
    co_return answer;
  }

  runtime::Task<Result<std::vector<std::filesystem::path>>> pick_files(desktop::FilesDialog dialog) override {
    std::lock_guard lock(mutex_);
    files_dialogs_.push_back(std::move(dialog));
    if (std::exchange(close_next_, false)) co_return fail(std::string(desktop::kDialogClosed));
    std::vector<std::filesystem::path> answer;
    if (!files_.empty()) {
      answer = std::move(files_.front());
      files_.pop_front();
    }
    co_return answer;
  }

  std::vector<desktop::FolderDialog> folder_dialogs() const {
    std::lock_guard lock(mutex_);
    return folder_dialogs_;
  }
  std::vector<desktop::FilesDialog> files_dialogs() const {
    std::lock_guard lock(mutex_);
    return files_dialogs_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::deque<std::vector<std::filesystem::path>> files_;
  bool close_next_ = false;
  std::vector<desktop::FolderDialog> folder_dialogs_;
  std::vector<desktop::FilesDialog> files_dialogs_;
};

}  // namespace launcher::test
