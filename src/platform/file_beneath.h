// Whole files written beneath a folder whose inner folders outside text
// names (a manifest, an archive, a document's id), through a temporary file
// named by temporary_name, as every such write is.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace launcher::platform {

class OpenFolder;

// Replaces the file at path, which lies beneath root, through a temporary
// file, fsync and rename (fill_file_in). The folders from root down to it are reached, and
// made when missing, without following any link, so a link planted among
// them can't lead the write elsewhere; a link at the file's own place is
// replaced, not followed. root itself is opened as any path is (a game
// folder the player moved behind a link keeps working). The file gets mode
// 644: it is a game file, not a record. Fails with the system's description
// of a failed write, or with a sentence naming the folder that couldn't be
// reached.
Result<void> write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                std::string_view bytes);
// The same for the file name (a plain name) in a folder already reached.
Result<void> write_file_in(const OpenFolder& folder, const std::string& name, std::string_view bytes);
// The same with what fill writes to the temporary file's descriptor (piece
// by piece, say); fill answers the failure it met. The one way a whole file
// is written through a temporary file and a rename: every other write of a
// whole file comes here. Unless sync is set neither the file nor the
// rename is flushed: for files checked and made again whenever they are
// found wrong, whose writer flushes once when all are written. The file is
// made with mode (before the umask). A check, when given, is what the whole
// file must pass before it takes the name: it gets the temporary file's
// path, with nothing holding the file open for writing (so it can be
// started as a program), and a failure leaves the name as it was.
using WrittenCheck = std::function<Result<void>(const std::filesystem::path& written)>;
Result<void> fill_file_in(const OpenFolder& folder, const std::string& name,
                          const std::function<Result<void>(int fd)>& fill, bool sync = true, int mode = 0644,
                          const WrittenCheck& check = {});
// The same with the bytes of the file source (the caller's own, followed
// like any path), read piece by piece.
Result<void> copy_file_beneath(const std::filesystem::path& root, const std::filesystem::path& source,
                               const std::filesystem::path& path);

}  // namespace launcher::platform
