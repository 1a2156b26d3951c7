// The one reader of numbers and register names that the commands, the options, the stimulus
// files and the Python module share, so that a count or a register is written the same way
// wherever it is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Strict values; both return true on error (the value is then untouched).
// A count: decimal or "0x" hexadecimal, no sign, at most 2^64 - 1.
bool parse_count(const std::string& str_i, uint64_t& val_o);
// A 32-bit word: decimal with optional sign, "0x" hexadecimal or "0b" binary, from -2^31 to
// 2^32 - 1; negative values are taken in two's complement.
bool parse_word(const std::string& str_i, uint32_t& val_o);

// The register-bus address of a register by the register view's name (REG_NAMES without its
// blanks, letter case ignored); -1 when no register has that name.
int32_t reg_addr(std::string_view name_i);
// The register view's name of an address without its blanks; "" for an address with none.
std::string reg_name(uint32_t addr_i);
