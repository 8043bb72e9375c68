#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes. Tests work inside one of these, never in the real home folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // `path() / name` as text.
  [[nodiscard]] std::string operator/(std::string_view name) const;

private:
  std::filesystem::path m_path;
};

// Whole file as bytes; throws when it cannot be read (a test fault, not a case).
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Every entry under `root`, as sorted relative paths with '/' between parts.
[[nodiscard]] std::vector<std::string> tree(const std::filesystem::path& root);

} // namespace testing_support
