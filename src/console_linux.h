// The terminal layer: raw key input with key codes, and the escape sequences for clearing the
// screen, placing the cursor and choosing a colour. The only unit that knows the terminal.
#pragma once

#include <cstdint>

// Key codes: the bytes of one key, first byte most significant (Up is 0x1b5b41); 0 is no key.
void kbd_mode(bool new_i, bool block_i);
int64_t kbd_rdbuf();
int64_t kbd_getkey();
bool kbd_hit();
void kbd_wait();
void ms_sleep(uint32_t ms_i);
void con_cls();
void con_xy(int16_t x_i, int16_t y_i);
void con_font(char font_i);
