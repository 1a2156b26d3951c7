// The help file viewer: the file is read once and paged through with the cursor keys until Esc.
#include "view_file.h"

#include <fstream>
#include <iostream>

#include "console_linux.h"

bool file_to_sv(const std::string& fname_i, std::vector<std::string>& sv_o) {
  std::ifstream f(fname_i, std::ios::binary);
  if (!f) return true;
  std::string line;
  // getline splits at line feeds only; a carriage return stays in its line.
  while (std::getline(f, line)) sv_o.push_back(line);
  return false;
}

// Moves the top line by what the key asks for, then clamps it to the range 0 to lines_i -
// view_h_i. A key that matches no case leaves just the clamp.
int32_t view_scroll(int32_t line_min_i, int64_t key_i, int32_t lines_i, int32_t view_h_i) {
  // 64-bit steps: no sum of two 32-bit values can overflow.
  int64_t line_min = line_min_i;
  switch (key_i) {
    case KEY_UP:
      --line_min;
      break;
    case KEY_DOWN:
      ++line_min;
      break;
    case KEY_PGUP:
      line_min -= view_h_i;
      break;
    case KEY_PGDN:
      line_min += view_h_i;
      break;
    case KEY_HOME:
      line_min = 0;
      break;
    case KEY_END:
      line_min = int64_t{lines_i} - view_h_i;
      break;
    default:
      break;
  }
  const int64_t top = int64_t{lines_i} - view_h_i;
  if (line_min > top) line_min = top;
  if (line_min < 0) line_min = 0;
  return static_cast<int32_t>(line_min);
}

void view_page(const std::vector<std::string>& sv_i, int32_t line_min_i, int32_t view_h_i) {
  con_cls();
  // Rows past the end of the text still print a line feed, so the footer keeps its place under a
  // short file.
  for (int64_t row = line_min_i; row < int64_t{line_min_i} + view_h_i; ++row) {
    if (row >= 0 && static_cast<uint64_t>(row) < sv_i.size())
      std::cout << sv_i[static_cast<size_t>(row)];
    std::cout << '\n';
  }
  std::cout << "\n- UP, DN, PGUP, PGDN, HOME, END - ESC to quit -";
}

bool view_paging_key(int64_t key_i) {
  return key_i == KEY_UP || key_i == KEY_DOWN || key_i == KEY_PGUP || key_i == KEY_PGDN ||
         key_i == KEY_HOME || key_i == KEY_END;
}

void view_lines(std::vector<std::string>& sv_io, int32_t conh_i, int64_t (*get_key_i)(),
                const view_key_t& other_i, bool end_i, const view_small_t& small_i) {
  // Two rows are kept back for the footer, the blank one and the key line: a screen of 24 rows
  // shows 22 lines.
  const int32_t view_h = conh_i - 2;
  // Counted anew at each use, because other_i may add or remove lines; capped since view_scroll
  // takes a 32-bit count.
  const auto count = [&sv_io] {
    return sv_io.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sv_io.size());
  };
  int32_t line_min = end_i ? view_scroll(0, KEY_END, count(), view_h) : 0;
  for (;;) {
    if (!small_i || !small_i()) view_page(sv_io, line_min, view_h);
    const int64_t key = get_key_i();
    if (key == KEY_ESC) break;
    if (other_i && !view_paging_key(key)) {
      const bool end_f = other_i(key, sv_io);
      line_min = view_scroll(end_f ? 0 : line_min, end_f ? KEY_END : 0, count(), view_h);
      continue;
    }
    line_min = view_scroll(line_min, key, count(), view_h);
  }
}

bool view_file(const std::string& fname_i, int32_t conh_i, int64_t (*get_key_i)(),
               const view_small_t& small_i) {
  std::vector<std::string> sv;
  if (file_to_sv(fname_i, sv)) return true;
  view_lines(sv, conh_i, get_key_i, nullptr, false, small_i);
  return false;
}
