// Full-screen pager for a plain text file (the help file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends the file's lines to sv_o; true when the file cannot be opened.
bool file_to_sv(const std::string& fname_i, std::vector<std::string>& sv_o);
// Shows the file on a screen of conh_i rows until Esc; true when the file cannot be opened.
bool view_file(const std::string& fname_i, int32_t conh_i);
// The first line shown after key_i, for a file of lines_i lines on view_h_i rows of text.
int32_t view_scroll(int32_t line_min_i, int64_t key_i, int32_t lines_i, int32_t view_h_i);
// Clears the screen and writes view_h_i rows from line line_min_i on, then the footer.
void view_page(const std::vector<std::string>& sv_i, int32_t line_min_i, int32_t view_h_i);
