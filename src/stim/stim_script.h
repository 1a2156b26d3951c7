// Stimulus files: plain text, one event per line, read into lines that each stand for one event
// or a series of them. The format (the README has an example):
//
//   # comment (also "//"), blank lines allowed
//   TIME TARGET [VALUE ...] [every PERIOD [times COUNT] [step STEP]]
//
// TIME and PERIOD count clocks from reset, or cycles of eight clocks when written with "cy"
// ("40cy"). TARGET is an input register by the register view's name (IO, SPI, SPD_L, SPD_R, PTCH,
// VOL, ENC) with one 32-bit value; U_RX with bytes as numbers and quoted strings ("ok\r\n"),
// fed to the receive FIFO as the program reads; "cla" alone; or "xsr", "isr" or "clr" with a
// thread set ("3", "0,2,5" or "all"). "every" repeats the event every PERIOD clocks, COUNT times
// in all (without "times": until the run ends), adding STEP to a register value each time.
// Events at one clock apply in file order, before that clock runs; lines may come in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stim_event.h"

inline constexpr uint64_t STIM_FOREVER = UINT64_MAX;  // `times` of a series without an end

// One line of a stimulus file: an event and how it repeats.
struct stim_line {
  stim_event first;    // the event at its first clock
  uint64_t every = 0;  // clocks between two events of the series; 0 for a single event
  uint64_t times = 1;  // events in the series, or STIM_FOREVER
  uint32_t step = 0;   // added to `value` from one event of the series to the next
  uint32_t line = 0;   // line number in the file, 1 for the first

  // The k-th event of the series (k from 0, below `times`).
  stim_event nth(uint64_t k_i) const;
};

struct stim_script {
  std::string file;  // the name errors and the views give it
  std::vector<stim_line> lines;
};

// Reads the text of a stimulus file. On a bad line returns true with error_o set to
// "FILE:LINE: error: MESSAGE" and script_o untouched.
bool stim_parse(const std::string& text_i, const std::string& file_i, stim_script& script_o,
                std::string& error_o);
// The same for a file on disk; a file that cannot be read gives "FILE: error: REASON".
bool stim_load(const std::string& path_i, stim_script& script_o, std::string& error_o);

// Strict numbers of the stimulus format: decimal, "0x" hexadecimal or "0b" binary. A count has
// no sign and fits 64 bits; a word may be negative (taken in two's complement) and fits 32 bits.
// Both return true on error.
bool stim_count(const std::string& str_i, uint64_t& val_o);
bool stim_word(const std::string& str_i, uint32_t& val_o);
