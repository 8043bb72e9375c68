/*
 * Exercises the file layer on the real file system: joining and judging paths, atomic saves,
 * reads, folder checks, and the code and text an error carries. Each test that touches the disk
 * makes its own TempDir and works below it, so the tests share no files and need no order. A
 * typical one sets up the folder with the testing_support helpers, makes the bindcore call, then
 * compares the result and often the listing from tree(), where a leftover temporary file would
 * show up. Expected codes come mostly from testing_support constants so one assertion serves both
 * platforms, while whole message texts are compared on POSIX only.
 */
#include "bindcore/files.hpp"
#include "testing/platform.hpp"
#include "testing/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bindcore::join_path;
using bindcore::OsError;
using bindcore::read_file;
using bindcore::write_atomic;
using testing_support::IS_A_FOLDER;
using testing_support::MISSING_FILE;
using testing_support::MISSING_FOLDER;
using testing_support::native;
using testing_support::RENAME_ON_FOLDER;
using testing_support::TempDir;
using testing_support::tree;
using testing_support::UNDER_A_FILE;

// An ordinary constant rather than a preprocessor switch, so both branches of every `if (POSIX)`
// must compile on each platform.
constexpr bool POSIX = !testing_support::ON_WINDOWS;

TEST(OsError, TextIsSystemMessageThenCode) {
  const OsError error{MISSING_FILE};
  const std::string text = error.text();
  const std::string suffix = " (os error " + std::to_string(MISSING_FILE) + ")";
  // Strictly greater, because some message has to stand before the suffix. It also has to stop the
  // test here: with a shorter text the subtraction below would wrap round and substr would throw.
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  // Windows ends its system messages with a line break, which would otherwise land in the middle
  // of the text, before the code.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  if (POSIX) {
    EXPECT_EQ(text, "No such file or directory (os error 2)");
    EXPECT_EQ(OsError{EISDIR}.text(), "Is a directory (os error 21)");
    EXPECT_EQ(OsError{ENOTDIR}.text(), "Not a directory (os error 20)");
  }
}

TEST(OsError, NotFoundCoversMissingFileAndMissingFolder) {
  EXPECT_TRUE(OsError{MISSING_FILE}.is_not_found());
  EXPECT_TRUE(OsError{MISSING_FOLDER}.is_not_found());
  // A path that runs through a regular file counts as not found as well: nothing can exist there,
  // although POSIX reports it with a code of its own (20, not 2).
  EXPECT_TRUE(OsError{UNDER_A_FILE}.is_not_found());
  EXPECT_FALSE(OsError{IS_A_FOLDER}.is_not_found());
  EXPECT_FALSE(OsError{0}.is_not_found());
}

TEST(JoinPath, PutsOneSeparatorUnlessThereIsOne) {
  struct Case {
    std::string dir;
    std::string name;
    std::string expected;
  };
  // These hold on both platforms: an empty folder gives the bare name, without a separator that
  // would turn it into a path from the root, and a folder already ending in "/" gets no second
  // one.
  std::vector<Case> cases{
      {"", "quipkit.cfg", "quipkit.cfg"},
      {"/", "quipkit.cfg", "/quipkit.cfg"},
      {"cfg/", "quipkit.cfg", "cfg/quipkit.cfg"},
  };
  if (POSIX) {
    cases.push_back({"/game/cfg", "quipkit.cfg", "/game/cfg/quipkit.cfg"});
    cases.push_back({"cfg\\", "a", "cfg\\/a"}); // a backslash is a name character here
    cases.push_back({"cfg//", "a", "cfg//a"});  // no normalisation
  } else {
    cases.push_back({R"(C:\game\cfg)", "quipkit.cfg", R"(C:\game\cfg\quipkit.cfg)"});
    cases.push_back({R"(C:\game\cfg\)", "quipkit.cfg", R"(C:\game\cfg\quipkit.cfg)"});
    // The separator added is a backslash even after a folder written with "/", and the slashes
    // already there stay as they are.
    cases.push_back({"C:/game/cfg", "a", R"(C:/game/cfg\a)"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(join_path(c.dir, c.name), c.expected) << "dir: " << c.dir;
  }
}

TEST(IsAbsolutePath, OnlyPathsThatNameOnePlace) {
  struct Case {
    std::string path;
    bool absolute;
  };
  std::vector<Case> cases{{"", false}, {"cfg", false}, {"./cfg", false}, {"..", false}};
  if (POSIX) {
    // "~" is an ordinary name to the file system, since only a shell expands it, and a drive
    // letter has no meaning on POSIX.
    cases.insert(
        cases.end(),
        {{"/", true}, {"/game/cfg", true}, {"//game", true}, {"~/cfg", false}, {"C:\\cfg", false}});
  } else {
    // A drive counts only with a letter and a slash after the colon: "C:" and "C:cfg" depend on
    // the current folder of that drive, and "\cfg" and "/cfg" on the current drive. Two leading
    // slashes need a server name after them, so a bare "\\" is not absolute.
    cases.insert(cases.end(), {{R"(C:\cfg)", true},
                               {"c:/cfg", true},
                               {R"(C:\)", true},
                               {R"(\\server\share\cfg)", true},
                               {"//server/share", true},
                               {R"(\\?\C:\cfg)", true},
                               {"C:", false},
                               {"C:cfg", false},
                               {R"(\cfg)", false},
                               {"/cfg", false},
                               {R"(\\)", false},
                               {R"(1:\cfg)", false}});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(bindcore::is_absolute_path(c.path), c.absolute) << c.path;
  }
}

TEST(WriteAtomic, CreatesTheFile) {
  const TempDir dir;
  const std::string path = dir / "a.cfg";
  ASSERT_TRUE(write_atomic(path, "hello\n"));
  EXPECT_EQ(testing_support::read_file(path), "hello\n");
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"a.cfg"});
}

