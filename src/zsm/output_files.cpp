// The output files of a successful assembly: four MIF files, one per byte lane of the 32-bit
// word, and the SPI flash image named after its CRC-32. Each file's text is built in memory
// and written in one go; a file counts as written only when the stream is still good after
// closing, so a full disk is reported instead of passing for success.
#include <cstdio>
#include <fstream>
#include <string>

#include "main_mem.h"

namespace {

constexpr uint32_t BANKS = 4;
constexpr uint32_t BANK_DEPTH = static_cast<uint32_t>(MEM_DEPTH) / BANKS;
const std::string SPI_TEMP = "temp.spi";

std::string hex(uint32_t v_i) { return int_to_str(static_cast<int32_t>(v_i), "HEX", 32, false); }

std::string dec(uint32_t v_i) { return int_to_str(static_cast<int32_t>(v_i), "UNS", 32, false); }

// The text of bank b: header, content lines in address order, "END;".
std::string mif_text(const uint8_t* mem_i, uint32_t bank_i, bool compress_i) {
  std::string s = "WIDTH = ";
  s += dec(BYT_W);
  s += ";\nDEPTH = ";
  s += dec(BANK_DEPTH);
  s += ";\nADDRESS_RADIX = HEX;\nDATA_RADIX = HEX;\nCONTENT BEGIN\n";
  const auto byte_at = [&](uint32_t a) { return mem_i[a * BANKS + bank_i]; };
  for (uint32_t a = 0; a < BANK_DEPTH;) {
    const uint8_t d = byte_at(a);
    uint32_t e = a;
    while (compress_i && e + 1 < BANK_DEPTH && byte_at(e + 1) == d) ++e;
    if (e == a) {
      s += hex(a);
    } else {
      s += '[';
      s += hex(a);
      s += "..";
      s += hex(e);
      s += ']';
    }
    s += " : ";
    s += hex(d);
    s += ";\n";
    a = e + 1;
  }
  s += "END;\n";
  return s;
}

// A file name in the output folder.
std::string out_path(const std::string& dir_i, const std::string& name_i) {
  return dir_i.empty() ? name_i : dir_i + "/" + name_i;
}

enum class wr_result_t { ok, open_failed, write_failed };

// Replaces the file's content by text_i.
wr_result_t write_file(const std::string& name_i, const std::string& text_i) {
  std::ofstream f(name_i, std::ios::binary | std::ios::trunc);
  if (!f.is_open()) return wr_result_t::open_failed;
  f.write(text_i.data(), static_cast<std::streamsize>(text_i.size()));
  f.close();
  return f.fail() ? wr_result_t::write_failed : wr_result_t::ok;
}

}  // namespace

bool main_mem::mem_to_mif(bool compress_i, std::string& error_msg_o) {
  error_msg_o.clear();
  if (!out_files_f) return false;
  bool error_f = false;
  for (uint32_t b = 0; b < BANKS; ++b) {
    const std::string name = out_path(out_dir, std::string("zarn_").append(dec(b)).append(".mif"));
    // After an error the later banks are still opened (and so emptied) but not written.
    const wr_result_t r = write_file(name, error_f ? std::string() : mif_text(mem, b, compress_i));
    if (r == wr_result_t::open_failed) {
      error_msg_o += "Unable to open file: " + name;
      error_f = true;
    } else if (r == wr_result_t::write_failed && !error_f) {
      error_msg_o += "Unable to write file: " + name;
      error_f = true;
    }
  }
  if (error_f) error_msg_o = "\nMIF Error : " + error_msg_o;
  return error_f;
}

bool main_mem::mem_to_spi(std::string& error_msg_o) {
  error_msg_o.clear();
  crc = 0xffffffffu;

  // The length word, the memory words below BOOT_ADDR, then the CRC-32 of all of them.
  std::string s;
  s.reserve(SPI_LENGTH * 3);
  crc = crc_32(crc ^ SPI_LENGTH);
  s += hex(SPI_LENGTH) + "\n";
  for (uint32_t n = 4; n < SPI_LENGTH - 4; n += 4) {
    const uint32_t w = static_cast<uint32_t>(rd(n - 4, 4));
    crc = crc_32(crc ^ w);
    s += hex(w) + "\n";
  }
  const uint32_t image_crc = ~crc;
  s += hex(image_crc);
  if (!out_files_f) {
    crc = image_crc;
    return false;
  }

  const std::string temp = out_path(out_dir, SPI_TEMP);
  const wr_result_t r = write_file(temp, s);
  if (r == wr_result_t::open_failed) {
    error_msg_o = "\nSPI Error : Unable to open file: " + temp;
    crc = 0xffffffffu;
    return true;
  }
  crc = image_crc;
  if (r == wr_result_t::write_failed) {
    // A short image must not appear under the name of a CRC it does not carry.
    error_msg_o = "\nSPI Error : Unable to write file: " + temp;
    return true;
  }
  const std::string name = out_path(out_dir, hex(crc) + ".spi");
  std::remove(name.c_str());  // a failure here shows up in the rename
  if (std::rename(temp.c_str(), name.c_str()) != 0) {
    error_msg_o = "\nSPI Error : Unable to rename SPI file";
    return true;
  }
  return false;
}
