// The screen views rendered into a character grid: fields, widths, colours and the right edge.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "core.h"
#include "sim.h"
#include "vt_screen.h"

namespace {

// A trimmed field of a row.
std::string field(const vt_screen& s, int r, int x0, int w) {
  // The slice is taken from `text`, which keeps its blanks, and then trimmed at both ends. The
  // start column x0 must lie within the row, since substr throws beyond the end.
  std::string f = s.text[r].substr(x0, w);
  const size_t b = f.find_first_not_of(' ');
  // A field of blanks alone gives an empty string. This case has to be caught first, because b
  // would be npos and no valid start for substr.
  return b == std::string::npos ? "" : f.substr(b, f.find_last_not_of(' ') - b + 1);
}

// One item of the memory image, as the memory-image pass would leave it.
void put_item(main_mem& m, uint32_t addr, std::vector<uint8_t> bytes, bool lit, uint32_t line,
              const std::string& eolc, int32_t unit = 0) {
  // With unit 0 the whole item is one row of the view; otherwise it is split into rows of that
  // many bytes. The item needs at least one byte, or a unit.
  const int32_t n = unit ? unit : static_cast<int32_t>(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The mask wraps an item that runs over the end of memory back to address 0.
    const uint32_t a = (addr + static_cast<uint32_t>(i)) & MEM_ADDR_MSK;
    m.wr(a, 1, bytes[i]);
    m.use_f[a] = true;
    m.lit_f[a] = lit;
    // Length, line and file are set at the first byte of each unit only, which is what makes that
    // address the start of a row. Four bytes at 0x106 with unit 2 give starts at 0x106 and 0x108.
    if (i % static_cast<size_t>(n) == 0) {
      m.bytes[a] = n;
      m.line[a] = line;
      m.file[a] = "demo.zsm";
    }
  }
  // The comment belongs to the first unit alone. The index is not masked here, so addr itself must
  // lie within memory.
  m.eolc[addr] = eolc;
}

// 0x100: a four-byte literal instruction; 0x104: a two-byte copy; 0x106: two half-word literals
// whose comment holds control characters and is longer than its column.
class MemView : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<main_mem>();
    m->z();
    put_item(*m, 0x100, {OP_LIT_HS, 0x01, 0x34, 0x12}, false, 7, "load");
    put_item(*m, 0x104, {OP_CPY, 0x21}, false, 8, "");
    put_item(*m, 0x106, {0x34, 0x12, 0x78, 0x56}, true, 9, "a\tb\033[31m" + std::string(60, 'c'),
             2);
  }
  // Drawn at the origin, the view's rows are the screen's rows: the heading in row 0, then 33 rows
  // with `addr` in the middle one, row 17.
  vt_screen draw(uint32_t addr, uint32_t pc, const std::string& radix = "HEX") const {
    vt_screen s;
    cout_capture cap;
    m->draw(0, 0, addr, pc, radix);
    s.feed(cap.str());
    return s;
  }
  std::unique_ptr<main_mem> m;
};