TEST(WriteAtomic, ReplacesContentWholeAndLeavesNoTemp) {
  const TempDir dir;
  const std::string path = dir / "a.cfg";
  // The old content is far longer than the new, so a save that wrote over it in place without
  // cutting the file would leave x's after "short".
  testing_support::write_file(path, std::string(10000, 'x'));
  ASSERT_TRUE(write_atomic(path, "short"));
  EXPECT_EQ(testing_support::read_file(path), "short");
  // Empty content is a valid save: the file stays, with no bytes in it, and is not removed.
  ASSERT_TRUE(write_atomic(path, ""));
  EXPECT_EQ(testing_support::read_file(path), "");
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"a.cfg"});
}

TEST(WriteAtomic, LeavesFilesOfOtherNamesAlone) {
  // What another writer has in progress, or left behind, under any name: a folder or a file
  // at the old fixed temporary name, and a temporary file of another process.
  const TempDir dir;
  const std::string path = dir / "a.cfg";
  // A folder at this name would block a writer that used the path plus ".tmp" for its temporary
  // file.
  fs::create_directory(path + ".tmp");
  const std::string other = path + ".1-0123456789abcdef.tmp";
  testing_support::write_file(other, "another writer's");
  ASSERT_TRUE(write_atomic(path, "new"));
  ASSERT_TRUE(write_atomic(path, "newer"));
  EXPECT_EQ(testing_support::read_file(path), "newer");
  EXPECT_EQ(testing_support::read_file(other), "another writer's");
  EXPECT_EQ(tree(dir.path()),
            (std::vector<std::string>{"a.cfg", "a.cfg.1-0123456789abcdef.tmp", "a.cfg.tmp"}));
}

