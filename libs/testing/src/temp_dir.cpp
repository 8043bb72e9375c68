/*
 * Makes a uniquely named folder for a test, removes it afterwards, and gives byte-exact file
 * access and a sorted listing inside it. Paths cross between std::filesystem and UTF-8 text only
 * through fs_path() and utf8_of(), and TempDir keeps both forms of its folder.
 */
#include "testing/temp_dir.hpp"

#include "testing/platform.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace testing_support {

std::filesystem::path fs_path(std::string_view utf8) {
  // char8_t text is what makes the path constructor read the bytes as UTF-8.
  return {std::u8string(utf8.begin(), utf8.end())};
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TempDir::TempDir() {
  // Test processes run side by side: the name holds this process's id and a random part, and
  // the folder is made only if nothing of that name exists yet.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "saydeck-test-" + std::to_string(process_id()) + "-" +
                             std::to_string(random() % 1'000'000'000);
    std::error_code error;
    // For a folder that already exists this returns false with no error set, and the loop tries
    // another name. A real error, such as a missing base folder, ends the loop at once.
    if (std::filesystem::create_directory(base / name, error)) {
      m_path = base / name;
      m_utf8 = utf8_of(m_path);
      return;
    }
    if (error) {
      throw std::system_error(error, "cannot make a test folder");
    }
  }
  throw std::runtime_error("cannot find a free test folder name");
}

TempDir::~TempDir() {
  remove_tree(m_utf8);
}

std::string TempDir::operator/(std::string_view name) const {
  // On Windows, home / "data/profile.json" is the folder followed by "\data\profile.json".
  return m_utf8 + native("/") + native(name);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + utf8_of(path));
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here as well, since writing to an unopened stream leaves it in a
  // failed state.
  if (!out) {
    throw std::runtime_error("cannot write " + utf8_of(path));
  }
}

std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::u8string relative = entry.path().lexically_relative(root).generic_u8string();
    out.emplace_back(relative.begin(), relative.end());
  }
  // Directory iteration has no specified order, so sorting makes listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace testing_support
