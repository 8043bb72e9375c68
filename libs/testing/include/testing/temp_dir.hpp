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
  // The folder as UTF-8 text.
  [[nodiscard]] const std::string& text() const { return m_utf8; }
  // The folder joined with `name` as UTF-8 text, every '/' in `name` in the platform's form.
  [[nodiscard]] std::string operator/(std::string_view name) const;

private:
  std::filesystem::path m_path;
  std::string m_utf8;
};

// A path from UTF-8 text, and back: std::filesystem would read and write narrow text in the
// ANSI code page on Windows.
[[nodiscard]] std::filesystem::path fs_path(std::string_view utf8);
[[nodiscard]] std::string utf8_of(const std::filesystem::path& path);

// Whole file as bytes; throws when it cannot be read (a test fault, not a case).
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Every entry under `root`, as sorted relative paths with '/' between parts.
[[nodiscard]] std::vector<std::string> tree(const std::filesystem::path& root);

} // namespace testing_support
