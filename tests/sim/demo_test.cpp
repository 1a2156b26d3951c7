// The bundled programs assemble, and the demo does what its tour promises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "console_linux.h"
#include "core.h"
#include "stim_script.h"

namespace {

namespace fs = std::filesystem;

const fs::path SRC = fs::path(ZARN_TEST_DATA).parent_path().parent_path();

// Copies of the demo and the examples in a scratch working directory (includes are opened
// relative to it, and every assembly writes its MIF and SPI files there).
class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("zarn_demo_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "examples");
    for (const auto& f : fs::directory_iterator(SRC / "demo"))
      fs::copy_file(f.path(), dir / f.path().filename());
    for (const auto& f : fs::directory_iterator(SRC / "examples"))  // the programs, not python/
      if (f.is_regular_file()) fs::copy_file(f.path(), dir / "examples" / f.path().filename());
    old = fs::current_path();
    fs::current_path(dir);
    c = std::make_unique<core>();
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  bool assemble(const std::string& file) {
    cout_capture cap;
    const bool err = c->cfg(file, false);
    if (err) ADD_FAILURE() << cap.str();
    return err;
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) c->cycle();
  }
  static std::string drain(::fifo& f) {
    std::string s;
    while (!f.empty()) s += static_cast<char>(f.pop());
    return s;
  }
  fs::path dir, old;
  std::unique_ptr<core> c;
};

// Every example is good of its kind: the programs assemble, the stimulus files read.
TEST_F(Demo, EveryProgramAssembles) {
  EXPECT_FALSE(assemble("theremin.zsm"));
  EXPECT_TRUE(c->main_mem.zsm_warnings.empty());
  for (const auto& f : fs::directory_iterator("examples")) {
    if (f.path().extension() == ".stim") {
      stim_script s;
      std::string err;
      EXPECT_FALSE(stim_load(f.path().string(), s, err)) << err;
      continue;
    }
    EXPECT_FALSE(assemble(f.path().string())) << f.path();
    EXPECT_TRUE(c->main_mem.zsm_warnings.empty()) << f.path();  // nothing that does not fit
  }
}

TEST_F(Demo, ThreadsDoWhatTheTourSays) {
  ASSERT_FALSE(assemble("theremin.zsm"));
  cycles(2000);
  EXPECT_EQ(c->error_reg, 0u);
  EXPECT_EQ(drain(c->uart_tx_fifo), "Hello from ZARN!\n");  // thread 2
  EXPECT_EQ(drain(c->lcd_fifo), "ZARN theremin");           // thread 3
  const uint32_t count = c->io_wr_reg;                      // thread 1's counter
  EXPECT_GT(count, 0u);
  cycles(2000);
  EXPECT_GT(c->io_wr_reg, count);

  c->io_rd_reg = 5;  // "5 wio": thread 0's tuner follows
  cycles(50);
  EXPECT_EQ(c->tuner_wr_reg, 0x50u);

  c->uart_rx_fifo.psh('a');  // "0x61 wu": thread 2 echoes with the case swapped
  cycles(50);
  EXPECT_EQ(drain(c->uart_tx_fifo), "A");

  c->xsr_i.set(4);  // "4 xsr": thread 4 is armed; its routine sends a '!' and returns
  cycles(50);
  c->isr_i.set(4);  // "4 isr"
  cycles(50);
  EXPECT_EQ(drain(c->uart_tx_fifo), "!!");
  EXPECT_FALSE(c->insvc[4]);
  EXPECT_EQ(c->stacks[4].level[7], 0u);  // every return address was popped again

  // No thread lets a stack grow: every level stays small however long the demo runs, and no
  // stack or opcode error is ever recorded.
  uint32_t deepest = 0;
  for (int i = 0; i < 500; ++i) {
    cycles(7);
    for (const ::stacks& t : c->stacks)
      for (uint32_t level : t.level) deepest = std::max(deepest, level);
  }
  EXPECT_LE(deepest, 3u);
  EXPECT_EQ(c->error_reg, 0u);
}

}  // namespace
