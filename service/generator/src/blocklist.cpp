#include "goofd/blocklist.hpp"

#include "bindcore/sanitize.hpp"
#include "bindcore/utf8.hpp"
#include "data_file.hpp"
#include "text.hpp"

#include <algorithm>
#include <utility>

namespace goofd {

namespace {

// The letter a cheap obfuscation puts this character in for, or 0 when it stands for none.
// Digits stand for letters anywhere; "@", "$" and "!" only inside a word ("sh!t"), so a
// word that ends a sentence with "!" keeps its form.
char letter_for(char32_t c, bool inside_word) {
  if (c >= U'a' && c <= U'z') {
    return static_cast<char>(c);
  }
  if (c >= U'A' && c <= U'Z') {
    return static_cast<char>(c - U'A' + U'a');
  }
  switch (c) {
  case U'0':
    return 'o';
  case U'1':
    return 'i';
  case U'3':
    return 'e';
  case U'4':
    return 'a';
  case U'5':
    return 's';
  case U'7':
    return 't';
  case U'@':
    return inside_word ? 'a' : 0;
  case U'$':
    return inside_word ? 's' : 0;
  case U'!':
    return inside_word ? 'i' : 0;
  default:
    return 0;
  }
}

// The text as the list compares it: words of lower-case letters, runs of one-letter words
// joined into one ("f a g", "f.a.g"), single spaces between and one at each end. Characters
// outside ASCII that are not white space keep a word going as an opaque letter ('?'), so a
// term is never found across them. Apostrophes vanish, so "can't" is one word.
std::string fold(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool in_letter_run = false; // the last word closed was one letter long
  auto close_word = [&] {
    if (current.empty()) {
      return;
    }
    const bool single = current.size() == 1;
    if (single && in_letter_run) {
      words.back() += current;
    } else {
      words.push_back(std::move(current));
    }
    in_letter_run = single;
    current.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = bindcore::utf8::next(text, i);
    if (c == U'\'' || c == U'\u2019') {
      continue;
    }
    std::size_t after = i;
    const char32_t next = i < text.size() ? bindcore::utf8::next(text, after) : U' ';
    const bool inside_word = !current.empty() && letter_for(next, false) != 0;
    char letter = letter_for(c, inside_word);
    if (letter == 0 && c >= 0x80 && !bindcore::is_white_space(c)) {
      letter = '?';
    }
    if (letter == 0) {
      close_word();
      continue;
    }
    current.push_back(letter);
  }
  close_word();

  std::string out = " ";
  for (const std::string& w : words) {
    out += w;
    out.push_back(' ');
  }
  return out;
}

// The length of the run of `text[at]` that starts at `at`.
std::size_t run_length(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == text[at]) {
    ++end;
  }
  return end - at;
}

// Whether `term` is found in `text` at `at`, letting each run of a letter in the term meet a
// run of that letter at least as long ("nigger" in "niiigggger", not in "niger"). Sets `end`
// just past the match.
bool runs_match(std::string_view text, std::size_t at, std::string_view term, std::size_t& end) {
  std::size_t i = at;
  std::size_t j = 0;
  while (j < term.size()) {
    if (i >= text.size() || text[i] != term[j]) {
      return false;
    }
    const std::size_t wanted = run_length(term, j);
    const std::size_t found = run_length(text, i);
    if (found < wanted) {
      return false;
    }
    i += found;
    j += wanted;
  }
  end = i;
  return true;
}

bool is_term_text(std::string_view t) {
  if (t.empty() || t.front() == ' ' || t.back() == ' ') {
    return false;
  }
  for (std::size_t k = 0; k < t.size(); ++k) {
    const char c = t[k];
    const bool letter = c >= 'a' && c <= 'z';
    const bool single_space = c == ' ' && t[k - 1] != ' ';
    if (!letter && !single_space) {
      return false;
    }
  }
  return true;
}

} // namespace

tl::expected<blocklist, std::string> blocklist::parse(std::string_view text,
                                                      std::string_view file_name) {
  blocklist list;
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    auto fault = [&](std::string_view what) {
      return tl::unexpected(std::string(file_name) + ": line " + std::to_string(line_number) +
                            ": " + std::string(what));
    };
    const bool infix = line.front() == '*';
    const std::string_view body = infix ? line.substr(1) : line;
    if (!is_term_text(body)) {
      return fault("a term holds only the letters a to z and single spaces");
    }
    std::string folded = fold(body);
    folded = folded.substr(1, folded.size() - 2);
    if (body.size() < 2) {
      return fault("a term needs at least two letters");
    }
    const bool repeated = std::any_of(list.m_terms.begin(), list.m_terms.end(),
                                      [&](const term& t) { return t.folded == folded; });
    if (repeated) {
      return fault(detail::backquoted(body) + " is listed twice");
    }
    list.m_terms.push_back({std::string(line), std::move(folded), infix});
  }
  if (list.m_terms.empty()) {
    return tl::unexpected(std::string(file_name) + ": holds no terms");
  }
  return list;
}

tl::expected<blocklist, std::string> blocklist::load(const std::string& path) {
  auto text = detail::read_text(path);
  if (!text) {
    return tl::unexpected(text.error());
  }
  return parse(*text, path);
}

std::string_view blocklist::find(std::string_view text) const {
  const std::string folded = fold(text);
  for (const term& t : m_terms) {
    for (std::size_t at = folded.find(t.folded.front(), 1); at != std::string::npos;
         at = folded.find(t.folded.front(), at + 1)) {
      // A match starts at the start of its run: "aab" is looked for once, not from each "a".
      if (folded[at - 1] == t.folded.front()) {
        continue;
      }
      if (!t.infix && folded[at - 1] != ' ') {
        continue;
      }
      std::size_t end = 0;
      if (!runs_match(folded, at, t.folded, end)) {
        continue;
      }
      // A whole-word term ends its word, or stands before a plural "s" that does.
      if (t.infix || folded[end] == ' ' || (folded[end] == 's' && folded[end + 1] == ' ')) {
        return t.listed;
      }
    }
  }
  return {};
}

} // namespace goofd
