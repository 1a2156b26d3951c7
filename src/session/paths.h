// Paths of files the front ends read and write.
#pragma once

#include <string>

// Whether two paths name the same file: the same existing regular file, or the same place for
// files that do not exist yet; writing one would empty the other. Devices such as /dev/null,
// and /dev/stdout whatever it stands for, are shared freely.
bool same_file(const std::string& a_i, const std::string& b_i);
