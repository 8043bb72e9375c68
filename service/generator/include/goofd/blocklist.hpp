#pragma once
// Slurs and hate terms that no prompt may carry and no line may say.
//
// The list is a text file, one term a line, `#` starting a comment line:
//
//   # whole words only
//   slur
//   two words
//   *infix        (a leading star: also found inside longer words)
//
// Terms are lower-case ASCII letters with single spaces between words. Text is compared
// after folding case, reading cheap obfuscations back as letters (digits and symbols that
// stand for letters: "0" o, "1" i, "3" e, "4" a, "5" s, "7" t, and inside a word "@" a,
// "$" s, "!" i), letting a letter repeat ("baaad" holds "bad", but "bad" does not hold
// "baad") and joining runs of single letters spelled out with gaps ("b a d", "b.a.d"). So
// "noob" in the list is found as "n00b" and as "nooooob", not as "nob". A whole-word term is
// found with a plural "s" too.

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace goofd {

class blocklist {
public:
  // Reads the list; `file_name` names it in error texts, which say what is wrong and on
  // which line: "blocklist.txt: line 4: a term holds only the letters a to z and single
  // spaces".
  [[nodiscard]] static tl::expected<blocklist, std::string> parse(std::string_view text,
                                                                  std::string_view file_name);
  // Reads the file at `path`; a file that can't be read gives "{path}: {system error}".
  [[nodiscard]] static tl::expected<blocklist, std::string> load(const std::string& path);

  // The first listed term found in `text`, or an empty view. Costs time in proportion to
  // the text's length times the number of terms.
  [[nodiscard]] std::string_view find(std::string_view text) const;
  [[nodiscard]] bool holds(std::string_view text) const { return !find(text).empty(); }

  [[nodiscard]] std::size_t size() const { return m_terms.size(); }

private:
  struct term {
    std::string listed; // as written in the file
    std::string folded; // read as text is read, without the spaces at its ends
    bool infix = false;
  };
  std::vector<term> m_terms;
};

} // namespace goofd