// Two writers saving the same file at once (two windows on one data folder): every save
// succeeds, a reader only ever sees one whole version, and no temporary file is left.
TEST(WriteAtomic, ConcurrentWritersNeverTearOrLoseASave) {
  const TempDir dir;
  const std::string path = dir / "profile.json";
  // The versions differ in both length and letter, so a cut file or a mix of the two equals
  // neither.
  const std::string versions[] = {std::string(20000, 'a'), std::string(30000, 'b')};
  // The file has to exist before the reader starts, because the reader counts a failed read as a
  // torn one.
  ASSERT_TRUE(write_atomic(path, versions[0]));
  constexpr int SAVES = 100;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Windows refuses to replace a file that another handle holds open, as a reader's does
  // there, so the reader watches on POSIX only.
  std::thread reader([&] {
    // On Windows this loop ends at once, so torn stays 0 and the check on it below holds without
    // any reads.
    while (POSIX && !done) {
      auto read = read_file(path);
      // A read that fails counts too, so even a moment in which the path names no file, as between
      // a delete and a rename, would be caught.
      if (!read || (*read != versions[0] && *read != versions[1])) {
        ++torn;
      }
    }
  });
  std::atomic<int> failed{0};
  std::string first_failure; // written once, by the first writer that fails
  std::thread writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = std::thread([&, w] {
      for (int i = 0; i < SAVES; ++i) {
        // The atomic failed++ yields the value before the addition, so just one writer sees 0 and
        // touches first_failure; the string needs no lock. It is evaluated only when the save
        // failed, because && stops before it otherwise. The main thread reads the string after
        // both joins.
        if (auto written = write_atomic(path, versions[w]); !written && failed++ == 0) {
          first_failure = written.error().text();
        }
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  // Set only after both writers have ended, so that the reader watches up to the last save. The
  // reader is joined before torn is checked.
  done = true;
  reader.join();
  if (POSIX) {
    EXPECT_EQ(failed, 0) << first_failure;
  } else {
    // Windows (and Wine) refuse a rename over a file that another rename is replacing at
    // that moment: such a save fails whole, with the old file kept and its temporary file
    // gone, and the next one goes through.
    EXPECT_LT(failed, 2 * SAVES) << first_failure;
  }
  const std::string last = testing_support::read_file(path);
  EXPECT_TRUE(last == versions[0] || last == versions[1]);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"profile.json"});
}

TEST(WriteAtomic, WritesLargeAndBinaryContent) {
  const TempDir dir;
  const std::string path = dir / "big.bin";
  // 8 MiB, to go well beyond what a single small buffer would hold.
  std::string bytes(std::size_t{8} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The i / 7 part keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 36. The whole repeats after 1792 bytes, so neighbouring blocks of 4096 bytes differ and a
    // swap of two would show. The values include NUL and line-break bytes, which a text-mode write
    // could alter.
    bytes[i] = static_cast<char>((i * 131U + i / 7U) & 0xFFU);
  }
  ASSERT_TRUE(write_atomic(path, bytes));
  auto back = read_file(path);
  ASSERT_TRUE(back);
  // A plain comparison, since EXPECT_EQ would print both 8 MiB strings on failure.
  EXPECT_TRUE(*back == bytes);
}

TEST(WriteAtomic, MissingFolderIsNotFoundAndCreatesNothing) {
  const TempDir dir;
  const std::string path = join_path(dir / "missing", "a.cfg");
  auto result = write_atomic(path, "x");
  ASSERT_FALSE(result);
  // The save does not make the missing folder; a caller that wants it calls create_dirs first, as
  // the long-path test below does.
  EXPECT_EQ(result.error().code, MISSING_FOLDER);
  EXPECT_TRUE(result.error().is_not_found());
  if (POSIX) {
    EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
  }
  EXPECT_TRUE(tree(dir.path()).empty());
}

TEST(WriteAtomic, PathUnderARegularFileIsNotFound) {
  const TempDir dir;
  testing_support::write_file(dir / "file", "keep");
  auto result = write_atomic(join_path(dir / "file", "a.cfg"), "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, UNDER_A_FILE);
  EXPECT_TRUE(result.error().is_not_found());
  // The regular file that stands where a folder was expected must come through untouched.
  EXPECT_EQ(testing_support::read_file(dir / "file"), "keep");
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"file"});
}

TEST(WriteAtomic, RenameFailureRemovesTheTempAndKeepsTheTarget) {
  const TempDir dir;
  const std::string path = dir / "a.cfg"; // a non-empty folder where the file should be
  fs::create_directory(path);
  testing_support::write_file(join_path(path, "inside.txt"), "inside");
  // A file can't be renamed over a folder, so the save fails at its last step, when the new bytes
  // may already lie in a temporary file beside the target. The listing below shows that this file
  // is gone again.
  auto result = write_atomic(path, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, RENAME_ON_FOLDER);
  EXPECT_FALSE(result.error().is_not_found());
  if (POSIX) {
    EXPECT_EQ(result.error().text(), "Is a directory (os error 21)");
  }
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a.cfg", "a.cfg/inside.txt"}));
  EXPECT_EQ(testing_support::read_file(join_path(path, "inside.txt")), "inside");
}

TEST(WriteAtomic, NonAsciiFileName) {
  const TempDir dir;
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows: "\x9Fe" would be read as one escape that is too large for a char.
  const std::string path = dir / "gr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80.cfg"; // "grüße 😀.cfg"
  ASSERT_TRUE(write_atomic(path, "hi"));
  auto back = read_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "hi");
  EXPECT_EQ(tree(dir.path()).size(), 1U);
}

