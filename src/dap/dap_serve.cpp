// The adapter on two file descriptors: a reader thread takes the framed messages off the input
// (and counts every "pause", "disconnect", "terminate" and "restart" as it arrives, so that a
// run under way stops at its next poll),
// while the one thread of the server handles them in order and writes the answers.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "dap_server.h"
#include "framing.h"

namespace {

struct inbox_t {
  std::mutex mu;
  std::condition_variable cv;
  struct item_t {
    bool bad = false;  // a header that could not be read: body is the reason
    std::string body;
  };
  std::deque<item_t> items;
  bool ended = false;
};

// A request that must not wait for the run under way to end: it stops the run first.
bool stops_run(const std::string& body) {
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || dap_field(j, "type") != "request") return false;
  const nlohmann::json& cmd = dap_field(j, "command");
  return cmd.is_string() && dap_server::stops_run(cmd.get<std::string>());
}

void read_loop(int fd, std::shared_ptr<inbox_t> box,
               std::shared_ptr<std::atomic<uint64_t>> pauses) {
  frame_input in(fd);
  std::string body, why;
  for (;;) {
    const frame_input::status_t st = in.next(body, why);
    if (st == frame_input::status_t::end) break;
    const bool bad = st == frame_input::status_t::bad_header;
    if (!bad && stops_run(body)) pauses->fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(box->mu);
    box->items.push_back({bad, bad ? why : std::move(body)});
    box->cv.notify_one();
  }
  std::lock_guard<std::mutex> lock(box->mu);
  box->ended = true;
  box->cv.notify_one();
}

}  // namespace

int dap_serve(int in_fd_i, int out_fd_i) {
  const sigpipe_ignored no_sigpipe;
  frame_output out(out_fd_i);
  dap_server server([&](const nlohmann::json& msg) {
    out.send(msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
  auto box = std::make_shared<inbox_t>();
  // The reader may still wait for input when the session ends: it holds its own shares of the
  // inbox and of the pause count, and nothing else of the server.
  std::thread(read_loop, in_fd_i, box, server.pause_counter()).detach();
  // After a disconnect the server still answers until the client closes the input: a client
  // may send its own disconnect again before it lets the adapter go.
  while (out.ok()) {
    inbox_t::item_t item;
    {
      std::unique_lock<std::mutex> lock(box->mu);
      box->cv.wait(lock, [&] { return !box->items.empty() || box->ended; });
      if (box->items.empty()) break;  // the input ended
      item = std::move(box->items.front());
      box->items.pop_front();
    }
    if (item.bad) {
      server.handle_bad_header(item.body);
    } else {
      server.handle_text(item.body);
    }
  }
  return out.ok() ? 0 : 1;
}
