// The text of one member of a JSON object's text, as it was written.
//
// A command's record argument is read from this text rather than from the
// parsed call: a parsed JSON value keeps the last of two equal keys, which
// would hide a key given twice inside the record from the strict reader.
#pragma once

#include <optional>
#include <string_view>

namespace launcher::records {

// The value text of `key` at the top level of `object` (the last one when the
// key is given twice, as a parsed value keeps it); none when the key is
// missing or the text is not an object. `object` must be JSON that a parser
// has already accepted. Nesting depth costs no stack.
std::optional<std::string_view> member_text(std::string_view object, std::string_view key);

}  // namespace launcher::records
