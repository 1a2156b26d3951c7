// The headless tool `zarn`: assemble, run, trace and inspect ZSM programs from scripts and CI.
// It drives the same library as the terminal program (core, main_mem, the assembler and the
// disassembler) and changes none of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "diagnostics.h"
#include "number_text.h"
#include "observers.h"
#include "profile.h"
#include "run.h"
#include "run_request.h"
#include "slot_text.h"
#include "state_tree.h"

inline constexpr const char* ZARN_TOOL_VERSION = ZARN_VERSION;

// Exit statuses of every command.
inline constexpr int ZARN_EXIT_OK = 0;
inline constexpr int ZARN_EXIT_ASM = 1;    // the assembly failed
inline constexpr int ZARN_EXIT_USAGE = 2;  // bad arguments, unreadable input, unwritable output
inline constexpr int ZARN_EXIT_LIMIT = 3;  // --until-halt: the cycle limit came first
inline constexpr int ZARN_EXIT_HIT = 4;    // run: a breakpoint or watchpoint ended the run

// ---- Command line (cli.cpp) -------------------------------------------------------------------

// The whole tool: dispatches `asm`, `run`, `--version` and `--help`; returns the exit status.
int zarn_main(int argc, char** argv);

// ---- Assembly (assemble.cpp) ------------------------------------------------------------------

// One row per item of the memory image in address order: address, length, bytes, file:line,
// the disassembled text and the comment; before an item at a label, a line with the label
// ("@tuner.loop:"), and beside a target that is a label address, the label ("<@tuner>").
void write_listing(const main_mem& mem_i, std::FILE* out_o);
// The symbol table, one row per symbol sorted by address (symbol_table::rows).
void write_symbols(const symbol_table& syms_i, std::FILE* out_o);

// ---- The final state (state_json.cpp) --------------------------------------------------------

// "--state": the final state as JSON, with the memory of the ranges given as hex ("--state-mem").
// "stop" says why the run ended (stop_i: "cycles", "halt", "limit", "hit" or "interrupt") and,
// for a hit, the first point that hit, its clock and its thread. The threads' frames come from
// calls_i.
struct run_stop_info_t {
  const char* reason = "cycles";
  const dbg_hit* hit = nullptr;
};
void write_state_json(core& core_io, const run_result_t& result_i, const call_stacks& calls_i,
                      std::FILE* out_o, const std::vector<mem_range_t>& memory_i = {},
                      const run_stop_info_t& stop_i = {});
