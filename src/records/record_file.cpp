#include "records/record_file.h"

namespace launcher::records {

void keep_broken_file(const std::filesystem::path& path) { platform::keep_copy_beside(path, ".bad"); }

}  // namespace launcher::records
