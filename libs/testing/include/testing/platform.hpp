#pragma once

// What the tests need to say the same thing on every platform: the error codes that the same
// fault gives on each, paths in the platform's own form, and text pasted into JSON safely.
//
//   EXPECT_EQ(result.error().text(), os_text(IS_A_FOLDER)); // "Is a directory (os error 21)"
//   EXPECT_EQ(detect(...), steam + native("/steamapps/common"));

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
// The faults, as Windows reports them. The tests run as root on Linux and as an
// administrator under Wine, so permission bits stop nothing: faults are made of the file
// system's shape instead.
inline constexpr int MISSING_FILE = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr int MISSING_FOLDER = 3;   // ERROR_PATH_NOT_FOUND: a folder on the path is missing
inline constexpr int UNDER_A_FILE = 3;     // ERROR_PATH_NOT_FOUND: a file stands on the path
inline constexpr int IS_A_FOLDER = 5;      // ERROR_ACCESS_DENIED: a folder opened as a file
inline constexpr int RENAME_ON_FOLDER = 5; // ERROR_ACCESS_DENIED
inline constexpr int FILE_WHERE_FOLDER = 183; // ERROR_ALREADY_EXISTS: creating a folder on a file
inline constexpr int FILE_AS_FOLDER = 267;    // ERROR_DIRECTORY: a file used as a folder
#else
inline constexpr bool ON_WINDOWS = false;
inline constexpr int MISSING_FILE = 2;       // ENOENT
inline constexpr int MISSING_FOLDER = 2;     // ENOENT
inline constexpr int UNDER_A_FILE = 20;      // ENOTDIR
inline constexpr int IS_A_FOLDER = 21;       // EISDIR
inline constexpr int RENAME_ON_FOLDER = 21;  // EISDIR
inline constexpr int FILE_WHERE_FOLDER = 20; // ENOTDIR
inline constexpr int FILE_AS_FOLDER = 20;    // ENOTDIR
#endif

// "{system message} (os error {code})" for this platform's code, as the file layer says it.
[[nodiscard]] std::string os_text(int code);

// `path` with every '/' turned into the platform's separator.
[[nodiscard]] std::string native(std::string_view path);

// `text` as a JSON string literal, quotes included: paths hold backslashes on Windows.
[[nodiscard]] std::string json_string(std::string_view text);

// Runs `program` with `args` (no shell in between), its standard input read from the file
// `input` and its standard output written to the file `output`; standard error is kept.
// Returns the exit status, or -1 when the program could not be started.
int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, const std::string& output);

// Removes `folder` and everything in it, at any depth, ignoring failures.
void remove_tree(const std::string& folder);

// This process's id.
[[nodiscard]] unsigned long process_id();

// The folder of the running test executable: programs built beside it are found there.
[[nodiscard]] std::string own_folder();

} // namespace testing_support
