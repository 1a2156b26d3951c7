// The sections of a save state's contents, each written and read by one pair of functions. A
// reader returns true on a bad section with a message that says what is wrong.
#pragma once

#include <string>

#include "save_state.h"
#include "state_bytes.h"

// The core: every member of the member list in list order, leaf by leaf (a word as 4 bytes, a
// flag set or a byte as 1, an ALU word as its value and then its flags).
void put_machine(state_writer& w_o, const core& core_i);
bool get_machine(state_reader& r_io, core_state& state_o, std::string& error_o);

// The program: CRC of its image, each byte's notes, the assembly's diagnostics, the symbols.
void put_program(state_writer& w_o, const main_mem& mem_i);
bool get_program(state_reader& r_io, program_notes& program_o, std::string& error_o);

// The session: its clocks, what waits from applied events, the stimulus still to come.
void put_session(state_writer& w_o, const state_session& session_i);
bool get_session(state_reader& r_io, state_session& session_o, std::string& error_o);

// The call chains: each thread's frames, outermost first, and what its last slot left pending.
void put_calls(state_writer& w_o, const call_stacks& calls_i);
bool get_calls(state_reader& r_io, call_stacks& calls_o, std::string& error_o);
