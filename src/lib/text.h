// Small text and file helpers shared by the host modules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orvyn {

/// ASCII white space: space, tab, line feed, carriage return, vertical tab, form feed.
bool is_ascii_space(char c);
/// Equal when ASCII letters are compared without case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
/// The lines of a text, each without its "\n" or "\r\n"; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

/// Removes leading and trailing white space (ASCII).
std::string_view trim(std::string_view s);
/// Removes trailing white space (ASCII).
std::string_view trim_end(std::string_view s);

/// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// Appends a code point encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

/// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// Reads an open descriptor to its end and closes it; the system's text on failure.
Result<std::string> read_to_end_and_close(int fd);

/// The whole file's bytes; the system's text when it cannot be opened or read.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

/// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

/// Writes all of the bytes to an open descriptor (retrying short writes and interruptions); the
/// errno of the failed write, or 0.
int write_all(int fd, std::string_view content);

/// Writes the file (created with mode 0666 before the umask, or truncated); the system's text on
/// failure.
Result<void> write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace orvyn
