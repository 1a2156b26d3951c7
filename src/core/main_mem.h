// Main memory with its per-byte assembly metadata, and everything that reads or writes it as
// source: the assembler passes, the statement encoder, the disassembler and the memory view.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "pkg.h"
#include "shared_array.h"
#include "symbols.h"

class main_mem {
 public:
  // ---- Storage (main_mem.cpp) ----------------------------------------------------------------
  uint8_t mem[MEM_DEPTH];  // the memory bytes
  // The assembler's notes by address. A copy of the memory shares them with the original until
  // one of the two is assembled into or written through them (shared_array.h).
  shared_array<bool, MEM_DEPTH> use_f;  // the assembler placed a byte here
  shared_array<bool, MEM_DEPTH> lit_f;  // the byte belongs to a data value, not an instruction
  // Length of the item starting here, 0 inside or outside items.
  shared_array<int32_t, MEM_DEPTH> bytes;
  shared_array<std::string, MEM_DEPTH> file;  // source file of the item starting here
  shared_array<uint32_t, MEM_DEPTH> line;     // source line of the item starting here
  shared_array<std::string, MEM_DEPTH> eolc;  // end-of-line comment of the line starting here
  uint32_t crc = 0;                           // CRC-32 of the last SPI image written
  // The labels and constants of the program in memory (zsm/symbols.h), installed by the memory
  // image pass; the label passes fill symbols_pending meanwhile.
  symbol_table symbols;
  symbol_table symbols_pending;
  // Where an assembly puts its MIF banks and SPI image: a folder, "" for the working directory;
  // with out_files_f clear it writes none of them (the CRC is computed all the same).
  std::string out_dir;
  bool out_files_f = true;

  main_mem();
  ~main_mem();
  uint64_t rd(uint32_t addr_i, int32_t bytes_i) const;
  void wr(uint32_t addr_i, uint32_t bytes_i, uint64_t data_i);
  void z();

  // ---- Assembler driver (zsm/driver.cpp), line splitter (zsm/includes_comments.cpp), tokens
  // (zsm/tokens.cpp)
  struct src_t {
    std::string file;  // as written on the command line or in the include directive
    uint32_t line = 0;
    std::string code;  // rewritten in place by every pass
    std::string eolc;  // end-of-line comment, trimmed, never changed after reading
  };

  // Assembles filename_i into memory and writes the report to report_o; true on error. Quiet
  // skips the assembly altogether. Without a stream the report goes to std::cout, the screen.
  bool zsm_parse(const std::string& filename_i, bool quiet_i, std::ostream& report_o);
  bool zsm_parse(const std::string& filename_i, bool quiet_i);

  // One error or warning of an assembly: the source record at fault (empty file and line 0 when
  // none is), the pass that found it ("PRE_0" .. "LBL_3", "MEM"), the token its message names
  // (empty when it names none) and the message without the pass prefix.
  // An error may carry notes (hints): each a place (the error's line, or another one such as
  // the line of a "{" never closed), the token it is about, and its text; no pass.
  struct zsm_diag_t {
    std::string file;
    uint32_t line = 0;
    std::string pass;
    std::string token;
    std::string message;
    std::vector<zsm_diag_t> notes;
  };
  // What zsm_parse found, kept until the next assembly: the error that stopped it (an empty
  // message when it succeeded), and every warning once, in the order of the source records.
  // Warnings change neither the report nor the memory image nor the output files.
  zsm_diag_t zsm_error;
  std::vector<zsm_diag_t> zsm_warnings;
  // With zsm_all_errors_f set, an assembly that stops in a label pass or the memory-image pass
  // also checks every other statement on its own with the encoder (labels standing in as
  // placeholders) and keeps each it cannot encode here, in record order, marked as found after
  // the first error (zsm_check_statements, zsm/statement_check.cpp). The assembly itself, its
  // report and its files are the same either way.
  bool zsm_all_errors_f = false;
  std::vector<zsm_diag_t> zsm_more_errors;
  static constexpr const char* ZSM_LATER = " (found after the first error)";
  // "FILE:LINE: " for a diagnostic at a source record, "" for one without.
  static std::string zsm_where(const zsm_diag_t& diag_i);
  // Records a warning at source record rec_i; the passes call it, and zsm_parse drops repeats
  // (a file included twice) and puts the warnings in record order when the assembly ends.
  void zsm_warn(const src_t& rec_i, const char* pass_i, const std::string& token_i,
                const std::string& message_i);
  // ---- Hints (zsm/hints.cpp) and the check of every statement (zsm/statement_check.cpp) --------
  // Notes for the error that stopped an assembly, from the records as the failing pass left them
  // (vsrc_i, idx_i the record at fault) and the labels the passes had learnt.
  void zsm_hint(const std::vector<src_t>& vsrc_i, uint32_t idx_i, zsm_diag_t& error_io) const;
  // Notes for an encoder error of one statement (its tokens, labels written by their names).
  static void zsm_hint_statement(const std::vector<std::string>& tokens_i, zsm_diag_t& error_io);
  void zsm_check_statements(const std::vector<src_t>& vsrc_i, const zsm_diag_t& first_i);
  static bool zsm_split_line(const std::string& zsm_i, std::string& code_o, std::string& eolc_o,
                             bool& blkc_f, std::string& error_msg_o);
  static std::vector<std::string> str_to_tokens(const std::string& str_i);
  static std::string tokens_to_str(const std::vector<std::string>& vtoken_i);