TEST_F(MemView, CalcAddrCountsSourceLines) {
  // Zero lines keeps the start of an item but moves an address inside one on to the next start, so
  // 0x101 gives 0x104, while -1 from 0x102 gives 0x100. Free bytes count as one line each: -16
  // from 0x10a takes four steps over the items to 0x100, then twelve single bytes to 0xf4. Results
  // and inputs wrap within the memory, so 0x4100 is taken as 0x100.
  const struct {
    uint32_t addr;
    int32_t lines;
    uint32_t want;
  } cases[] = {
      {0x100, 0, 0x100},  {0x101, 0, 0x104},  {0x103, 0, 0x104},  {0x100, 1, 0x104},
      {0x100, 2, 0x106},  {0x100, 3, 0x108},  {0x100, 4, 0x10a},  {0x104, -1, 0x100},
      {0x102, -1, 0x100}, {0x10a, -4, 0x100}, {0x100, -1, 0xff},  {0, -1, 0x3fff},
      {0x3fff, 1, 0},     {0x100, -16, 0xf0}, {0x10a, -16, 0xf4}, {0x4100, 0, 0x100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m->calc_addr(c.addr, c.lines), c.want) << std::hex << c.addr << " " << c.lines;
}

TEST_F(MemView, HeadingAndRows) {
  const vt_screen s = draw(0x100, 0x104);
  EXPECT_EQ(s.text[0], "    ADDR   BYT LIT              OC    LINE  ZSM" + std::string(29, ' ') +
                           "EOLC" + std::string(48, ' '));
  EXPECT_EQ(s.font[0], std::string(CON_W, 'i'));

  // Rows 1 to 16: the single free bytes before the item, from 0xf0 on.
  EXPECT_EQ(field(s, 1, 0, 8), "0xf0");
  EXPECT_EQ(s.row(1), "    0xf0     1   ." + std::string(15, ' ') + ".       .  .");
  EXPECT_EQ(field(s, 16, 0, 8), "0xff");

  // Row 17, the middle: the item at 0x100 with its fields.
  EXPECT_EQ(field(s, 17, 0, 8), "0x100");
  EXPECT_EQ(field(s, 17, 8, 6), "4");
  EXPECT_EQ(field(s, 17, 14, 4), ".");
  // This value and the instruction text below are computed by the memory's own calls, so the two
  // checks cover their placement, not the decoding.
  EXPECT_EQ(field(s, 17, 18, 16), hex_str(m->rd(0x100, 4)));
  EXPECT_EQ(field(s, 17, 34, 8), "7");
  EXPECT_EQ(s.text[17].substr(42, 2), "  ");
  EXPECT_EQ(field(s, 17, 44, 32), m->addr_to_zsm(0x100, "HEX"));
  // The comment column is 52 wide, from 76 to 127. "// load" takes 7 of these and blanks must fill
  // the other 45.
  EXPECT_EQ(s.text[17].substr(76), "// load" + std::string(52 - 7, ' '));

  // Row 18 holds the copy at 0x104 with no comment; rows 19, 20 the two literal words.
  EXPECT_EQ(field(s, 18, 0, 8), "0x104");
  EXPECT_EQ(field(s, 18, 8, 6), "2");
  EXPECT_EQ(s.text[18].substr(76), std::string(52, ' '));
  EXPECT_EQ(field(s, 19, 0, 8), "0x106");
  EXPECT_EQ(field(s, 19, 14, 4), "#");
  // The bytes 0x34, 0x12 read as a little-endian half-word.
  EXPECT_EQ(field(s, 19, 18, 16), "0x1234");
  EXPECT_EQ(field(s, 20, 0, 8), "0x108");
  EXPECT_EQ(field(s, 20, 34, 8), "9");
  EXPECT_EQ(field(s, 21, 0, 8), "0x10a");
  // Past the last item each free byte has its own row again, so row 33 is twelve bytes after row
  // 21.
  EXPECT_EQ(field(s, 33, 0, 8), "0x116");
}

TEST_F(MemView, ColoursOfTheMarkedRows) {
  // The PC must equal the start of a row to mark it: 0x102 lies inside the item at 0x100 and marks
  // nothing, and 0x3000 is outside the view.
  const struct {
    uint32_t pc;
    int pc_row;  // 0: the PC marks no row
  } cases[] = {{0x104, 18}, {0x100, 17}, {0x102, 0}, {0x3000, 0}};
  for (const auto& c : cases) {
    const vt_screen s = draw(0x100, c.pc);
    for (int r = 1; r <= 33; ++r) {
      // The PC colour 'o' wins over the middle row's 'h' when both fall on row 17, as with PC
      // 0x100.
      const char want = r == c.pc_row ? 'o' : (r == 17 ? 'h' : 'n');
      EXPECT_EQ(s.font[r], std::string(CON_W, want)) << "pc " << c.pc << " row " << r;
    }
  }
}

TEST_F(MemView, CommentsStayPrintableAndWithinTheScreen) {
  const vt_screen s = draw(0x106, 0);
  EXPECT_EQ(s.controls, 0);
  EXPECT_EQ(s.overflow, 0);
  // "// " and the comment from column 76, its tab and escape shown as spaces, cut at column 128.
  EXPECT_EQ(s.text[17].substr(76, 13), "// a b [31mcc");
  // The text with its "// " is 71 characters long, so the 52 columns are filled up to the last
  // one.
  EXPECT_EQ(s.text[17][127], 'c');
}

// With nothing in use each byte is a row. The 16 rows above address 0 therefore start at 0x3ff0,
// and the last row is 0x10, short of the PC at 0x20, so no row gets the PC colour.
TEST(MemViewEmpty, SingleBytesAroundTheAddressWrap) {
  auto m = std::make_unique<main_mem>();
  m->z();
  vt_screen s;
  {
    cout_capture cap;
    m->draw(0, 0, 0, 0x20, "HEX");
    s.feed(cap.str());
  }
  EXPECT_EQ(field(s, 1, 0, 8), "0x3ff0");
  EXPECT_EQ(field(s, 17, 0, 8), "0");
  EXPECT_EQ(field(s, 18, 0, 8), "0x1");
  EXPECT_EQ(field(s, 33, 0, 8), "0x10");
  for (int r = 1; r <= 33; ++r) EXPECT_EQ(field(s, r, 8, 6), "1");
  EXPECT_EQ(s.font[17], std::string(CON_W, 'h'));
  EXPECT_EQ(s.font[33], std::string(CON_W, 'n'));
}

class CoreView : public ::testing::Test {
 protected:
  void SetUp() override {
    c = std::make_unique<core>();
    c->rst();
  }
  vt_screen stack_view(uint8_t thd, const std::string& radix) const {
    vt_screen s;
    cout_capture cap;
    // The heading lands in row 35 and stack n in row 36 + n, over 37 columns from column 44.
    c->draw_stack_info(44, 35, thd, radix);
    s.feed(cap.str());
    return s;
  }
  std::unique_ptr<core> c;
};

TEST_F(CoreView, StackViewFieldsAndErrors) {
  ::stacks& st = c->stacks[2];
  // The view takes LVL and TOP from the history fields; setting these alone is enough to make them
  // show.
  st.level_hist[1] = 3;
  st.top_hist[1].val = -5;
  st.level_hist[6] = 32;
  st.top_hist[6].val = 0x40;
  // Both errors on one stack share a single mark, !BTH!, instead of one hiding the other.
  st.pop_er[3] = st.psh_er[3] = true;
  st.pop_er[4] = true;
  st.psh_er[5] = true;
  // The op code is in the low byte and the stack mask in the next one. 0x05 has bits 0 and 2 set,
  // so POP is expected in rows 36 and 38.
  c->oc_0[2] = OP_POP | (0x05u << 8);  // the next slot pops stacks 0 and 2

  const vt_screen s = stack_view(2, "INT");
  EXPECT_EQ(s.row(35, 44, 37), " ERROR CLS POP PSH LVL         TOP  S");
  EXPECT_EQ(s.font[35].substr(44, 37), std::string(37, 'i'));
  EXPECT_EQ(s.row(36, 44, 37), "     .   . POP   .   .           .  0");
  EXPECT_EQ(s.row(37, 44, 37), "     .   .   .   .   3          -5  1");
  EXPECT_EQ(s.row(38, 44, 37), "     .   . POP   .   .           .  2");
  EXPECT_EQ(s.row(39, 44, 6), " !BTH!");
  EXPECT_EQ(s.row(40, 44, 6), " !POP!");
  EXPECT_EQ(s.row(41, 44, 6), " !PSH!");
  EXPECT_EQ(s.row(42, 44, 37), "     .   .   .   .  32          64  6");
  // Only the six columns of the error field turn red; the remaining 31 of the row stay normal.
  EXPECT_EQ(s.font[39].substr(44, 6), std::string(6, 'e'));
  EXPECT_EQ(s.font[39].substr(50, 31), std::string(31, 'n'));
  EXPECT_EQ(s.font[36].substr(44, 37), std::string(37, 'n'));

  // The same top value of -5 is shown in HEX as its 32-bit two's complement.
  EXPECT_EQ(stack_view(2, "HEX").row(37, 44, 37), "     .   .   .   .   3  0xfffffffb  1");
}

TEST_F(CoreView, StackViewMarksClearAndInterruptSlots) {
  c->clt_0[3] = true;
  vt_screen s = stack_view(3, "HEX");
  // A thread clear marks all eight stacks.
  for (int r = 36; r <= 43; ++r) EXPECT_EQ(s.text[r].substr(50, 12), " CLS   .   .") << r;
  // The clear flag is taken back first, so that the second view shows the interrupt's effect
  // alone: a push on stack 7, in row 43.
  c->clt_0[3] = false;
  c->irq_0[3] = true;
  s = stack_view(3, "HEX");
  EXPECT_EQ(s.text[43].substr(50, 12), "   .   . PSH");
  EXPECT_EQ(s.text[42].substr(50, 12), "   .   .   .");
}

TEST_F(CoreView, RegisterView) {
  // Two bytes give level 2, and the I/O column shows the one pushed first, still unread.
  c->uart_tx_fifo.psh(0x48);
  c->uart_tx_fifo.psh(0x69);
  c->lcd_fifo.psh(0x5a);
  c->io_wr_reg = 0x2a;
  c->io_rd_reg = 7;
  vt_screen s;
  {
    cout_capture cap;
    c->rbus_regs_draw(85, 34, "HEX");
    s.feed(cap.str());
  }
  EXPECT_EQ(s.row(34, 85, 40), "  LVL         I/O          RD     REG  A");
  EXPECT_EQ(s.font[34].substr(85, 40), std::string(40, 'i'));
  EXPECT_EQ(s.row(35, 85, 40), "    .           .  0x13040000    VECT  0");
  // Register n is drawn in row 35 + n. The I/O column holds what the core wrote and the RD column
  // what it would read, hence the two different values.
  EXPECT_EQ(s.row(38, 85, 40), "    .        0x2a         0x7      IO  3");
  EXPECT_EQ(s.row(39, 85, 40), "    2        0x48           0    U_TX  4");
  EXPECT_EQ(s.row(40, 85, 40), "    0           0  0x80000000    U_RX  5");
  EXPECT_EQ(s.row(42, 85, 40), "    .           0           0          7");
  EXPECT_EQ(s.row(48, 85, 40), "    1        0x5a           0     LCD 13");
  EXPECT_EQ(s.row(49, 85, 40), "    .           .           0     ENC 14");
  for (int r = 35; r <= 49; ++r) {
    const bool fifo = r == 39 || r == 40 || r == 48;  // the UART and LCD FIFOs show a level
    // Column 89 is the last of the LVL field. An empty FIFO shows 0 there and a register without a
    // FIFO shows a dot, so the two can be told apart.
    EXPECT_EQ(s.text[r][89] == '.', !fifo) << r;
  }
}

// The whole screen as the loop draws it right after start-up.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    c = std::make_unique<core>();
    c->rst();
  }
  vt_screen draw() const {
    vt_screen s;
    cout_capture cap;
    sim_draw(*c, st);
    s.feed(cap.str());
    return s;
  }
  std::unique_ptr<core> c;
  sim_state st;
};