TEST(WriteAtomic, PathWithANulByteIsRefused) {
  const TempDir dir;
  // The length is given because the constructor from a bare literal would stop at the NUL and keep
  // only "a".
  const std::string path = dir / std::string("a\0b", 3);
  // System calls take a path up to its first NUL, so without a refusal this would create a file
  // named "a", and the empty listing below would fail.
  EXPECT_FALSE(write_atomic(path, "x"));
  EXPECT_FALSE(read_file(path));
  EXPECT_TRUE(tree(dir.path()).empty());
}

// A link at the target is written through: the file it leads to gets the bytes, replaced in
// its own folder, and the link stays a link.
TEST(WriteAtomic, WritesThroughLinksToTheirTarget) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // link -> what it names
    bool target_exists;
  };
  // A relative link is resolved from the folder that holds it, here cfg, not from the current
  // folder of the process.
  const std::string target = native("../synced/a.cfg");
  std::vector<Case> cases{
      {"relative link", {{"cfg/a.cfg", target}}, true},
      {"chain of links", {{"cfg/a.cfg", "b.cfg"}, {"cfg/b.cfg", target}}, true},
  };
  if (POSIX) {
    // Windows resolves a link through the file it opens, so its target must exist.
    cases.push_back({"link to a file not made yet", {{"cfg/a.cfg", target}}, false});
  }
  for (const Case& c : cases) {
    const TempDir dir;
    fs::create_directory(dir / "cfg");
    fs::create_directory(dir / "synced");
    if (c.target_exists) {
      testing_support::write_file(dir / "synced/a.cfg", "old");
    }
    std::error_code error;
    for (const auto& [link, names] : c.links) {
      fs::create_symlink(testing_support::fs_path(names), dir.path() / link, error);
    }
    // Windows may deny links to an ordinary account. The skip returns from the whole test, so the
    // loop of links further down is left out too.
    if (error) {
      GTEST_SKIP() << "this system makes no file links here: " << error.message();
    }
    ASSERT_TRUE(write_atomic(dir / "cfg/a.cfg", "new")) << c.name;
    EXPECT_EQ(testing_support::read_file(dir / "synced/a.cfg"), "new") << c.name;
    // Renaming the temporary file onto the link's own path would have put a regular file in place
    // of the link, with the synced file still old.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "cfg/a.cfg")) << c.name;
    std::vector<std::string> expected{"cfg", "synced", "synced/a.cfg"};
    for (const auto& link : c.links) {
      expected.push_back(link.first);
    }
    // The links were appended after the fixed names, while the listing is in order: "cfg/a.cfg"
    // belongs between "cfg" and "synced".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir.path()), expected) << c.name;
  }
  // Links in a loop lead nowhere: the error, and nothing written.
  const TempDir dir;
  std::error_code error;
  fs::create_symlink("b.cfg", dir.path() / "a.cfg", error);
  fs::create_symlink("a.cfg", dir.path() / "b.cfg", error);
  // An assertion and not a skip, because the cases above have already shown that links can be made
  // here.
  ASSERT_FALSE(error);
  EXPECT_FALSE(write_atomic(dir / "a.cfg", "new"));
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a.cfg", "b.cfg"}));
}

