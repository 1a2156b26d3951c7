// The output files: MIF banks and the SPI image, each written into a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "main_mem.h"
#include "test_util.h"

using zsm_test::read_file;
namespace fs = std::filesystem;

namespace {

const std::string MIF_HEAD =
    "WIDTH = 8;\nDEPTH = 4096;\nADDRESS_RADIX = HEX;\nDATA_RADIX = HEX;\nCONTENT BEGIN\n";
const std::string MIF_ZERO = MIF_HEAD + "[0..fff] : 0;\nEND;\n";

// A byte-wise reference CRC-32 (reflected, polynomial 0xEDB88320), written independently of
// the word-wise step the image uses.
uint32_t ref_crc(const std::vector<uint8_t>& bytes_i) {
  uint32_t c = 0xffffffffu;
  for (uint8_t b : bytes_i) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0xedb88320u : c >> 1;
  }
  return ~c;
}

struct out_fixture : ::testing::Test {
  zsm_test::scratch_dir dir;
  std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  std::string msg = "stale";

  void SetUp() override { m->z(); }
  void put(uint32_t addr_i, std::vector<uint8_t> bytes_i) {
    for (uint8_t b : bytes_i) m->mem[addr_i++ & MEM_ADDR_MSK] = b;
  }
  // The words of the SPI image as the file holds them.
  static std::vector<std::string> lines(const std::string& text_i) {
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t i = 0; i <= text_i.size(); ++i)
      if (i == text_i.size() || text_i[i] == '\n') {
        v.push_back(text_i.substr(start, i - start));
        start = i + 1;
      }
    return v;
  }
};

}  // namespace

TEST(ZsmOutCrc, ReferenceMatchesTheCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(ref_crc(std::vector<uint8_t>(check.begin(), check.end())), 0xcbf43926u);
}

TEST_F(out_fixture, AllZeroImage) {
  ASSERT_FALSE(m->mem_to_mif(true, msg));
  EXPECT_EQ(msg, "");
  for (int b = 0; b < 4; ++b) EXPECT_EQ(read_file("zarn_" + std::to_string(b) + ".mif"), MIF_ZERO);

  ASSERT_FALSE(m->mem_to_spi(msg));
  EXPECT_EQ(msg, "");
  EXPECT_EQ(m->crc, 0xcbc43561u);
  EXPECT_FALSE(fs::exists("temp.spi"));
  const std::string spi = read_file("cbc43561.spi");
  const auto v = lines(spi);
  ASSERT_EQ(v.size(), 4034u);
  EXPECT_EQ(v.front(), "3f08");
  for (size_t i = 1; i < 4033; ++i) ASSERT_EQ(v[i], "0") << i;
  EXPECT_EQ(v.back(), "cbc43561");  // and no line feed after it
  EXPECT_EQ(spi.back(), '1');
}

TEST_F(out_fixture, SingleByteAndWordAtZero) {
  put(5, {0x12});
  ASSERT_FALSE(m->mem_to_mif(true, msg));
  EXPECT_EQ(read_file("zarn_1.mif"), MIF_HEAD + "0 : 0;\n1 : 12;\n[2..fff] : 0;\nEND;\n");
  for (int b : {0, 2, 3}) EXPECT_EQ(read_file("zarn_" + std::to_string(b) + ".mif"), MIF_ZERO);

  m->mem[5] = 0;
  put(0, {0x78, 0x56, 0x34, 0x12});
  put(0xfff * 4 + 3, {0xab});  // the last entry of bank 3 ends a run of one
  ASSERT_FALSE(m->mem_to_mif(true, msg));
  const char* lane[] = {"78", "56", "34", "12"};
  for (int b = 0; b < 3; ++b)
    EXPECT_EQ(read_file("zarn_" + std::to_string(b) + ".mif"),
              MIF_HEAD + "0 : " + lane[b] + ";\n[1..fff] : 0;\nEND;\n");
  EXPECT_EQ(read_file("zarn_3.mif"), MIF_HEAD + "0 : 12;\n[1..ffe] : 0;\nfff : ab;\nEND;\n");

  ASSERT_FALSE(m->mem_to_spi(msg));
  const auto v =
      lines(read_file(int_to_str(static_cast<int32_t>(m->crc), "HEX", 32, false) + ".spi"));
  ASSERT_EQ(v.size(), 4034u);
  EXPECT_EQ(v[1], "12345678");
  EXPECT_EQ(v[2], "0");
}

TEST_F(out_fixture, UncompressedBanksListEveryAddress) {
  put(8, {0x7f});
  ASSERT_FALSE(m->mem_to_mif(false, msg));
  const auto v = lines(read_file("zarn_0.mif"));
  ASSERT_EQ(v.size(), 5u + 4096u + 2u);  // header, entries, "END;", empty rest after the last LF
  EXPECT_EQ(v[5], "0 : 0;");
  EXPECT_EQ(v[7], "2 : 7f;");
  EXPECT_EQ(v[5 + 4095], "fff : 0;");
  EXPECT_EQ(v[5 + 4096], "END;");
}

