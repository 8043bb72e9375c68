#include "appcore/steam.hpp"
#include "testing/damage.hpp"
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

TEST(SteamVdf, LibraryFoldersFromPathLines) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      // Doubled backslashes are single ones; a forward slash stays as written.
      {"\"path\"\t\t\"D:\\\\SteamLibrary\"\n\"path\" \"c:/forward/slashes/\"",
       {"D:\\SteamLibrary", "c:/forward/slashes/"}},
      // The key in any ASCII case, exactly four letters.
      {"\"PATH\" \"/a\"\n\"Path\" \"/b\"\n\"paths\" \"/c\"\n\"xpath\" \"/d\"\n\"pat\" \"/e\"\n"
       "\"p\xC3\xA1th\" \"/f\"",
       {"/a", "/b"}},
      // A backslash takes whatever follows, a quote included; the closing quote is one that
      // is not escaped.
      {"\"path\" \"q\\\"uote\\\\\" \"/not-this\"\n\"pa\\th\" \"/escaped-key\"",
       {"q\"uote\\", "/escaped-key"}},
      // Only one token, a second one unclosed, a line ending right after a backslash (the
      // carriage return before a line feed is not part of the line): nothing.
      {"\"path\"\n\"path\" \"/open\n\"path\" \"/esc\\\r\n\"path\" \"/esc\\", {}},
      // The structure is not read: any line of that shape counts, wherever it stands; only
      // the first two tokens of a line count, even when the second is a "path" inside a block.
      {"\"path\" { \"path\" \"/in-block\" }\n\"path\"\"/adjacent\" \"path\" \"/third\"\n"
       "  \"path\" \"/top\"",
       {"path", "/adjacent", "/top"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appcore::library_folders(c.text), c.folders) << c.text;
  }
}

// Damage of every kind costs at most the line it is on: the folders on whole "path" lines
// are found.
TEST(SteamVdf, DamagedListsKeepTheirWholePathLines) {
  const std::string list = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n"
                           "\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
                           "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"730\"\t\t\"1\"\n"
                           "\t\t}\n\t}\n\t\"1\"\n\t{\n"
                           "\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n";
  const auto with = [&list](std::string_view line, std::string_view replacement) {
    return testing_support::damaged(list, line, replacement);
  };
  const std::string second = "\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n";
  const std::vector<std::string> both{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"};
  const std::vector<std::string> first{both[0]};
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"whole", list, both},
      {"cut short in the second path", list.substr(0, list.find("Library")), first},
      {"cut short after the second path", list.substr(0, list.find(second) + second.size()), both},
      {"a [$WIN32] condition", with("\t\"1\"\n", "\t\"1\" [$WIN32]\n"), both},
      {"a #base line", "#base \"other.vdf\"\n" + list, both},
      // The first quoted token of the line is the folder itself.
      {"a bare key", with(second, "\t\tpath\t\t\"D:\\\\SteamLibrary\"\n"), first},
      {"a line break inside the path", with(second, "\t\t\"path\"\t\t\"D:\\\\Steam\nLibrary\"\n"),
       first},
      {"a stray token", with("\t\"1\"\n", "\t\"1\" \"stray\"\n\"stray\"\n}\n"), both},
      {"CRLF line ends", testing_support::with_line_ends(list, "\r\n"), both},
      // A carriage return ends no line: the whole text is one line, whose first token is
      // "libraryfolders".
      {"lone CR line ends", testing_support::with_line_ends(list, "\r"), {}},
      {"a byte order mark", "\xEF\xBB\xBF" + list, both},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appcore::library_folders(c.text), c.folders) << c.name;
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

  // A damaged line costs that line only: the library named before it is found.
  write_vdf(steam, "\"path\" \"unterminated\n" + path_line(other) + "}}}");
  EXPECT_EQ(appcore::detect_cfg_dir(std::vector{steam}), other + CFG_TAIL);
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
