#pragma once
// Texts that reach a file come from modules, devices and configuration files, which may hold any
// bytes: what is written is valid UTF-8, each byte that starts no valid sequence replaced by U+FFFD.

#include <string>
#include <string_view>

namespace vntr::base {

// The text with every byte that is not part of a valid UTF-8 sequence (a stray continuation byte, a
// cut or overlong sequence, a surrogate, a code point past U+10FFFF) replaced by U+FFFD; a valid
// text comes back unchanged.
std::string validUtf8(std::string_view text);

// The text as a NUL-terminated string carries it whole: each NUL byte replaced by U+FFFD, as
// validUtf8 replaces a byte it cannot keep, so a text that starts with NUL is not read as empty; a
// text without NUL comes back unchanged.
std::string withoutNul(std::string_view text);

// Whether the text is valid UTF-8 as it stands.
bool isValidUtf8(std::string_view text);

// Appends the code point's UTF-8 sequence (no check: the caller passes a code point).
void appendUtf8(std::string& out, char32_t cp);

// Outside text (a file someone else wrote, a variable's value, a device's name) as the log quotes
// it: at most `length` characters on one line, control characters, backslashes and bytes that are
// not UTF-8 escaped ("\n", "\x1b"), "..." when cut.
inline constexpr std::size_t EXCERPT_LENGTH = 200;
std::string excerpt(std::string_view bytes, std::size_t length = EXCERPT_LENGTH);

}  // namespace vntr::base
