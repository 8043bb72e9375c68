#include "appcore/steam.hpp"
#include "testing/platform.hpp"
#include "testing/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::native;
using testing_support::TempDir;
using testing_support::write_file;

const std::string CFG_TAIL =
    native("/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg");
const std::string CSGO_TAIL = native("/steamapps/common/Counter-Strike Global Offensive/game/csgo");

// Installs CS2 (its cfg folder) under `library`.
void install_cs2(const std::string& library) {
  fs::create_directories(library + CFG_TAIL);
}

void write_vdf(const std::string& steam_root, const std::string& text) {
  fs::create_directories(steam_root + native("/steamapps"));
  write_file(steam_root + native("/steamapps/libraryfolders.vdf"), text);
}

// A "path" line of libraryfolders.vdf, its backslashes escaped as Steam writes them.
std::string path_line(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    escaped += c == '\\' ? "\\\\" : std::string(1, c);
  }
  return "\"path\" \"" + escaped + "\"\n";
}

TEST(SteamVdf, LibraryFoldersFromPathEntries) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
       "(x86)\\\\Steam\"\n"
       "\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\r\n\t}\n}"
       "\n",
       {"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"}},
      {"\"PATH\" \"/a\"\n\"Path\" \"/b\"\n\"paths\" \"/c\"\n\"xpath\" \"/d\"", {"/a", "/b"}},
      {"\"path\" \"q\\\"uote\"\n\"path\" \"c:/forward/slashes/\"",
       {"q\"uote", "c:/forward/slashes/"}},
      {"\"path\" { \"path\" \"/in-a-block-named-path\" }\"path\"\"/adjacent\"",
       {"/in-a-block-named-path", "/adjacent"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto folders = appcore::library_folders(c.text);
    ASSERT_TRUE(folders) << c.text << ": " << folders.error().to_string();
    EXPECT_EQ(*folders, c.folders) << c.text;
  }
}

TEST(SteamVdf, AListTheReaderRefusesNamesNoFolders) {
  // Each of these holds a well-formed "path" entry before its fault.
  struct Case {
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"\"path\" \"/a\"\n\"path\" \"/unterminated\n\"path\" \"/b\"",
       "line break in a string at line 2 column 22"},
      {"\"path\" \"/a\"\n\"path\" \"/ends-in-escape\\",
       "EOF while parsing a string at line 2 column 24"},
      {"\"path\" \"/a\" \"path\"", "EOF while parsing a value at line 1 column 18"},
      {"\"path\" \"/a\"\nno quotes at all", "expected a quoted string at line 2 column 1"},
  };
  for (const Case& c : cases) {
    const auto folders = appcore::library_folders(c.text);
    ASSERT_FALSE(folders) << c.text;
    EXPECT_EQ(folders.error().to_string(), c.fault) << c.text;
  }
}

TEST(SteamVdf, CfgFolderJoinsSixComponents) {
  // The separator is the platform's; one already ending the library is kept as it is.
  EXPECT_EQ(appcore::cfg_dir_in("/lib"), "/lib" + CFG_TAIL);
  EXPECT_EQ(appcore::cfg_dir_in("/lib/"), "/lib/" + CFG_TAIL.substr(1));
}

TEST(SteamDetect, FindsTheFirstInstalledCandidate) {
  const TempDir home;
  const std::string steam = home / "Steam";
  const std::string lib_a = home / "LibA";
  const std::string lib_b = home / "LibB";
  fs::create_directories(steam + native("/steamapps"));
  const std::vector<std::string> roots{steam};

  // Nothing installed anywhere.
  EXPECT_EQ(appcore::detect_cfg_dir(roots), std::nullopt);

  // No libraryfolders.vdf: the Steam folder itself is tried.
  install_cs2(steam);
  EXPECT_EQ(appcore::detect_cfg_dir(roots), steam + CFG_TAIL);

  // Libraries come first, in file order; the Steam folder comes last even when listed.
  install_cs2(lib_a);
  install_cs2(lib_b);
  write_vdf(steam, path_line(steam) + path_line(lib_b) + path_line(lib_a));
  EXPECT_EQ(appcore::detect_cfg_dir(roots), steam + CFG_TAIL);
  write_vdf(steam, path_line(lib_b) + path_line(lib_a));
  EXPECT_EQ(appcore::detect_cfg_dir(roots), lib_b + CFG_TAIL);

  // A library path that ends with a separator gets no second one.
  write_vdf(steam, path_line(lib_a + native("/")));
  EXPECT_EQ(appcore::detect_cfg_dir(roots), lib_a + CFG_TAIL);
}

TEST(SteamDetect, UnusableCandidatesAreSkipped) {
  const TempDir home;
  const std::string steam = home / "Steam";
  const std::string lib = home / "Lib";
  install_cs2(steam);

  // A file where the cfg folder should be.
  fs::create_directories(lib + CSGO_TAIL);
  write_file(lib + CFG_TAIL, "not a folder");
  write_vdf(steam, path_line(lib));
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);

  // A list that is not UTF-8 (here UTF-16) names no libraries, even an installed one.
  const std::string other = home / "Other";
  install_cs2(other);
  std::string utf16 = "\xFF\xFE";
  for (const char c : path_line(other)) {
    utf16 += c;
    utf16 += '\0';
  }
  write_vdf(steam, utf16);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);
  write_vdf(steam, path_line(other + "\xC3"));
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);

  // Nor does one the KeyValues reader refuses, even a library named before the fault.
  write_vdf(steam, path_line(other) + "\"path\" \"unterminated\n");
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);
}

TEST(SteamDetect, LinkToAnInstalledCfgFolderCounts) {
  const TempDir home;
  const std::string steam = home / "Steam";
  const std::string other = home / "Other";
  const std::string linked = home / "Linked";
  install_cs2(steam);
  install_cs2(other);
  fs::create_directories(linked + CSGO_TAIL);
  std::error_code error;
  fs::create_directory_symlink(other + CFG_TAIL, linked + CFG_TAIL, error);
  if (error) {
    GTEST_SKIP() << "this system makes no folder links here: " << error.message();
  }
  write_vdf(steam, path_line(linked));
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), linked + CFG_TAIL);
}

TEST(SteamDetect, EachRootIsTriedInTurn) {
  const TempDir home;
  const std::string first = home / "first";
  const std::string second = home / "second";
  fs::create_directories(first + native("/steamapps"));
  install_cs2(second);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{first, second}), second + CFG_TAIL);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector<std::string>{}), std::nullopt);
}

} // namespace
