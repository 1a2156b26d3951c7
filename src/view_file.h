// Full-screen pager for a plain text file (the help file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends the file's lines to sv_o; true when the file cannot be opened.
bool file_to_sv(const std::string& fname_i, std::vector<std::string>& sv_o);
// Shows the file on a screen of conh_i rows until Esc; true when the file cannot be opened.
bool view_file(const std::string& fname_i, int32_t conh_i);
