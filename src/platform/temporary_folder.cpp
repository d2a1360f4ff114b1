#include "platform/temporary_folder.h"

#include <utility>

#include "core/logged_failure.h"
#include "platform/temporary_name.h"

namespace launcher::platform {

namespace {

// Callers word the failure for their own context around the system's text.
Error cause_only(const Error& error) {
  return error.code() ? Error(error.code().message(), error.code()) : error;
}

}  // namespace

Result<TemporaryFolder> TemporaryFolder::create(const std::filesystem::path& base, std::string_view name, int mode) {
  auto base_folder = OpenFolder::open(base, false);
  if (!base_folder) return fail(cause_only(base_folder.error()));
  const auto made = create_temporary_folder(base, name, mode);
  if (!made) return fail(cause_only(made.error()));
  // Reached again through the folder held open and without following a
  // link: what is locked is the folder made here.
  auto self = base_folder->child_folder(made->filename().string(), false);
  if (!self) {
    base_folder->remove_empty_folder(made->filename().string());
    return fail(cause_only(self.error()));
  }
  auto lock = self->try_lock();
  return TemporaryFolder(std::move(*base_folder), std::move(*self), std::move(lock), *made);
}

std::optional<TemporaryFolder> TemporaryFolder::take_over(const std::filesystem::path& base, std::string_view name,
                                                          std::optional<std::string> temporary,
                                                          const std::function<bool(const OpenFolder&)>& ours) {
  auto base_folder = OpenFolder::open(base, false);
  if (!base_folder) return std::nullopt;
  auto self = base_folder->child_folder(std::string(name), false);
  if (!self) return std::nullopt;
  // Locked before it has its temporary name: no sweep ever sees it unheld.
  auto lock = self->try_lock();
  if (!lock) return std::nullopt;
  if (ours && !ours(*self)) return std::nullopt;
  if (temporary && !is_temporary_name_of(*temporary, name)) return std::nullopt;
  if (!temporary) temporary = temporary_name(name);
  const auto renamed = base_folder->rename_if_free(name, *temporary);
  if (!renamed || !*renamed) return std::nullopt;
  return TemporaryFolder(std::move(*base_folder), std::move(*self), std::move(lock), base / *temporary);
}

bool TemporaryFolder::in_place() const { return self_ && self_->is_at(path_.parent_path(), path_); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : base_(std::exchange(other.base_, std::nullopt)),
      self_(std::exchange(other.self_, std::nullopt)),
      lock_(std::exchange(other.lock_, std::nullopt)),
      path_(std::move(other.path_)) {}

TemporaryFolder::~TemporaryFolder() {
  if (!base_ || !self_) return;
  // Removed while still locked, so no sweep reads it as abandoned halfway.
  if (in_place()) log_if_failed("files", base_->remove_tree(path_.filename().string()));
}

}  // namespace launcher::platform
