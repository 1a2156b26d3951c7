// Full-screen pager for a plain text file (the help file).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console_linux.h"

// Appends the file's lines to sv_o; true when the file cannot be opened.
bool file_to_sv(const std::string& fname_i, std::vector<std::string>& sv_o);
// Called before each page is drawn; returns true when it drew something else in its place (a
// notice in a terminal too small for the page), which then stands until the next key.
using view_small_t = std::function<bool()>;
// Shows the file on a screen of conh_i rows until Esc; true when the file cannot be opened. Keys
// come from get_key_i; small_i, when set, may take the place of a page.
bool view_file(const std::string& fname_i, int32_t conh_i, int64_t (*get_key_i)() = kbd_getkey,
               const view_small_t& small_i = nullptr);
// Called with every key but Esc and the paging keys; it may change the lines, and returns true to
// show their end.
using view_key_t = std::function<bool(int64_t key_i, std::vector<std::string>& sv_io)>;
// Pages through the lines as view_file does, from the first line or (end_i) the last page, until
// Esc; keys from get_key_i, and every key that is no paging key to other_i when it is set.
void view_lines(std::vector<std::string>& sv_io, int32_t conh_i, int64_t (*get_key_i)(),
                const view_key_t& other_i = nullptr, bool end_i = false,
                const view_small_t& small_i = nullptr);
// The keys that page: Up, Down, Page Up, Page Down, Home, End.
bool view_paging_key(int64_t key_i);
// The first line shown after key_i, for a file of lines_i lines on view_h_i rows of text.
int32_t view_scroll(int32_t line_min_i, int64_t key_i, int32_t lines_i, int32_t view_h_i);
// Clears the screen and writes view_h_i rows from line line_min_i on, then the footer.
void view_page(const std::vector<std::string>& sv_i, int32_t line_min_i, int32_t view_h_i);
