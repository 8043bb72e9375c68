#include "appcore/steam.hpp"
#include "testing/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

const std::string CFG_TAIL = "/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";

// Installs CS2 (its cfg folder) under `library`.
void install_cs2(const std::string& library) {
  fs::create_directories(library + CFG_TAIL);
}

void write_vdf(const std::string& steam_root, const std::string& text) {
  fs::create_directories(steam_root + "/steamapps");
  write_file(steam_root + "/steamapps/libraryfolders.vdf", text);
}

TEST(SteamVdf, LibraryFoldersFromPathLines) {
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
      {"\"path\"\n\"path\" \"/unterminated\n\"path\" \"/ends-in-escape\\", {}},
      {"\"path\" \"q\\\"uote\" \"ignored\"\n\"path\" \"c:/forward/slashes/\"",
       {"q\"uote", "c:/forward/slashes/"}},
      {"no quotes at all\n\n\"path\"\"/adjacent\"", {"/adjacent"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appcore::library_folders(c.text), c.folders) << c.text;
  }
}

TEST(SteamVdf, CfgFolderJoinsSixComponents) {
  EXPECT_EQ(appcore::cfg_dir_in("/lib"), "/lib" + CFG_TAIL);
  EXPECT_EQ(appcore::cfg_dir_in("/lib/"), "/lib" + CFG_TAIL);
}

TEST(SteamDetect, FindsTheFirstInstalledCandidate) {
  const TempDir home;
  const std::string steam = home / "Steam";
  const std::string lib_a = home / "LibA";
  const std::string lib_b = home / "LibB";
  fs::create_directories(steam + "/steamapps");
  const std::vector<std::string> roots{steam};

  // Nothing installed anywhere.
  EXPECT_EQ(appcore::detect_cfg_dir(roots), std::nullopt);

  // No libraryfolders.vdf: the Steam folder itself is tried.
  install_cs2(steam);
  EXPECT_EQ(appcore::detect_cfg_dir(roots), steam + CFG_TAIL);

  // Libraries come first, in file order; the Steam folder comes last even when listed.
  install_cs2(lib_a);
  install_cs2(lib_b);
  write_vdf(steam,
            "\"path\" \"" + steam + "\"\n\"path\" \"" + lib_b + "\"\n\"path\" \"" + lib_a + "\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(roots), steam + CFG_TAIL);
  write_vdf(steam, "\"path\" \"" + lib_b + "\"\n\"path\" \"" + lib_a + "\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(roots), lib_b + CFG_TAIL);

  // A library path that ends with a separator gets no second one.
  write_vdf(steam, "\"path\" \"" + lib_a + "/\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(roots), lib_a + CFG_TAIL);
}

TEST(SteamDetect, UnusableCandidatesAreSkipped) {
  const TempDir home;
  const std::string steam = home / "Steam";
  const std::string lib = home / "Lib";
  install_cs2(steam);

  // A file where the cfg folder should be.
  fs::create_directories(lib + "/steamapps/common/Counter-Strike Global Offensive/game/csgo");
  write_file(lib + CFG_TAIL, "not a folder");
  write_vdf(steam, "\"path\" \"" + lib + "\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);

  // A list that is not UTF-8 (here UTF-16) names no libraries, even an installed one.
  const std::string other = home / "Other";
  install_cs2(other);
  std::string utf16 = "\xFF\xFE";
  for (const char c : "\"path\" \"" + other + "\"\n") {
    utf16 += c;
    utf16 += '\0';
  }
  write_vdf(steam, utf16);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);
  write_vdf(steam, "\"path\" \"" + other + "\xC3\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), steam + CFG_TAIL);

  // A link to an installed cfg folder counts; a dangling one doesn't.
  const std::string linked = home / "Linked";
  fs::create_directories(linked + "/steamapps/common/Counter-Strike Global Offensive/game/csgo");
  fs::create_directory_symlink(other + CFG_TAIL, linked + CFG_TAIL);
  write_vdf(steam, "\"path\" \"" + linked + "\"\n");
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), linked + CFG_TAIL);
}

TEST(SteamDetect, EachRootIsTriedInTurn) {
  const TempDir home;
  const std::string first = home / "first";
  const std::string second = home / "second";
  fs::create_directories(first + "/steamapps");
  install_cs2(second);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{first, second}), second + CFG_TAIL);
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector<std::string>{}), std::nullopt);
}

} // namespace