TEST_F(Screen, StatusBlockAndLayout) {
  st.cmd_str.clear();
  st.cmd_prev = "cfg <OK> ";
  c->main_mem.crc = 0xcbc43561;
  const vt_screen s = draw();
  EXPECT_EQ(s.overflow, 0);
  EXPECT_EQ(s.controls, 0);
  EXPECT_EQ(s.row(35, 0, 40), "      PC        CY   RDX             THD");
  EXPECT_EQ(s.font[35].substr(0, 40), std::string(40, 'i'));
  EXPECT_EQ(s.row(36, 0, 40), "       0         0   HEX               0");
  EXPECT_EQ(s.row(39, 0, 44), "         BP         CY                  File");
  EXPECT_EQ(s.font[39].substr(0, 44), std::string(44, 'i'));
  EXPECT_EQ(s.row(40, 0, 44), "          0          1");
  // The name is built from the CRC set above, as eight hex digits.
  EXPECT_EQ(s.row(41, 0, 40), "                            cbc43561.spi");
  EXPECT_EQ(s.row(34, 85, 40), "  LVL         I/O          RD     REG  A");
  EXPECT_EQ(s.row(49, 85, 40), "    .           .           0     ENC 14");
  // row() drops trailing blanks, so the blank that ends cmd_prev does not appear here; `text`
  // would keep it.
  EXPECT_EQ(s.row(50), "cfg <OK>");
  EXPECT_EQ(s.font[50], std::string(CON_W, 'n'));
  EXPECT_EQ(s.row(51), "");
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 51);
}

