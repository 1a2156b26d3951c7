// The requests about a place in a document, between the protocol's shapes (URIs, zero-based
// lines, columns in the client's encoding) and the unit that assembled the document.
#include "server.h"

using json = nlohmann::json;

namespace {

// Symbol kinds and completion item kinds of the protocol.
constexpr int SYMBOL_NAMESPACE = 3;
constexpr int SYMBOL_FUNCTION = 12;
constexpr int SYMBOL_VARIABLE = 13;
constexpr int SYMBOL_CONSTANT = 14;
constexpr int ITEM_REFERENCE = 18;
constexpr int ITEM_CONSTANT = 21;

// A label leaves the switch by its break and shares the variable kind with any value the cases do
// not name.
int symbol_kind(lsp_outline::kind_t k_i) {
  switch (k_i) {
    case lsp_outline::kind_t::block:
      return SYMBOL_FUNCTION;
    case lsp_outline::kind_t::constant:
      return SYMBOL_CONSTANT;
    case lsp_outline::kind_t::scope:
      return SYMBOL_NAMESPACE;
    case lsp_outline::kind_t::label:
      break;
  }
  return SYMBOL_VARIABLE;
}

// Both numbers are zero-based, and the column must already be in the client's encoding.
json position(uint32_t line_i, uint32_t col_i) { return {{"line", line_i}, {"character", col_i}}; }

}  // namespace

// An open document keeps the URI the client opened it with, so answers name it in the client's own
// spelling; others get one built from the key.
std::string lsp_server::uri_of(const std::string& key_i) const {
  const lsp_document* d = docs_.find(key_i);
  return d != nullptr ? d->uri : lsp_paths::uri_of_key(key_i);
}

// Turns the client's zero-based line into one counted from 1, so 4 becomes 5, and its column into
// a byte offset, which needs the text of that line. A missing or mistyped member throws before
// anything is looked up.
lsp_server::place_t lsp_server::place_of(const json& params_i) {
  place_t p;
  const lsp_param params(params_i);
  p.key = paths_.key_of_uri(params["textDocument"]["uri"].text());
  const lsp_param pos = params["position"];
  const uint64_t line = pos["line"].index();
  // The cap comes before the cast: 4294967296 would otherwise wrap to a small line instead of
  // staying at the largest one.
  p.line = static_cast<uint32_t>(std::min<uint64_t>(line + 1, UINT32_MAX));
  p.col = cols_.to_byte(docs_.line(p.key, p.line), pos["character"].index());
  return p;
}

json lsp_server::range_of(const lsp_loc& loc_i) {
  const uint32_t line = loc_i.line > 0 ? loc_i.line - 1 : 0;
  const std::string_view text = docs_.line(loc_i.key, loc_i.line);
  size_t first = loc_i.first;
  size_t last = loc_i.last;
  if (first == lsp_loc::WHOLE) {
    // The line without the blanks around it; all of it when it is blank.
    first = 0;
    while (first < text.size() && ch_is_white(static_cast<unsigned char>(text[first]))) ++first;
    last = text.size();
    while (last > first && ch_is_white(static_cast<unsigned char>(text[last - 1]))) --last;
    // On a line of three blanks first stops at 3 and last stays there, so the reset makes the
    // range 0 to 3 instead of an empty one at the end.
    if (first == last) first = 0;
  }
  return {{"start", position(line, cols_.to_client(text, first))},
          {"end", position(line, cols_.to_client(text, last))}};
}

json lsp_server::location_of(const lsp_loc& loc_i) {
  return {{"uri", uri_of(loc_i.key)}, {"range", range_of(loc_i)}};
}

// Calls itself for the children, so the JSON nests as the outline does. The range runs from column
// 0 of the name's line to the end of the last line, because the protocol wants selectionRange, the
// name alone, to lie within it.
json lsp_server::outline_json(const lsp_outline& e_i) {
  const lsp_loc last{e_i.name_at.key, e_i.line_last};
  const json end_of_last = range_of(last)["end"];
  json children = json::array();
  for (const lsp_outline& c : e_i.children) children.push_back(outline_json(c));
  json range = range_of(e_i.name_at);
  range["start"]["character"] = 0;
  range["end"] = end_of_last;
  return {{"name", e_i.name},
          {"detail", e_i.detail},
          {"kind", symbol_kind(e_i.kind)},
          {"range", std::move(range)},
          {"selectionRange", range_of(e_i.name_at)},
          {"children", std::move(children)}};
}

// The unit is fetched after flush, which can erase units and would leave an earlier pointer
// dangling. The answer is null both without a unit and without a find.
void lsp_server::on_definition(const json& params_i, json& result_o) {
  const place_t p = place_of(params_i);
  flush();
  lsp_unit* u = unit_for(p.key);
  result_o = nullptr;
  if (u == nullptr) return;
  const std::vector<lsp_loc> found = u->definition(docs_, p.key, p.line, p.col);
  if (found.empty()) return;
  result_o = json::array();
  for (const lsp_loc& l : found) result_o.push_back(location_of(l));
}

void lsp_server::on_references(const json& params_i, json& result_o) {
  const place_t p = place_of(params_i);
  // place_of has already made sure that the parameters are an object, which value() needs. A
  // missing context or flag counts as false.
  const bool declaration =
      params_i.value("context", json::object()).value("includeDeclaration", false);
  flush();
  result_o = json::array();
  lsp_unit* u = unit_for(p.key);
  if (u == nullptr) return;
  for (const lsp_loc& l : u->references(docs_, p.key, p.line, p.col, declaration))
    result_o.push_back(location_of(l));
}

void lsp_server::on_hover(const json& params_i, json& result_o) {
  const place_t p = place_of(params_i);
  flush();
  result_o = nullptr;
  lsp_unit* u = unit_for(p.key);
  if (u == nullptr) return;
  lsp_loc range;
  // The range is passed along to be filled in, and is used only when there is a text to show.
  const std::string text = u->hover(docs_, p.key, p.line, p.col, range);
  if (text.empty()) return;
  result_o = {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", range_of(range)}};
}

void lsp_server::on_document_symbol(const json& params_i, json& result_o) {
  const std::string key = paths_.key_of_uri(lsp_param(params_i)["textDocument"]["uri"].text());
  flush();
  result_o = json::array();
  lsp_unit* u = unit_for(key);
  if (u == nullptr) return;
  for (const lsp_outline& e : u->outline(docs_, key)) result_o.push_back(outline_json(e));
}

void lsp_server::on_completion(const json& params_i, json& result_o) {
  const place_t p = place_of(params_i);
  flush();
  json items = json::array();
  if (lsp_unit* u = unit_for(p.key)) {
    lsp_loc word;
    // The call runs once, before the first pass of the loop, so each item's range_of(word) sees
    // the word as completions left it.
    for (const lsp_completion& c : u->completions(docs_, p.key, p.line, p.col, word)) {
      items.push_back({{"label", c.name},
                       {"kind", c.constant ? ITEM_CONSTANT : ITEM_REFERENCE},
                       {"detail", c.detail},
                       {"textEdit", {{"range", range_of(word)}, {"newText", c.name}}}});
    }
  }
  // A complete list lets the client narrow it by itself while the user types on. Without a unit
  // the list is empty, not null.
  result_o = {{"isIncomplete", false}, {"items", std::move(items)}};
}
