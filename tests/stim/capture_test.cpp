// The capture file's rows: every field at its widest, every output register by name, and rows
// enough to pass the buffer many times over, each whole and in order.
#include "capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

std::string captured(void (*rows)(capture_csv&)) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  {
    capture_csv cap(f);
    rows(cap);
  }
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) != 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

TEST(Capture, RowsOfEveryOutputRegister) {
  const std::string s = captured([](capture_csv& cap) {
    cap.row(0, {0, 0x0000, RBUS_IO, 0});
    cap.row(18446744073709551615u, {7, 0x3fff, RBUS_LCD, 0xdeadbeef});
    cap.row(1234567890, {5, 0x0abc, RBUS_UART_TX, 0x41});
    cap.row(10, {3, 0x0010, RBUS_SPI, 0x10});
    cap.row(9, {1, 0x0100, RBUS_TUNER, 0x9});
    cap.row(8, {2, 0x0200, 200, 0x1});  // no output register: no name
    cap.flush();
    cap.flush();  // nothing twice
  });
  EXPECT_EQ(s,
            "clock,thread,pc,register,value\n"
            "0,0,0x0000,IO,0x00000000\n"
            "18446744073709551615,7,0x3fff,LCD,0xdeadbeef\n"
            "1234567890,5,0x0abc,U_TX,0x00000041\n"
            "10,3,0x0010,SPI,0x00000010\n"
            "9,1,0x0100,TUNER,0x00000009\n"
            "8,2,0x0200, ,0x00000001\n");
}

TEST(Capture, ManyRowsEachWholeAndInOrder) {
  const std::string s = captured([](capture_csv& cap) {
    for (uint64_t k = 0; k < 5000; ++k)
      cap.row(UINT64_MAX - k, {7, 0x3fff, RBUS_TUNER, 0xffffffff});
  });
  std::istringstream in(s);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "clock,thread,pc,register,value");
  uint64_t k = 0;
  for (; std::getline(in, line); ++k) {
    ASSERT_EQ(line, std::to_string(UINT64_MAX - k) + ",7,0x3fff,TUNER,0xffffffff") << k;
  }
  EXPECT_EQ(k, 5000u);
}

}  // namespace
