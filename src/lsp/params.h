// The parameters of a message, read member by member: each read that finds a member missing or
// of the wrong type fails with a message that names it by its path ("textDocument.uri is not a
// string"), which the server answers as bad parameters.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

struct lsp_bad_params : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class lsp_param {
 public:
  using json = nlohmann::json;
  // The whole parameters (path ""), or a part of them at path_i.
  explicit lsp_param(const json& j_i, std::string path_i = "")
      : j_(j_i), path_(std::move(path_i)) {}

  // A member that must be there.
  lsp_param operator[](const char* name_i) const;
  bool has(const char* name_i) const { return j_.is_object() && j_.contains(name_i); }
  std::string text() const;
  // A line or a column: a whole number (a negative one counts as 0).
  uint64_t index() const;
  std::vector<lsp_param> items() const;
  const json& raw() const { return j_; }

 private:
  const json& j_;
  std::string path_;
  [[noreturn]] void fail(const std::string& what_i) const;  // "not a string"
};
