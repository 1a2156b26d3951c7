// The adapter on two file descriptors: a reader thread takes the framed messages off the input
// (and counts every "pause" as it arrives, so that a run under way stops at its next poll),
// while the one thread of the server handles them in order and writes the answers.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "dap_server.h"
#include "jsonrpc.h"

namespace {

struct inbox_t {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> bodies;
  std::deque<std::string> bad;  // reasons of headers that could not be read
  bool ended = false;
};

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool is_pause(const std::string& body) {
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  return j.is_object() && j.value("type", nlohmann::json()) == "request" &&
         j.value("command", nlohmann::json()) == "pause";
}

void read_loop(int fd, std::shared_ptr<inbox_t> box,
               std::shared_ptr<std::atomic<uint64_t>> pauses) {
  lsp_reader reader;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(buf, static_cast<size_t>(n));
    std::string body, why;
    for (;;) {
      const lsp_reader::status_t st = reader.next(body, why);
      if (st == lsp_reader::status_t::partial) break;
      std::lock_guard<std::mutex> lock(box->mu);
      if (st == lsp_reader::status_t::bad_header) {
        box->bad.push_back(why);
      } else {
        if (is_pause(body)) pauses->fetch_add(1, std::memory_order_relaxed);
        box->bodies.push_back(std::move(body));
      }
      box->cv.notify_one();
    }
  }
  std::lock_guard<std::mutex> lock(box->mu);
  box->ended = true;
  box->cv.notify_one();
}

}  // namespace

int dap_serve(int in_fd_i, int out_fd_i) {
  bool write_failed = false;
  dap_server server([&](const nlohmann::json& msg) {
    if (!write_failed)
      write_failed = !write_all(
          out_fd_i, lsp_frame(msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  });
  auto box = std::make_shared<inbox_t>();
  // The reader may still wait for input when the session ends: it holds its own shares of the
  // inbox and of the pause count, and nothing else of the server.
  std::thread(read_loop, in_fd_i, box, server.pause_counter()).detach();
  while (!server.done() && !write_failed) {
    std::string body, bad;
    {
      std::unique_lock<std::mutex> lock(box->mu);
      box->cv.wait(lock, [&] { return !box->bodies.empty() || !box->bad.empty() || box->ended; });
      if (!box->bad.empty()) {
        bad = std::move(box->bad.front());
        box->bad.pop_front();
      } else if (!box->bodies.empty()) {
        body = std::move(box->bodies.front());
        box->bodies.pop_front();
      } else {
        break;  // the input ended
      }
    }
    if (!bad.empty()) {
      server.handle_bad_header(bad);
    } else {
      server.handle_text(body);
    }
  }
  return write_failed ? 1 : 0;
}
