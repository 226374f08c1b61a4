// The ICC test corpus beside the repository (../shared/corpus), read by the tests that walk it.
// An absent folder gives no files; the tests say so and skip.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zoltest {

// The files of icc/<folder> ("realworld" or "malformed"), sorted by path.
inline std::vector<std::string> CorpusFiles(const char* folder) {
  std::vector<std::string> out;
  const std::filesystem::path dir = std::filesystem::path(ZOL_CORPUS_DIR) / "icc" / folder;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zoltest