// Every field keeps its columns at the widest values it can take, with a blank before each value;
// a long file name keeps its end. Small values drawn over them leave nothing behind.
TEST_F(Screen, StatusFieldsKeepTheirColumns) {
  // The CY field counts cycles of eight clocks: 0xffffffff / 8 gives 536870911. The file field has
  // 21 columns after its blank, so the 34-character path becomes "..." and its last 18 characters.
  const struct {
    uint32_t pc, time_2, cy, bp;
    int32_t thd;
    const char* radix;
    const char* file;
    const char* top;     // row 36
    const char* bottom;  // row 40
  } cases[] = {
      {0x3fff, 0xffffffff, 0xffffffff, 0xffffffff, 7, "UNS", "examples/long_folder/countdown.zsm",
       "  0x3fff 536870911   UNS               7", " 0xffffffff 4294967295 ...lder/countdown.zsm"},
      {0, 0, 1, 0, 0, "HEX", "theremin.zsm", "       0         0   HEX               0",
       "          0          1          theremin.zsm"},
  };
  // One screen takes both draws. A fresh one for each case would not show digits of the wide
  // values left behind by the narrow ones.
  vt_screen s;
  for (const auto& k : cases) {
    st.thd = k.thd;
    // The PC shown is that of the selected thread, so it is set for k.thd and not for thread 0.
    c->pc_0[k.thd] = k.pc;
    c->time_2 = k.time_2;
    st.radix = k.radix;
    st.f7_cy = k.cy;
    st.f8_bp = k.bp;
    c->main_mem.file[0] = k.file;
    cout_capture cap;
    sim_draw(*c, st);
    s.feed(cap.str());
    EXPECT_EQ(s.text[36].substr(0, 44), pad_right(k.top, 44)) << k.file;
    EXPECT_EQ(s.text[40].substr(0, 44), k.bottom) << k.file;
    EXPECT_EQ(s.row(35, 0, 40), "      PC        CY   RDX             THD");
    EXPECT_EQ(s.row(39, 0, 44), "         BP         CY                  File");
  }
}

