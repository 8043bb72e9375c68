#include "text.hpp"

#include "bindcore/utf8.hpp"

namespace goofd::detail {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string backquoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('`');
  out.append(text);
  out.push_back('`');
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (fold(a[k]) != fold(b[k])) {
      return false;
    }
  }
  return true;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    static_cast<void>(bindcore::utf8::next(text, i));
  }
  return count;
}

bool is_word_letter(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
    return true;
  }
  if (c == U'\u00D7' || c == U'\u00F7') { // the multiplication and division signs
    return false;
  }
  return (c >= U'\u00C0' && c <= U'\u024F') || (c >= U'\u0386' && c <= U'\u03FF') ||
         (c >= U'\u0400' && c <= U'\u04FF');
}

namespace {

// Joiners that belong to a word only with a word letter on both sides.
bool is_inner_joiner(char32_t c) {
  return c == U'\'' || c == U'\u2019' || c == U'-' || c == U'_';
}

bool ends_sentence(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?';
}

} // namespace

std::vector<word> split_words(std::string_view text) {
  std::vector<word> words;
  std::string current;
  bool sentence_start = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = bindcore::utf8::next(text, i);
    if (is_word_letter(c)) {
      bindcore::utf8::append(current, c);
      continue;
    }
    if (is_inner_joiner(c) && !current.empty() && i < text.size()) {
      std::size_t after = i;
      if (is_word_letter(bindcore::utf8::next(text, after))) {
        // A typographic apostrophe reads as the plain one, so "can’t" and "can't" agree.
        current.push_back(c == U'\u2019' ? '\'' : static_cast<char>(c));
        continue;
      }
    }
    if (!current.empty()) {
      words.push_back({std::move(current), sentence_start});
      current.clear();
      sentence_start = false;
    }
    if (ends_sentence(c)) {
      sentence_start = true;
    }
  }
  if (!current.empty()) {
    words.push_back({std::move(current), sentence_start});
  }
  return words;
}

std::string keyword_form(std::string_view text) {
  std::string out = " ";
  for (const word& w : split_words(text)) {
    for (const char c : w.text) {
      if (c == '\'') {
        continue;
      }
      if (c == '-' || c == '_') {
        out.push_back(' ');
        continue;
      }
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    out.push_back(' ');
  }
  return out;
}

std::size_t find_phrase(std::string_view form, std::string_view phrase, bool prefix) {
  if (phrase.empty()) {
    return std::string_view::npos;
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t at = form.find(phrase, from);
    if (at == std::string_view::npos) {
      return at;
    }
    const bool starts_word = at > 0 && form[at - 1] == ' ';
    const std::size_t end = at + phrase.size();
    const bool ends_word = end < form.size() && form[end] == ' ';
    if (starts_word && (prefix || ends_word)) {
      return at;
    }
    from = at + 1;
  }
}

} // namespace goofd::detail
