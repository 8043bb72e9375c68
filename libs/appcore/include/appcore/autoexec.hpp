#pragma once

// Making CS2's autoexec.cfg load the generated binds: the file gets the line "exec quipkit"
// once. The file is handled as bytes, never decoded, so any encoding and any line endings
// survive; only what is missing is added.

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace appcore {

inline constexpr std::string_view EXEC_LINE = "exec quipkit";

enum class AutoexecOutcome { Created, Appended, AlreadyPresent };

// "Created", "Appended" or "AlreadyPresent": the names the page receives.
[[nodiscard]] std::string_view outcome_name(AutoexecOutcome outcome);

// Whether some line of `bytes` (after a UTF-8 byte order mark, lines split at line feeds and
// stripped of ASCII white space other than the vertical tab) is exactly "exec quipkit".
[[nodiscard]] bool has_exec_line(std::string_view bytes);

// Adds the exec line to {cfg_dir}/autoexec.cfg: creates the file when there is none,
// appends the line (after a line feed where the file lacks a final one) when no line is
// exactly it, else writes nothing. A folder that is not a full path is refused with
// bindcore::check_cfg_dir's text and nothing is read or written; otherwise the folder is used
// as given: a missing folder is an error and nothing is created. Every write goes through
// bindcore::write_atomic. Operating-system errors come back as OsError::text().
[[nodiscard]] tl::expected<AutoexecOutcome, std::string> add_autoexec(std::string_view cfg_dir);

} // namespace appcore
