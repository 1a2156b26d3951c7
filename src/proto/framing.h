// The framing that the language server and the debug adapter share: messages framed by a header
// of "Name: value" fields, each ended by CRLF, an empty line and then Content-Length bytes of
// body. What the bodies mean is each server's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Takes bytes as they arrive and hands out the bodies of complete messages. A header that cannot
// be read is given out as an error, and reading goes on after that header's empty line, so a
// damaged message costs that message only.
class frame_reader {
 public:
  enum class status_t : uint8_t { message, partial, bad_header };
  // The largest body taken: more is refused as a bad header rather than buffered.
  static constexpr size_t BODY_MAX = size_t{64} << 20;
  // A header longer than this without its empty line is refused.
  static constexpr size_t HEADER_MAX = 8192;

  void feed(const char* data_i, size_t size_i);
  // The next message's body into body_o; partial when more bytes are needed; bad_header with a
  // reason in error_o when a header had to be dropped.
  status_t next(std::string& body_o, std::string& error_o);
  // Bytes received but not yet handed out.
  size_t buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;  // start of the first byte not yet handed out
  void consume(size_t n_i);
};

// One message ready to send: its header and the body.
std::string frame_message(const std::string& body_i);

// Messages read from a file descriptor, blocking until one is complete: what a server's loop or
// a reader thread of its own calls.
class frame_input {
 public:
  enum class status_t : uint8_t { message, bad_header, end };

  explicit frame_input(int fd_i) : fd_(fd_i) {}
  // The next message, or a header that had to be dropped (its reason in error_o), or the end of
  // the input (a partial message at the end is dropped). Before it waits for more bytes while
  // none are waiting, idle_i is called, so that work put off while messages kept coming gets done.
  status_t next(std::string& body_o, std::string& error_o,
                const std::function<void()>& idle_i = {});
  // The same from the bytes already read only: end when they hold no complete message.
  status_t next_buffered(std::string& body_o, std::string& error_o);

 private:
  int fd_;
  frame_reader reader_;
  bool eof_ = false;
};

// Whole messages written to a file descriptor, one at a time, from any thread. After a failed
// write (the other end gone) nothing more is written.
class frame_output {
 public:
  explicit frame_output(int fd_i) : fd_(fd_i) {}
  // Frames the body and writes it; false once the output is gone.
  bool send(const std::string& body_i) { return write(frame_message(body_i)); }
  // A message framed already.
  bool write(const std::string& frame_i);
  bool ok() const;

 private:
  int fd_;
  mutable std::mutex mu_;
  bool ok_ = true;
};

// While one lives, a client that goes away makes writes fail rather than end the process
// unannounced.
class sigpipe_ignored {
 public:
  sigpipe_ignored();
  ~sigpipe_ignored();
  sigpipe_ignored(const sigpipe_ignored&) = delete;
  sigpipe_ignored& operator=(const sigpipe_ignored&) = delete;

 private:
  void (*old_)(int);
};
