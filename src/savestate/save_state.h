// Save-state files: a whole machine at one clock, to be loaded again later, elsewhere or by
// someone else. A file holds the core (every member of the member list), the program in memory
// (the assembler's notes about every byte: source names, lines, comments; the symbols), the
// session's clocks and what is still to come from outside (the stimulus events not yet applied,
// the UART bytes waiting for room). It holds no breakpoints, no history and no callbacks.
//
// The file: a 32-byte header (magic word, format version, core version, a signature of the member
// list, lengths and a CRC-32 of the contents), then the contents compressed with zlib: sections of
// tag, version, flags and length. README describes the fields and the version rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_stack.h"
#include "core.h"
#include "core_state.h"
#include "program_notes.h"
#include "stim_event.h"
#include "stim_script.h"

inline constexpr char STATE_MAGIC[8] = {'Z', 'A', 'R', 'N', 'S', 'A', 'V', 'E'};
inline constexpr uint16_t STATE_FORMAT = 1;
inline constexpr size_t STATE_HEADER_BYTES = 32;

// What a save state holds besides the core and its program.
struct state_session {
  uint64_t clock = 0;        // clocks since the session began
  uint64_t reset_clock = 0;  // the session clock of the last reset: stimulus times count from it
  stim_pending pending;      // what changes made from outside left for later clocks
  // The stimulus events still to come, each line from its next event on (its `first` is that
  // event, `times` what is left of the series), in the order of the file they came from, and
  // what the stimulus's applied events left for later clocks.
  std::optional<stim_script> stim;
  stim_pending stim_waiting;
  // The threads' call chains, where the session follows them (a profile); in an optional section.
  std::optional<call_stacks> calls;
};

// A save state read from a file and checked, not yet put into any core.
struct saved_state {
  std::unique_ptr<core_state> machine = std::make_unique<core_state>();
  program_notes program;
  state_session session;
};

// The signature of the member list that the core section follows: a file written by a build with
// other members is refused.
uint32_t state_members_signature();

// The file's bytes for a core between clocks and its session.
std::vector<uint8_t> state_encode(const core& core_i, const state_session& session_i);
// A file's bytes around contents (the sections as state_encode lays them out): the header with
// their lengths and checksum, and the contents compressed.
std::vector<uint8_t> state_pack(const std::vector<uint8_t>& contents_i);
// Reads and checks a whole file's bytes; on a bad file returns true with a message that says
// what is wrong with it, and leaves state_o as it was.
bool state_decode(const uint8_t* data_i, size_t size_i, saved_state& state_o, std::string& error_o);
// Puts a decoded state into a core: machine, memory bytes and the program's notes.
void state_install(const saved_state& state_i, core& core_o);

// The same through files; the messages name the file.
bool state_save(const std::string& path_i, const core& core_i, const state_session& session_i,
                std::string& error_o);
bool state_load(const std::string& path_i, saved_state& state_o, std::string& error_o);
