// Reading the parameters member by member.
#include "params.h"

// With a path the message reads "position.line is not a whole number"; the empty path of the whole
// parameters gives "the parameters are not an object".
void lsp_param::fail(const std::string& what_i) const {
  throw lsp_bad_params(path_.empty() ? "the parameters are " + what_i : path_ + " is " + what_i);
}

// The result refers into the same JSON, which must outlive it; its path grows with each step, from
// "position" to "position.line".
lsp_param lsp_param::operator[](const char* name_i) const {
  if (!j_.is_object()) fail("not an object");
  const auto it = j_.find(name_i);
  const std::string path = path_.empty() ? name_i : path_ + "." + name_i;
  if (it == j_.end()) throw lsp_bad_params(path + " is missing");
  return lsp_param(*it, path);
}

std::string lsp_param::text() const {
  if (!j_.is_string()) fail("not a string");
  return j_.get<std::string>();
}

uint64_t lsp_param::index() const {
  // A fraction or a huge float converted would be undefined; only integers are taken.
  if (j_.is_number_unsigned()) return j_.get<uint64_t>();
  // Unsigned values were taken above, so only a negative integer gets here.
  if (j_.is_number_integer()) return 0;
  fail("not a whole number");
}

std::vector<lsp_param> lsp_param::items() const {
  if (!j_.is_array()) fail("not an array");
  std::vector<lsp_param> out;
  for (size_t i = 0; i < j_.size(); ++i)
    out.emplace_back(j_[i], path_ + "[" + std::to_string(i) + "]");
  return out;
}
