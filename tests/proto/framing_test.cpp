// Framed messages on file descriptors: the blocking reader that a server's loop or a reader
// thread calls, with its idle hook, and the writer that several threads share.
#include "framing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct pipe_t {
  int r = -1, w = -1;
  pipe_t() {
    int fds[2];
    if (::pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~pipe_t() {
    close_read();
    close_write();
  }
  void put(const std::string& text_i) const {
    ASSERT_EQ(::write(w, text_i.data(), text_i.size()), static_cast<ssize_t>(text_i.size()));
  }
  void close_read() {
    if (r >= 0) ::close(r);
    r = -1;
  }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
};

// What an input hands out until its end: bodies, and "!reason" for each dropped header.
std::vector<std::string> read_until_end(frame_input& in_i) {
  std::vector<std::string> out;
  std::string body, why;
  for (;;) {
    const frame_input::status_t st = in_i.next(body, why);
    if (st == frame_input::status_t::end) return out;
    out.push_back(st == frame_input::status_t::message ? body : "!" + why);
  }
}

TEST(FrameInput, MessagesAcrossReadsThenEnd) {
  // Written in pieces by another thread: a header split in its CRLF, a damaged header, a body
  // split in two, and a message cut short by the end.
  pipe_t p;
  ASSERT_GE(p.r, 0);
  const std::vector<std::string> pieces = {"Content-Length: 2\r", "\n\r\n{}Content-Len",
                                           "gth: x\r\n\r\nContent-Length: 5\r\n\r\nab", "cde",
                                           "Content-Length: 9\r\n\r\nshort"};
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      p.put(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    p.close_write();
  });
  frame_input in(p.r);
  const std::vector<std::string> got = read_until_end(in);
  writer.join();
  EXPECT_EQ(got, (std::vector<std::string>{"{}", "!bad Content-Length", "abcde"}));
  // The end stays the end.
  std::string body, why;
  EXPECT_EQ(in.next(body, why), frame_input::status_t::end);
}

TEST(FrameInput, IdleOnlyBeforeWaiting) {
  // Two messages that arrive together are both handed out before the idle hook runs; it runs
  // once when the reader would wait, and what it writes is read after it.
  pipe_t p;
  ASSERT_GE(p.r, 0);
  p.put(frame_message("a") + frame_message("b"));
  frame_input in(p.r);
  int idles = 0;
  const auto idle = [&] {
    ++idles;
    if (idles == 1) {
      p.put(frame_message("c"));
    } else {
      p.close_write();
    }
  };
  std::string body, why;
  std::vector<std::string> got;
  std::vector<int> idles_before;
  while (in.next(body, why, idle) == frame_input::status_t::message) {
    got.push_back(body);
    idles_before.push_back(idles);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(idles_before, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(idles, 2);
}

TEST(FrameInput, BufferedOnlyNeverReads) {
  pipe_t p;
  ASSERT_GE(p.r, 0);
  p.put(frame_message("x") + "Content-Length: 3\r\n\r\nab");
  frame_input in(p.r);
  std::string body, why;
  EXPECT_EQ(in.next_buffered(body, why), frame_input::status_t::end);  // nothing read yet
  ASSERT_EQ(in.next(body, why), frame_input::status_t::message);
  EXPECT_EQ(body, "x");
  // The partial message stays; with the write end still open a read would block.
  EXPECT_EQ(in.next_buffered(body, why), frame_input::status_t::end);
  p.put("c");
  ASSERT_EQ(in.next(body, why), frame_input::status_t::message);
  EXPECT_EQ(body, "abc");
}

TEST(FrameOutput, ThreadsWriteWholeMessages) {
  // Several threads at once: every message arrives whole, each thread's in its order. The
  // bodies are larger than a pipe's atomic write, so only the lock keeps them apart.
  pipe_t p;
  ASSERT_GE(p.r, 0);
  frame_output out(p.w);
  constexpr int THREADS = 4, EACH = 50;
  const std::string pad(9000, '.');
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i)
        EXPECT_TRUE(out.send(std::to_string(t) + " " + std::to_string(i) + pad));
    });
  }
  frame_input in(p.r);
  std::vector<int> next_of(THREADS, 0);
  std::string body, why;
  for (int n = 0; n < THREADS * EACH; ++n) {
    ASSERT_EQ(in.next(body, why), frame_input::status_t::message) << why;
    const int t = std::stoi(body.substr(0, body.find(' ')));
    const int i = std::stoi(body.substr(body.find(' ') + 1));
    ASSERT_TRUE(t >= 0 && t < THREADS);
    EXPECT_EQ(i, next_of[static_cast<size_t>(t)]++);
    EXPECT_EQ(body.substr(body.size() - pad.size()), pad);
  }
  for (std::thread& w : writers) w.join();
  EXPECT_TRUE(out.ok());
}

TEST(FrameOutput, GoneClientFailsAndStays) {
  const sigpipe_ignored no_sigpipe;
  pipe_t p;
  ASSERT_GE(p.r, 0);
  frame_output out(p.w);
  EXPECT_TRUE(out.send("{}"));
  p.close_read();
  EXPECT_FALSE(out.send("{}"));
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.write(frame_message("{}")));
}

}  // namespace
