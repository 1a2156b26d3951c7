// The one reader of numbers and register names that the commands, the options, the stimulus
// files and the Python module share, so that a count or a register is written the same way
// wherever it is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one reader of numbers: decimal, "0x" hexadecimal or "0b" binary digits (letter case
// ignored), with a sign only where the range takes negative values; the exact value, never
// wrapped. parse_in reads a value within lo_i .. hi_i (negative values in two's complement);
// true on error (the value is then untouched), with *out_of_range_o telling a number outside the
// range from a text that is no number.
bool parse_in(const std::string& str_i, int64_t lo_i, uint64_t hi_i, uint64_t& val_o,
              bool* out_of_range_o = nullptr);
// "WHAT TEXT is out of range LO .. HI", as every front end words it.
std::string range_text(const char* what_i, const std::string& str_i, int64_t lo_i, uint64_t hi_i);
// A count: 0 to 2^64 - 1, no sign.
bool parse_count(const std::string& str_i, uint64_t& val_o);
// A 32-bit word: from -2^31 to 2^32 - 1, negative values taken in two's complement.
bool parse_word(const std::string& str_i, uint32_t& val_o);

// The register-bus address of a register by the register view's name (REG_NAMES without its
// blanks, letter case ignored); -1 when no register has that name.
int32_t reg_addr(std::string_view name_i);
// The register view's name of an address without its blanks; "" for an address with none.
std::string reg_name(uint32_t addr_i);