TEST(ReadFile, ReturnsTheBytes) {
  const TempDir dir;
  // The length of 6 keeps the NUL inside. The byte FF is not valid UTF-8, and the CR LF pair would
  // change if the file were read in text mode.
  const std::string bytes("a\0b\xFF\r\n", 6);
  testing_support::write_file(dir / "f", bytes);
  testing_support::write_file(dir / "empty", "");
  auto back = read_file(dir / "f");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
  // An empty file is a success with an empty string, which a caller can tell from a missing file.
  auto empty = read_file(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(ReadFile, MissingFileIsNotFound) {
  const TempDir dir;
  auto result = read_file(dir / "missing.json");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, MISSING_FILE);
  EXPECT_TRUE(result.error().is_not_found());
  if (POSIX) {
    EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
  }
}

TEST(ReadFile, MissingFolderOnThePathIsNotFound) {
  const TempDir dir;
  auto result = read_file(join_path(dir / "missing", "profile.json"));
  ASSERT_FALSE(result);
  // On POSIX this is the same code 2 as for a missing file, but Windows has a separate code for a
  // missing folder, so is_not_found() has to know both.
  EXPECT_EQ(result.error().code, MISSING_FOLDER);
  EXPECT_TRUE(result.error().is_not_found());
}

TEST(ReadFile, PathUnderARegularFileIsNotFound) {
  const TempDir dir;
  testing_support::write_file(dir / "file", "x");
  auto result = read_file(join_path(dir / "file", "profile.json"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, UNDER_A_FILE);
  EXPECT_TRUE(result.error().is_not_found());
  if (POSIX) {
    EXPECT_EQ(result.error().text(), "Not a directory (os error 20)");
  }
}

TEST(ReadFile, FolderIsAnErrorThatIsNotNotFound) {
  const TempDir dir;
  fs::create_directory(dir / "sub");
  auto result = read_file(dir / "sub");
  ASSERT_FALSE(result);
  // On Linux a folder can be opened for reading and only the read itself is refused, so the error
  // may arise after a successful open. It must not pass for "not found", since something does
  // exist at the path.
  EXPECT_EQ(result.error().code, IS_A_FOLDER);
  EXPECT_FALSE(result.error().is_not_found());
  if (POSIX) {
    EXPECT_EQ(result.error().text(), "Is a directory (os error 21)");
  }
}

TEST(IsDir, FoldersOnly) {
  const TempDir dir;
  fs::create_directory(dir.path() / "d");
  testing_support::write_file(dir.path() / "f", "x");
  EXPECT_TRUE(bindcore::is_dir(dir / "d"));
  EXPECT_TRUE(bindcore::is_dir(dir / "d/"));
  EXPECT_FALSE(bindcore::is_dir(dir / "f"));
  EXPECT_FALSE(bindcore::is_dir(dir / "f/sub"));
  EXPECT_FALSE(bindcore::is_dir(dir / "missing"));
  EXPECT_FALSE(bindcore::is_dir(""));
  // The slash binds tighter than the plus, so this is the path of the existing folder with a NUL
  // appended. A system call would stop at that NUL and find the folder, hence the answer has to be
  // false.
  EXPECT_FALSE(bindcore::is_dir(dir / "d" + std::string(1, '\0')));
}

TEST(IsDir, FollowsLinks) {
  const TempDir dir;
  fs::create_directory(dir.path() / "d");
  std::error_code error;
  fs::create_directory_symlink(dir.path() / "d", dir.path() / "link", error);
  if (error) {
    GTEST_SKIP() << "this system makes no folder links here: " << error.message();
  }
  // This overload throws on failure, which is fine once the first link has been made.
  fs::create_directory_symlink(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_TRUE(bindcore::is_dir(dir / "link"));
  EXPECT_FALSE(bindcore::is_dir(dir / "dangling"));
}

// Folders of any name and depth: players' Steam libraries and user names are not ASCII,
// and a deep library passes the classic 260-character path limit of Windows.
TEST(Files, NonAsciiAndLongPaths) {
  const TempDir dir;
  std::string deep = dir / "Стим 😀";
  // Depth comes from many short names, as file systems commonly limit a single name to about 255.
  // size() counts UTF-8 bytes: the first folder's name takes 13 bytes but only 7 UTF-16 units, so
  // 300 leaves a margin above the 260 of Windows.
  while (deep.size() < 300) {
    deep = join_path(deep, "Counter-Strike Global Offensive");
  }
  const std::vector<std::string> folders{dir / "Стим 😀", deep};
  for (const std::string& folder : folders) {
    ASSERT_TRUE(bindcore::create_dirs(folder)) << folder;
    EXPECT_TRUE(bindcore::is_dir(folder)) << folder;
    const std::string file = join_path(folder, "профиль.json");
    ASSERT_TRUE(write_atomic(file, "{}")) << file;
    // The second save replaces an existing file, so the rename over a target is tried at this
    // depth too, not just the creation.
    ASSERT_TRUE(write_atomic(file, "{\"a\":1}")) << file;
    EXPECT_EQ(read_file(file), std::string("{\"a\":1}")) << file;
    EXPECT_TRUE(bindcore::rename_file(file, join_path(folder, "b.json"))) << file;
    EXPECT_EQ(read_file(join_path(folder, "b.json")), std::string("{\"a\":1}")) << file;
  }
  // The names reached the file system as written, not through a code page.
  EXPECT_EQ(testing_support::read_file(testing_support::fs_path(dir / "Стим 😀/b.json")),
            "{\"a\":1}");
}

} // namespace
