// The framing: header fields, the empty line, and a body of Content-Length bytes; reading it from
// and writing it to file descriptors.
#include "framing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "pkg.h"

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view HEADER_END = "\r\n\r\n";
constexpr std::string_view LENGTH_FIELD = "content-length";

// The decimal value of a Content-Length field; true on error (no digits, a sign, too large).
bool parse_length(std::string_view text_i, size_t& len_o) {
  while (!text_i.empty() && (text_i.front() == ' ' || text_i.front() == '\t'))
    text_i.remove_prefix(1);
  while (!text_i.empty() && (text_i.back() == ' ' || text_i.back() == '\t'))
    text_i.remove_suffix(1);
  if (text_i.empty()) return true;
  size_t v = 0;
  for (const char ch : text_i) {
    if (ch < '0' || ch > '9') return true;
    v = v * 10 + static_cast<size_t>(ch - '0');
    if (v > frame_reader::BODY_MAX) return true;
  }
  len_o = v;
  return false;
}

// The Content-Length of a header block (without its final empty line); true on error with the
// reason. Other fields (Content-Type) are accepted and ignored.
bool header_length(std::string_view header_i, size_t& len_o, std::string& error_o) {
  bool found = false;
  while (!header_i.empty()) {
    const size_t end = header_i.find(CRLF);
    const std::string_view field = header_i.substr(0, end);
    header_i.remove_prefix(end == std::string_view::npos ? header_i.size() : end + CRLF.size());
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
      error_o = "header field without a colon";
      return true;
    }
    if (str_to_lower(std::string(field.substr(0, colon))) != LENGTH_FIELD) continue;
    if (parse_length(field.substr(colon + 1), len_o)) {
      error_o = "bad Content-Length";
      return true;
    }
    found = true;
  }
  if (!found) error_o = "header without Content-Length";
  return !found;
}

// Where a Content-Length field stands inside a line of a header block, as it does after the
// unread rest of a damaged message; npos when it stands at the start of a line, or nowhere.
size_t misplaced_field(std::string_view header_i) {
  const std::string lower = str_to_lower(std::string(header_i));
  const size_t at = lower.find(LENGTH_FIELD);
  if (at == std::string::npos || at == 0 || lower[at - 1] == '\n') return std::string::npos;
  return at;
}

// Whether input is waiting, without blocking.
bool input_waiting(int fd_i) {
  pollfd p{fd_i, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

// ---- frame_reader -----------------------------------------------------------------------------

void frame_reader::feed(const char* data_i, size_t size_i) {
  // Drop what was handed out before the buffer grows, so that it stays the size of one message.
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(data_i, size_i);
}

void frame_reader::consume(size_t n_i) {
  pos_ += n_i;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
}

frame_reader::status_t frame_reader::next(std::string& body_o, std::string& error_o) {
  // Line breaks between messages are not part of any header.
  while (pos_ < buf_.size() && (buf_[pos_] == '\r' || buf_[pos_] == '\n')) consume(1);
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  const size_t end = rest.find(HEADER_END);
  if (end == std::string_view::npos) {
    if (rest.size() <= HEADER_MAX) return status_t::partial;
    error_o = "header too long";
    consume(rest.size());
    return status_t::bad_header;
  }
  if (end > HEADER_MAX) {
    error_o = "header too long";
    consume(end + HEADER_END.size());
    return status_t::bad_header;
  }
  // The rest of a damaged message before the next header: dropped up to that header.
  const size_t field = misplaced_field(rest.substr(0, end));
  if (field != std::string::npos) {
    error_o = "bytes before a header";
    consume(field);
    return status_t::bad_header;
  }
  size_t len = 0;
  if (header_length(rest.substr(0, end), len, error_o)) {
    consume(end + HEADER_END.size());
    return status_t::bad_header;
  }
  const size_t body = end + HEADER_END.size();
  if (rest.size() - body < len) return status_t::partial;
  body_o.assign(rest.substr(body, len));
  consume(body + len);
  return status_t::message;
}

std::string frame_message(const std::string& body_i) {
  std::string out = "Content-Length: ";
  out += std::to_string(body_i.size());
  out += HEADER_END;
  out += body_i;
  return out;
}

// ---- frame_input ------------------------------------------------------------------------------

frame_input::status_t frame_input::next_buffered(std::string& body_o, std::string& error_o) {
  switch (reader_.next(body_o, error_o)) {
    case frame_reader::status_t::message:
      return status_t::message;
    case frame_reader::status_t::bad_header:
      return status_t::bad_header;
    case frame_reader::status_t::partial:
      break;
  }
  return status_t::end;
}

frame_input::status_t frame_input::next(std::string& body_o, std::string& error_o,
                                        const std::function<void()>& idle_i) {
  char buf[65536];
  for (;;) {
    const status_t st = next_buffered(body_o, error_o);
    if (st != status_t::end || eof_) return st;
    if (idle_i && !input_waiting(fd_)) idle_i();
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
    } else {
      reader_.feed(buf, static_cast<size_t>(n));
    }
  }
}

// ---- frame_output -----------------------------------------------------------------------------

bool frame_output::write(const std::string& frame_i) {
  const std::lock_guard<std::mutex> lock(mu_);
  size_t done = 0;
  while (ok_ && done < frame_i.size()) {
    const ssize_t n = ::write(fd_, frame_i.data() + done, frame_i.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  return ok_;
}

bool frame_output::ok() const {
  const std::lock_guard<std::mutex> lock(mu_);
  return ok_;
}

sigpipe_ignored::sigpipe_ignored() : old_(std::signal(SIGPIPE, SIG_IGN)) {}
sigpipe_ignored::~sigpipe_ignored() { std::signal(SIGPIPE, old_); }