TEST_F(Screen, FailedCommandLineIsRed) {
  st.err_f = true;
  st.cmd_prev = "8 rs <?> stack out of range";
  const vt_screen s = draw();
  EXPECT_EQ(s.row(50), "8 rs <?> stack out of range");
  EXPECT_EQ(s.font[50], std::string(CON_W, 'e'));
  // The error colour must end with row 50; the command line being typed below stays normal.
  EXPECT_EQ(s.font[51], std::string(CON_W, 'n'));
}

TEST_F(Screen, LongLinesStayWithinTheScreen) {
  std::string line;
  // The repeating alphabet makes a few characters enough to tell how far a line was scrolled.
  for (int i = 0; i < 200; ++i) line += static_cast<char>('a' + i % 26);
  st.cmd_prev = line;
  st.cmd_str = line;
  c->main_mem.file[0] = "\t" + std::string(150, 'f');  // the file of the item at the view's address

  // The command line scrolls only as far as the cursor needs: the first character shown is max(0,
  // cursor - 127). Cursor 128 starts at character 1, and cursor 200, just past the end, at 73,
  // both with the cursor in column 127.
  const struct {
    uint32_t cursor;
    size_t first;  // index of the character in column 0
    int x;
  } cases[] = {{0, 0, 0}, {10, 0, 10}, {127, 0, 127}, {128, 1, 127}, {200, 73, 127}};
  for (const auto& k : cases) {
    st.cursor_pos = k.cursor;
    const vt_screen s = draw();
    EXPECT_EQ(s.overflow, 0);
    EXPECT_EQ(s.controls, 0);
    // The previous command does not scroll with the cursor; it is cut at the right edge.
    EXPECT_EQ(s.text[50], line.substr(0, CON_W));
    EXPECT_EQ(s.text[51].substr(0, 5), line.substr(k.first, 5)) << k.cursor;
    EXPECT_EQ(s.x, k.x) << k.cursor;
    EXPECT_EQ(s.y, 51);
  }
}

// The notice of a run is written where the last redraw left the cursor and is cut at the screen
// edge: on the last row a wrapped notice would scroll the whole screen.
TEST_F(Screen, RunNoticeStaysOnTheCommandRow) {
  // The notice adds 14 characters. Lines of 4, 117 and 127 characters let it fit whole, lose its
  // last 3 characters, or keep only its leading blank.
  for (size_t zeros : {1, 114, 124}) {  // "000..0 cy" runs no cycle
    const std::string line = std::string(zeros, '0') + " cy";
    st.cmd_str = line;
    // The cursor has to stand at the end of the line, because the notice continues from there.
    st.cursor_pos = static_cast<uint32_t>(line.size());
    vt_screen s;
    cout_capture cap;
    // Drawing, key and execution share one capture, so the screen receives the notice right after
    // the redraw that placed the cursor.
    sim_draw(*c, st);
    sim_key(*c, st, KEY_ENTER);
    sim_exec(*c, st);
    s.feed(cap.str());
    std::string want = line + " cy running...";
    // The resize cuts a long text at the screen edge and pads a short one, so one comparison
    // covers the whole row.
    want.resize(CON_W, ' ');
    EXPECT_EQ(s.overflow, 0) << zeros;
    EXPECT_EQ(s.text[51], want) << zeros;
  }
}

}  // namespace
