// Build tool: writes a C++ source that embeds files in the executable.
//
//   embed_pages pages OUT.cpp FUNCTION POLICY.txt FOLDER [LIST ROOT]
//     every file under FOLDER, Brotli-compressed, as a launcher::webui::PageAssets
//     with the SHA-256 hash source of each script and the policy text; LIST adds
//     third-party files, one "/served/path = file under ROOT" a line;
//   embed_pages blob OUT.cpp FUNCTION FILE
//     one file as it is, as a std::string_view.
//
// FUNCTION may be qualified ("launcher::shell::app_pages").
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "embed_pages: cannot read " << path << "\n";
    std::exit(1);
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "embed_pages: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[128];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string cxx_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& data) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << static_cast<int>(static_cast<unsigned char>(data[i])) << ',';
  }
  out << "0};\n";
}

struct Function {
  std::vector<std::string> namespaces;
  std::string name;
};

Function split(const std::string& qualified) {
  Function f;
  size_t start = 0, pos;
  while ((pos = qualified.find("::", start)) != std::string::npos) {
    f.namespaces.push_back(qualified.substr(start, pos - start));
    start = pos + 2;
  }
  f.name = qualified.substr(start);
  return f;
}

void open_namespaces(std::ostream& out, const Function& f) {
  for (const auto& ns : f.namespaces) out << "namespace " << ns << " {\n";
}

void close_namespaces(std::ostream& out, const Function& f) {
  for (size_t i = 0; i < f.namespaces.size(); ++i) out << "}\n";
}

// Leaves an unchanged output alone so that nothing recompiles.
void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec) && read_file(path) == text) return;
  std::ofstream(path, std::ios::binary) << text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Served path and source file of each listed third-party file.
std::vector<std::pair<std::string, fs::path>> listed_files(const fs::path& list, const fs::path& root) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::istringstream lines(read_file(list));
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      std::cerr << "embed_pages: no '=' in " << list << ": " << line << "\n";
      std::exit(1);
    }
    out.emplace_back(trimmed(line.substr(0, eq)), root / trimmed(line.substr(eq + 1)));
  }
  return out;
}

int pages(const fs::path& out_path, const Function& f, const fs::path& policy, const fs::path& folder,
          const std::vector<std::pair<std::string, fs::path>>& extra) {
  std::vector<std::pair<std::string, fs::path>> files;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file())
        files.emplace_back("/" + fs::relative(entry.path(), folder).generic_string(), entry.path());
  files.insert(files.end(), extra.begin(), extra.end());
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Generated by embed_pages from " << folder.string() << "; do not edit.\n"
      << "#include \"webui/page_assets.h\"\n\nnamespace {\n";
  std::vector<std::string> paths, hashes;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [served, source] = files[i];
    const std::string data = read_file(source);
    const std::string packed = brotli(data);
    write_bytes(out, "file" + std::to_string(i), packed);
    sizes.push_back(packed.size());
    paths.push_back(served);
    if (source.extension() == ".js" || source.extension() == ".mjs") hashes.push_back(sha256_source(data));
  }
  out << "const launcher::webui::PageAsset files[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    out << "  {" << cxx_string(paths[i]) << ", {reinterpret_cast<const char*>(file" << i << "), " << sizes[i]
        << "}},\n";
  if (files.empty()) out << "  {\"\", {}},\n";
  out << "};\nconst std::string_view hashes[] = {\n";
  for (const auto& h : hashes) out << "  " << cxx_string(h) << ",\n";
  if (hashes.empty()) out << "  \"\",\n";
  out << "};\nconst char policy[] = " << cxx_string(read_file(policy)) << ";\n}  // namespace\n\n";
  open_namespaces(out, f);
  out << "const launcher::webui::PageAssets& " << f.name << "() {\n"
      << "  static const launcher::webui::PageAssets assets{\n"
      << "      std::span(files, " << files.size() << "), std::span(hashes, " << hashes.size()
      << "), std::string_view(policy, sizeof policy - 1)};\n"
      << "  return assets;\n}\n";
  close_namespaces(out, f);
  write_if_changed(out_path, out.str());
  return 0;
}

int blob(const fs::path& out_path, const Function& f, const fs::path& file) {
  std::ostringstream out;
  out << "// Generated by embed_pages from " << file.string() << "; do not edit.\n"
      << "#include <string_view>\n\nnamespace {\n";
  const std::string data = read_file(file);
  write_bytes(out, "bytes", data);
  out << "}  // namespace\n\n";
  open_namespaces(out, f);
  out << "std::string_view " << f.name << "() {\n  return {reinterpret_cast<const char*>(bytes), " << data.size()
      << "};\n}\n";
  close_namespaces(out, f);
  write_if_changed(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "pages") return pages(args[1], split(args[2]), args[3], args[4], {});
  if (args.size() == 7 && args[0] == "pages")
    return pages(args[1], split(args[2]), args[3], args[4], listed_files(args[5], args[6]));
  if (args.size() == 4 && args[0] == "blob") return blob(args[1], split(args[2]), args[3]);
  std::cerr << "usage: embed_pages pages OUT FUNCTION POLICY FOLDER [LIST ROOT] | embed_pages blob OUT FUNCTION FILE\n";
  return 2;
}
