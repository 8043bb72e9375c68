#pragma once
// The joke endpoint's request and reply bodies, and every error text a player may see but
// the engines' own refusals (goofd/generator.hpp).
//
// The page shows an `error` text unchanged, so each one is short, friendly and says what to
// do; none repeats the JSON reader's own words.

#include "goofd/generator.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace goofd {

inline constexpr std::size_t BODY_LIMIT = std::size_t{256} * 1024;
inline constexpr std::size_t PROMPT_LIMIT = 300; // code points, after trimming
inline constexpr std::size_t EXISTING_LOOKED_AT = 500;

namespace texts {
inline constexpr std::string_view EMPTY_PROMPT = "Type something for the joke to be about.";
inline constexpr std::string_view LONG_PROMPT =
    "That prompt is too long: keep it to 300 characters or fewer.";
inline constexpr std::string_view TOO_BIG = "That request is too big: use a shorter prompt.";
inline constexpr std::string_view NOT_JSON =
    "The request could not be read: send a JSON object with existing, prompt and temperature.";
inline constexpr std::string_view BAD_HTTP =
    "The request could not be read: send it as HTTP/1.1 with a JSON body.";
inline constexpr std::string_view NO_PROMPT = "The request has no prompt: send the text the "
                                              "joke should be about.";
inline constexpr std::string_view NO_EXISTING =
    "The request has no existing lines: send them as a list, or an empty list.";
inline constexpr std::string_view PROMPT_NOT_TEXT = "The prompt must be text.";
inline constexpr std::string_view EXISTING_NOT_TEXTS =
    "The existing lines must be a list of texts.";
inline constexpr std::string_view TEMPERATURE_NOT_NUMBER = "The temperature must be a number.";
inline constexpr std::string_view NOT_FOUND =
    "Nothing lives at this address: jokes are made at /api/goof.";
inline constexpr std::string_view ENGINE_FAILED = "The joke machine jammed: try again in a moment.";
inline constexpr std::string_view STOPPING =
    "The joke service is restarting: try again in a moment.";

// "The request names `prompt` twice: send each member once."
[[nodiscard]] std::string duplicate_member(std::string_view name);
// "This address takes GET requests only." (the method or methods it takes)
[[nodiscard]] std::string wrong_method(std::string_view allowed);
// "Too many jokes at once: try again in 12 seconds."
[[nodiscard]] std::string rate_limited(long long retry_after_seconds);
} // namespace texts

// Decodes a request body into what the engine is handed: the prompt trimmed and checked,
// the first EXISTING_LOOKED_AT existing lines (the rest are not read), the temperature as
// sent (absent and null both give none). Any fault is a 400 refusal in plain words.
[[nodiscard]] tl::expected<goof_request, refusal> decode_goof_request(std::string_view body);

// The reply bodies: {"line":"..."} and {"error":"..."}.
[[nodiscard]] std::string line_body(std::string_view line);
[[nodiscard]] std::string error_body(std::string_view error);

} // namespace goofd