  // ---- Pre-passes (zsm/: includes_comments.cpp, strings_chars.cpp, operator_spacing.cpp,
  //      macros.cpp, rewrites.cpp) -----------------------------------------------------------
  // How pre-passes 0 and 1 both recognise an include directive: true when the first token of the
  // code, with a blank put before every backtick and around every double quote, is "`include" in
  // any letter case; `token_o` then holds those tokens.
  static bool zsm_is_include(const std::string& code_i, std::vector<std::string>& token_o);
  // Folders searched for an included file that opens neither as written nor beside the file
  // that includes it, in order (the programs' "-I" options).
  std::vector<std::string> include_dirs;
  // The include search: the path under which the file named name_i in an include directive of
  // the file from_i is read. The name as written (relative to the working directory) wins, then
  // the name in the folder of from_i, then in each of include_dirs; when none opens, name_i.
  std::string zsm_find_include(const std::string& name_i, const std::string& from_i) const;
  // Where the assembler reads a source from. Unset, every file comes from disk. Set, it is asked
  // first with the path a file is about to be read under (the base file's name, or what the
  // include search tries) and, when it returns a text, that text stands for the file: this is
  // how a language server hands the editor's unsaved buffers to the same passes. Pre-pass 0 and
  // the include search ask it; the text must stay unchanged while an assembly runs.
  std::function<const std::string*(const std::string& path_i)> zsm_source;
  bool zsm_pre_0(std::vector<src_t>& vsrc_o, std::string& error_msg_o, uint32_t& idx_o,
                 uint32_t& files_o, uint32_t& dupes_o, const std::string& file_i);
  bool zsm_pre_1(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);
  bool zsm_pre_2(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);
  bool zsm_pre_3(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);
  bool zsm_pre_4(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);
  bool zsm_pre_5(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);

  // ---- Label passes (zsm/constants_scopes.cpp, zsm/dead_blocks_layout.cpp) --------------------
  bool zsm_lbl_0(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o);
  bool zsm_lbl_1(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                 uint32_t& labels_o, uint32_t& scopes_o);
  bool zsm_lbl_2(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                 uint32_t& passes_o, uint32_t& dead_o);
  bool zsm_lbl_3(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                 uint32_t& passes_o);

  // ---- Memory image (zsm/memory_image.cpp) and output files (zsm/output_files.cpp) ------------
  bool zsm_to_mem(const std::vector<src_t>& vsrc_i, std::string& error_msg_o, uint32_t& idx_o);
  bool mem_to_mif(bool compress_i, std::string& error_msg_o);
  bool mem_to_spi(std::string& error_msg_o);

  // ---- Statement encoder (zsm/encoder.cpp) ---------------------------------------------------
  static bool zsm_to_oc(std::vector<std::string> token_i, uint32_t addr_i,
                        std::vector<uint8_t>& oc_o, int32_t& lits_o, std::string& error_msg_o);
  static bool str_is_sab(const std::string& str_i);
  static bool str_is_pop(const std::string& str_i);
  static bool str_is_cls(const std::string& str_i);
  static uint8_t sa_to_int(const std::string& sa_i);
  static uint8_t sb_to_int(const std::string& sb_i);
  static uint8_t sab_to_int(const std::string& sa_i, const std::string& sb_i);
  static uint8_t oh_to_int(const std::string& str_i);
  static bool tokens_are_pop(const std::vector<std::string>& token_i);
  static bool tokens_are_cls(const std::vector<std::string>& token_i);

  // ---- Disassembler (zsm/disassembler.cpp) ---------------------------------------------------
  std::string addr_to_zsm(uint32_t addr_i, const std::string& radix_i) const;
  static std::string oc_sa_str(uint16_t oc_i);
  static std::string oc_sb_str(uint16_t oc_i);
  static std::string oc_pa_str(uint16_t oc_i);
  static std::string oc_pb_str(uint16_t oc_i);
  // addr_to_zsm with the names of the symbol table written as in the source: jump and call
  // targets and pc-relative addresses that are label addresses as "pc := @loop" and "mem[@n]",
  // and literal values that the source wrote as a label or constant as "s0 := @text".
  std::string addr_to_zsm_sym(uint32_t addr_i, const std::string& radix_i) const;
  // The name of what the instruction at addr_i (its bytes in v_i, least significant first)
  // refers to, as " <@name>", to stand beside its numeric text: the label of a jump or call
  // target or pc-relative address, or the label or constant its literal came from; else "".
  static std::string target_note(const symbol_table& syms_i, uint64_t v_i, uint32_t addr_i);
  // An executed instruction (its len_i bytes in v_i, at addr_i) as addr_to_zsm_sym writes it,
  // from its bytes rather than the assembler's notes: "mem[@count] := P0".
  static std::string slot_to_zsm_sym(const symbol_table& syms_i, uint64_t v_i, uint32_t len_i,
                                     uint32_t addr_i);

  // ---- Memory view (sim/memory_view.cpp) -----------------------------------------------------
  void draw(int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
            const std::string& radix_i) const;
  uint32_t calc_addr(uint32_t addr_i, int32_t lines_i) const;
};
