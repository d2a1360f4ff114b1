/*
 * Copies a name into the fixed buffer or records why not; a refused name leaves size_ at 0, so the
 * text is empty.
 */
#include "platform/entry_text.h"

#include <cerrno>

#include "core/safe_path.h"

namespace launcher::platform {

EntryText::EntryText(std::string_view name) {
  if (!is_entry_name(name)) {
    refusal_ = EINVAL;
  } else if (name.size() > NAME_MAX) {
    refusal_ = ENAMETOOLONG;
  } else {
    name.copy(text_, name.size());
    size_ = name.size();
  }
  text_[size_] = '\0';
}

}  // namespace launcher::platform
