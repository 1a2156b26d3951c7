// Pre-pass 4: text macros. A define directive binds a key to one token, an undef directive drops
// the binding, and every use (the key with a backtick in front) becomes the bound token.
#include <map>

#include "main_mem.h"

namespace {

using macro_map_t = std::map<std::string, std::string>;  // backtick + key -> value token

bool starts_with_backtick(const std::string& s) { return !s.empty() && s[0] == '`'; }

// A define directive; on success the line becomes empty. Returns true on error.
bool define_macro(std::vector<std::string>& tokens, macro_map_t& map, std::string& error_msg_o) {
  if (tokens.size() != 3) {
    error_msg_o += "Bad `define parameter count";
    return true;
  }
  const std::string& key = tokens[1];
  const std::string& value = tokens[2];
  if (starts_with_backtick(key)) {
    error_msg_o += "Bad `define key syntax : " + key;
    return true;
  }
  if (starts_with_backtick(value)) {
    // A value never starts with a backtick, so a replaced value is never a use again.
    error_msg_o += "Bad `define map syntax : " + value;
    return true;
  }
  if (!map.emplace("`" + key, value).second) {
    error_msg_o += "`define key already exists : " + key;
    return true;
  }
  tokens.clear();
  return false;
}

// An undef directive; the line becomes empty when the count is right. Returns true on error.
bool undef_macro(std::vector<std::string>& tokens, macro_map_t& map, std::string& error_msg_o) {
  if (tokens.size() != 2) {
    error_msg_o += "Bad `undef parameter count";
    return true;
  }
  const std::string key = "`" + tokens[1];
  tokens.clear();
  if (map.erase(key) == 0) {
    error_msg_o += "`undef key doesn't exist: " + key;
    return true;
  }
  return false;
}

// Every use on a line that is no directive. Returns true on error.
bool expand_macros(std::vector<std::string>& tokens, const macro_map_t& map,
                   std::string& error_msg_o) {
  for (std::string& token : tokens) {
    if (!starts_with_backtick(token)) continue;
    const auto it = map.find(token);
    if (it == map.end()) {
      error_msg_o += "`define key doesn't exist: " + token;
      return true;
    }
    token = it->second;
  }
  return false;
}

}  // namespace

bool main_mem::zsm_pre_4(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  macro_map_t map;
  bool error_f = false;
  for (src_t& rec : vsrc_io) {
    std::vector<std::string> tokens = str_to_tokens(rec.code);
    if (tokens.empty()) {
      error_f = false;
    } else if (tokens[0] == "`define") {
      error_f = define_macro(tokens, map, error_msg_o);
    } else if (tokens[0] == "`undef") {
      error_f = undef_macro(tokens, map, error_msg_o);
    } else {
      error_f = expand_macros(tokens, map, error_msg_o);
    }
    rec.code = tokens_to_str(tokens);
    ++idx_o;
    if (error_f) break;
  }
  if (error_f) error_msg_o = "\nError PRE_4 : " + error_msg_o;
  return error_f;
}