TEST_F(out_fixture, CrcIsTheStandardCrcOfTheImageWords) {
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) m->mem[a] = static_cast<uint8_t>(a * 37u + (a >> 8));
  ASSERT_FALSE(m->mem_to_spi(msg));
  std::vector<uint8_t> image = {0x08, 0x3f, 0x00, 0x00};  // the length word, low byte first
  for (uint32_t a = 0; a < BOOT_ADDR; ++a) image.push_back(m->mem[a]);
  EXPECT_EQ(m->crc, ref_crc(image));
  const std::string name = int_to_str(static_cast<int32_t>(m->crc), "HEX", 32, false) + ".spi";
  const auto v = lines(read_file(name));
  ASSERT_EQ(v.size(), 4034u);
  EXPECT_EQ(v[1], int_to_str(static_cast<int32_t>(m->rd(0, 4)), "HEX", 32, false));
  EXPECT_EQ(v[4032], int_to_str(static_cast<int32_t>(m->rd(BOOT_ADDR - 4, 4)), "HEX", 32, false));

  // Bytes from BOOT_ADDR up are in the banks but not in the image.
  const uint32_t before = m->crc;
  put(BOOT_ADDR, {0xee, 0xee});
  ASSERT_FALSE(m->mem_to_spi(msg));
  EXPECT_EQ(m->crc, before);
}

TEST_F(out_fixture, SecondWriteReplacesBanksAndKeepsOlderImages) {
  ASSERT_FALSE(m->mem_to_mif(true, msg));
  ASSERT_FALSE(m->mem_to_spi(msg));
  put(0, {1});
  ASSERT_FALSE(m->mem_to_mif(true, msg));
  ASSERT_FALSE(m->mem_to_spi(msg));
  EXPECT_NE(m->crc, 0xcbc43561u);
  EXPECT_EQ(read_file("zarn_0.mif"), MIF_HEAD + "0 : 1;\n[1..fff] : 0;\nEND;\n");
  EXPECT_TRUE(fs::exists("cbc43561.spi"));
  EXPECT_TRUE(fs::exists(int_to_str(static_cast<int32_t>(m->crc), "HEX", 32, false) + ".spi"));
  EXPECT_FALSE(fs::exists("temp.spi"));
}

TEST_F(out_fixture, MifFailures) {
  // A directory in the way cannot be opened as a file; the banks after it are emptied.
  fs::create_directory("zarn_1.mif");
  fs::create_directory("zarn_3.mif");
  EXPECT_TRUE(m->mem_to_mif(true, msg));
  EXPECT_EQ(msg, "\nMIF Error : Unable to open file: zarn_1.mifUnable to open file: zarn_3.mif");
  EXPECT_EQ(read_file("zarn_0.mif"), MIF_ZERO);
  EXPECT_EQ(read_file("zarn_2.mif"), "");
  fs::remove("zarn_1.mif");
  fs::remove("zarn_3.mif");

  // A full disk is a failure, not an "OK".
  fs::remove("zarn_2.mif");
  fs::create_symlink("/dev/full", "zarn_2.mif");
  EXPECT_TRUE(m->mem_to_mif(true, msg));
  EXPECT_EQ(msg, "\nMIF Error : Unable to write file: zarn_2.mif");
}

TEST_F(out_fixture, SpiFailures) {
  struct c_t {
    const char* name;
    void (*setup)();
    std::string msg;
    uint32_t crc;
  };
  const c_t cases[] = {
      {"temporary file cannot be created", [] { fs::create_directory("temp.spi"); },
       "\nSPI Error : Unable to open file: temp.spi", 0xffffffffu},
      {"disk full: nothing is renamed", [] { fs::create_symlink("/dev/full", "temp.spi"); },
       "\nSPI Error : Unable to write file: temp.spi", 0xcbc43561u},
      {"final name taken by a directory",
       [] {
         fs::create_directory("cbc43561.spi");
         std::ofstream("cbc43561.spi/keep") << "x";
       },
       "\nSPI Error : Unable to rename SPI file", 0xcbc43561u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zsm_test::scratch_dir sub;
    c.setup();
    EXPECT_TRUE(m->mem_to_spi(msg));
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(m->crc, c.crc);
    EXPECT_FALSE(fs::is_regular_file("cbc43561.spi"));
  }
  // The image of a failed rename stays complete in the temporary file.
  zsm_test::scratch_dir sub;
  fs::create_directory("cbc43561.spi");
  std::ofstream("cbc43561.spi/keep") << "x";
  EXPECT_TRUE(m->mem_to_spi(msg));
  EXPECT_EQ(lines(read_file("temp.spi")).size(), 4034u);
}

// Through the driver: the files of a whole assembly, and an SPI failure in place of "OK" with
// the CRC line that follows it.
TEST(ZsmOutReport, AssemblyWritesTheFilesAndReportsTheOutcome) {
  zsm_test::scratch_dir dir;
  auto m = std::make_unique<main_mem>();
  const auto assemble = [&](const std::string& source) {
    zsm_test::write_file("src.zsm", source);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const bool error_f = m->zsm_parse("src.zsm", false);
    std::cout.rdbuf(old);
    EXPECT_FALSE(error_f) << out.str();
    return out.str();
  };

  assemble("5 mem[1] :b= (0x12)\n");
  EXPECT_EQ(read_file("zarn_1.mif"), MIF_HEAD + "0 : 0;\n1 : 12;\n[2..fff] : 0;\nEND;\n");
  EXPECT_EQ(read_file("zarn_0.mif"), MIF_ZERO);

  fs::create_directory("temp.spi");
  const std::string report = assemble("nop\n");
  EXPECT_NE(report.find("\n SPI write     : \nSPI Error : Unable to open file: temp.spi\n"
                        "\n CRC32         : 0xffffffff\n"),
            std::string::npos)
      << report;
}
