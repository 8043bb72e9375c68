#include "appcore/picker.hpp"
#include "testing/platform.hpp"
#include "testing/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::native;
using testing_support::TempDir;
using testing_support::write_file;

const std::string CFG_TAIL = "/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";

// One layout of folders and where the picker should open in it. A path that begins with '/'
// stands for that path under the case's own temporary folder; any other is used as written.
struct Case {
  const char* name;
  std::vector<std::string> folders;   // made, with their parents
  std::vector<std::string> files;     // plain files, their folders made
  std::vector<std::string> libraries; // listed in /steam's libraryfolders.vdf
  std::vector<std::string> roots;     // the Steam folders, in order
  std::optional<std::string> cfg_dir; // saved in the settings
  std::optional<std::string> start;   // the answer
};

TEST(PickerStartFolder, OpensOnTheNearestFolderThatExists) {
  const Case cases[] = {
      {"the saved cfg folder, even when CS2 is found elsewhere",
       {"/cfg", "/steam" + CFG_TAIL},
       {},
       {},
       {"/steam"},
       "/cfg",
       "/cfg"},
      {"a saved cfg folder that is gone: the common folder of the library CS2 is in",
       {"/steam" + CFG_TAIL},
       {},
       {},
       {"/steam"},
       "/gone/cfg",
       "/steam/steamapps/common"},
      {"the library CS2 is in, not the first library that has a common folder",
       {"/lib_a/steamapps/common", "/lib_b" + CFG_TAIL},
       {},
       {"/lib_a", "/lib_b"},
       {"/steam"},
       std::nullopt,
       "/lib_b/steamapps/common"},
      {"CS2 nowhere: the first library, in the order detection looks, with a common folder",
       {"/steam/steamapps/common", "/lib_b/steamapps/common", "/second/steamapps/common"},
       {},
       {"/lib_a", "/lib_b"},
       {"/steam", "/second"},
       std::nullopt,
       "/lib_b/steamapps/common"},
      {"the Steam folder, its own common folder a file",
       {"/steam/steamapps"},
       {"/steam/steamapps/common"},
       {},
       {"/steam"},
       std::nullopt,
       "/steam"},
      {"the first Steam folder that exists",
       {"/second/steamapps"},
       {},
       {},
       {"/first", "/second"},
       std::nullopt,
       "/second"},
      {"a saved cfg folder that is a file, with no Steam", {}, {"/cfg"}, {}, {}, "/cfg", {}},
      // A relative one would open wherever the process happens to run.
      {"a saved cfg folder that is relative", {"/cfg"}, {}, {}, {}, "cfg", {}},
      {"an empty saved cfg folder", {}, {}, {}, {}, "", {}},
      {"nothing saved and no Steam", {}, {}, {}, {}, std::nullopt, {}},
      {"nothing saved and no Steam folder that exists", {}, {}, {}, {"/steam"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const TempDir home;
    const auto at = [&home](const std::string& path) {
      return path.starts_with('/') ? home / path.substr(1) : path;
    };
    for (const std::string& folder : c.folders) {
      fs::create_directories(testing_support::fs_path(at(folder)));
    }
    for (const std::string& file : c.files) {
      fs::create_directories(testing_support::fs_path(at(file)).parent_path());
      write_file(testing_support::fs_path(at(file)), "not a folder");
    }
    if (!c.libraries.empty()) {
      std::string vdf = "\"libraryfolders\"\n{\n";
      for (std::size_t k = 0; k < c.libraries.size(); ++k) {
        std::string escaped;
        for (const char ch : at(c.libraries[k])) {
          escaped += ch == '\\' ? "\\\\" : std::string(1, ch);
        }
        vdf += "\t\"" + std::to_string(k) + "\"\n\t{\n\t\t\"path\"\t\t\"" + escaped + "\"\n\t}\n";
      }
      fs::create_directories(testing_support::fs_path(home / "steam/steamapps"));
      write_file(testing_support::fs_path(home / "steam/steamapps/libraryfolders.vdf"),
                 vdf + "}\n");
    }
    std::vector<std::string> roots;
    for (const std::string& root : c.roots) {
      roots.push_back(at(root));
    }
    const auto at_if = [&at](const std::optional<std::string>& path) {
      return path ? std::optional(at(*path)) : std::nullopt;
    };
    EXPECT_EQ(appcore::picker_start_folder(at_if(c.cfg_dir), roots), at_if(c.start)) << c.name;
  }
}

} // namespace
